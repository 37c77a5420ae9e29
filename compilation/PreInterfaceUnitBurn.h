#pragma once

// What the burn road's routines of the compilation controller use besides
// the controller's own state: its modal dialogs, and what the preparation of
// the other tasks (conversion, video discs, rips) offers the burn start.

#include "compilation/PreBurnerUnit.h"
#include "compilation/UDiskProgress.h"
#include "compilation/WizardBurnState.h"

#include <QString>
#include <QStringList>

#include <functional>

// The text a disc-info label shows for a medium ("CDRW"; "неизвестен." for none).
QString DiscTypeText(TMedium Medium);

// The burn road's modal dialogs; each returns its modal result.
class IBurnDialogs {
public:
    virtual ~IBurnDialogs() = default;
    // TFormSelectDevice over DeviceCB (filled and preselected by the caller):
    // 1 "Продолжить", 2 cancelled or closed.
    virtual int SelectDevice(TComboState& DeviceCB) = 0;
    // TFormRewriteRequest: 6 write over, 10 erase first, 7 cancel, 2 closed.
    virtual int AskRewrite() = 0;
    // The rip-source chooser over DeviceCB: 6 the drive, 10 the folder
    // (Folder set), anything else nothing chosen.
    virtual int SelectRipSource(TComboState& DeviceCB, QString& Folder) = 0;
};

// What the other tasks' preparation offers the burn start. A part that is not
// set is a task that is not there (its page is never docked).
struct TBurnPreparation {
    // The video page's VIDEO_TS and AUDIO_TS folder boxes (task 7).
    std::function<QString()> VideoTSFolder;
    std::function<QString()> AudioTSFolder;
    // Converting audio files to MP3 or WMA (task 4): the failures are
    // forgotten; one file is converted below Target under UsersName in
    // Format (0 MP3, 1 WMA), giving the converted file's path; the files
    // whose conversion failed; the conversion's own preparing flag.
    std::function<void()> ResetConversion;
    std::function<QString(const QString& Source, const QString& Target, const QString& UsersName, int Format)>
        ConvertFile;
    std::function<QStringList()> FailedConversions;
    std::function<void(bool On)> SetConversionPreparing;
    // Preparing a video disc (tasks 6, 7, 8); its finish starts the burn.
    std::function<void()> StartVideoPreparation;
    // Ripping an audio CD (task 11): the ticked tracks; the rip itself.
    std::function<int()> CountCheckedTracks;
    std::function<bool()> RipTickedTracks;
    // Ripping a DVD (task 12): the chosen titles and chapters; the encoding.
    std::function<int()> ChosenDVDTitleCount;
    std::function<void()> StartDVDEncoding;
};
