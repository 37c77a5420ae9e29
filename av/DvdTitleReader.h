#pragma once

// The reading of a DVD's IFO files through libdvdread, and where the sectors
// of chosen chapters lie. Only the DVD title helper (apps/dvdtitles) runs
// this: libdvdread can end the process that reads a damaged IFO file, and that
// process must never be the program. Folder is a VIDEO_TS folder, the folder
// above it, an image file or a device.

#include "av/DvdTitleAnswer.h"

#include <functional>

namespace DvdTitleReader {

// Lists the titles from index First (0-based) on: the count, one title frame
// as soon as that title is read, then the end. Each frame goes to Write at
// once, so that the titles read survive a crash on a later one.
void ListTitles(const QString& Folder, int First, const std::function<void(const QByteArray&)>& Write);

// The sectors of chapters From..To (1-based, clamped to the title's) of title
// Title (0-based) in play order, their play time, and the files they lie in.
DvdTitleAnswer::TStreamPlan PlanStream(const QString& Folder, int Title, int FromChapter, int ToChapter);

} // namespace DvdTitleReader
