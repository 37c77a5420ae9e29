#pragma once

// The two numbers through which the owner of a burner component follows it:
// ComponentStatus, what the engine is doing, and ErrorNumber, why the last
// step failed. Their values are fixed: the owners poll and compare them.

#include <QtGlobal>

// CDFiles.ComponentStatus. 5 is not used.
enum TComponentStatus : quint16 {
    csIdle = 0,
    csWriting = 1,
    csErasing = 2,
    csFormatting = 3, // the zero-writing of a full DVD+RW, DVD-RAM or BD-RE erase
    csClosing = 4,    // closing track, session or disc after the data
    csPreparing = 6,  // laying the image out
    csAborted = 7,
    csImporting = 8, // reading an old session
    csWriteError = 9,
    csVerifying = 10,
    csFindingDuplicates = 11,
};

// CDFiles.ErrorNumber: the engine's own errors. Any other number is a drive's
// reason, its additional sense code times 256 plus the qualifier.
enum TEngineError : quint32 {
    eeNone = 0,
    eeDataNotPrepared = 1,
    eeOpeningFile = 2,
    eeCreatingFile = 3,
    eeAborted = 4,
};
