/*
 * Builds a DVD folder from titles and menus. StartDVDBuild gives the encode manager one conversion
 * job per title and renders the menus meanwhile, each as a video with three button pictures.
 * Reports come back through ManagerProgress, which notes how each title ended. Once titles and
 * menus are both done, DoDvdAuthor is queued on the event loop and passes files and navigation
 * commands to TDvdAuthor; FTitlesEnded and FMenusPending settle which side queues it. Finish
 * closes a build after success, error or stop, removes the temporary folder and calls OnFinish.
 */
#include "media/ZelDvdBuilder.h"

#include "foundation/VLTypes.h"
#include "foundation/ZelImageUtils.h"
#include "foundation/ZelLocalization.h"
#include "graphics/PlxUtils.h"
#include "media/ImageToAvi.h"
#include "media/OutputSettings.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QObject>
#include <QPainter>

#include <cmath>

namespace ZelDvdBuilder {

namespace {

// The largest VBV buffer a DVD player has (224 KiB, in bits).
constexpr int kDvdVbvBits = 1835008;

// The class name goes in front of the message, so the names given to the exceptions thrown below
// show up in the error text.
QString Described(const Exception& E)
{
    return E.ClassName() + u' ' + E.Message();
}

// One sign is enough: the norm itself, a frame height of 480 or the rate text "29.97".
bool IsNtsc(const TOutputOptions& OO)
{
    return OO.NormType == ntNTSC || ParseSizeStr(OO.FrameSize).Y == 480 ||
           OO.FrameRate.trimmed() == QLatin1String("29.97");
}

} // namespace

// --- TDVDButton

QString TDVDButton::ActionString() const
{
    // Register g0 remembers whether the viewer chose to play everything. Only dbaPlayAll sets it
    // to 1, and the command ActionInEndString gives a title tests it to go on to the next title or
    // back to the menu.
    switch (Action) {
    case dbaJumpMenu:
        return QStringLiteral("g0=0;jump menu %1;").arg(JumpValue);
    case dbaPlayAll:
        return QStringLiteral("g0=1;jump title 1;");
    case dbaJumpTitle:
    default:
        return QStringLiteral("g0=0;jump title %1;").arg(JumpValue);
    }
}

// --- TDVDMenu

TDVDMenu::TDVDMenu() = default;
TDVDMenu::~TDVDMenu() = default;

// Returns null for an index out of range. The menu keeps ownership, so the pointer is good only
// until the button is deleted.
TDVDButton* TDVDMenu::GetButton(int Index) const
{
    return Index >= 0 && Index < ButtonCount() ? FDVDButtons[size_t(Index)].get() : nullptr;
}

// Takes ownership and returns the new button's index, or -1 for a null pointer.
int TDVDMenu::AddButton(std::unique_ptr<TDVDButton> Button)
{
    if (!Button)
        return -1;
    FDVDButtons.push_back(std::move(Button));
    return ButtonCount() - 1;
}

// Later buttons move down by one, so a loop that deletes has to run from the end, as
// DrawHighlights does.
bool TDVDMenu::DelButton(int Index)
{
    if (Index < 0 || Index >= ButtonCount())
        return false;
    FDVDButtons.erase(FDVDButtons.begin() + Index);
    return true;
}

void TDVDMenu::StopSaving()
{
    // The flag covers the time outside a conversion, when FSaving is null; VideoProgress and
    // DrawHighlights look at it too.
    FStop = true;
    if (FSaving)
        FSaving->Stop();
}

// Maps the two stages of a menu video onto one scale: sound takes 0 to 30, frames take 30 to 100.
// Half the sound gives 15; 125 of 250 frames give 35 + 30 = 65. It is also where a stop reaches
// the running conversion, and it passes the new value on to the builder's averages.
void TDVDMenu::VideoProgress(TImage2Avi* Sender)
{
    if (Sender->AudioConverting())
        FProgress = int(std::nearbyint(Sender->ProgressAudio() * 0.3));
    else if (FCountFrameInMenu > 0)
        FProgress = int(std::nearbyint(double(Sender->FrameAdded()) / FCountFrameInMenu * 70)) + 30;
    else
        FProgress = 30;
    FProgress = std::clamp(FProgress, 0, 100);
    if (FStop)
        Sender->Stop();
    if (FBuilder)
        FBuilder->UpdateProgress();
}

// Returns an empty text on success and a message on failure; exceptions of the types caught here
// don't get past it. Without a background picture no video is made, and DrawHighlights decides by
// the output file whether there is anything to draw for.
QString TDVDMenu::SaveToFile(const QString& FileName, const TPreset* Preset)
{
    QString result;
    FStop = false;
    FProgress = 0;
    if (!Preset)
        return QStringLiteral("Preset is nil");
    const TOutputOptions& OO = Preset->OO;
    try {
        if (QFileInfo(FBackgroundImage).isFile()) {
            FOutputFileName = FileName;
            TImage2Avi video;
            video.SetFaderUp(2000);
            video.SetFaderDown(2000);
            if (FStop)
                return result;
            try {
                QImageReader reader(FBackgroundImage);
                // Turns the picture the way its orientation tag asks, which QImageReader doesn't
                // do by default.
                reader.setAutoTransform(true);
                QImage picture = reader.read();
                if (picture.isNull())
                    throw Exception(reader.errorString() + QStringLiteral(" (") + FBackgroundImage + u')',
                                    QStringLiteral("EInvalidGraphic"));
                double rate = StrToFloatAnySep(OO.FrameRate, 25);
                // FDuration is in milliseconds: 25 frames a second for 10000 gives 250 frames, the
                // base for VideoProgress.
                FCountFrameInMenu = int(std::nearbyint(rate * FDuration / 1000));
                video.OnProgress = [this](TImage2Avi* Sender) { VideoProgress(Sender); };
                // Points to a local object, so it is set only around the conversion and has to be
                // null again before video goes out of scope.
                FSaving = &video;
                video.StartConvertFromBitmap(FBackgroundMusic, FileName, OO, picture, FDuration);
                FSaving = nullptr;
                // A video the encoder refused is no menu.
                if (!FStop && !QFileInfo(FileName).isFile())
                    throw Exception(video.LastError().isEmpty() ? sVideoStreamCreateError : video.LastError(),
                                    QStringLiteral("EFFmpegError"));
            } catch (const Exception& e) {
                FSaving = nullptr;
                result = QStringLiteral("Menu not create: ") + Described(e);
            }
        }
        DrawHighlights(OO);
        FProgress = 100;
    } catch (const Exception& e) {
        result = QStringLiteral("Menu not create (main): ") + Described(e);
    } catch (const std::exception& e) {
        result = QStringLiteral("Menu not create (main): Exception ") + QString::fromLocal8Bit(e.what());
    }
    return result;
}

// Draws one picture per button state, each the size of the video frame, and stores the file names
// for the authoring step. It also tidies the button list on the way, so buttons outside the frame
// are gone from the menu afterwards.
void TDVDMenu::DrawHighlights(const TOutputOptions& OO)
{
    if (FOutputFileName.isEmpty() || !QFileInfo(FOutputFileName).isFile() || FStop)
        return;
    TPoint size = ParseSizeStr(OO.FrameSize);
    if (size.X < 1 || size.Y < 1)
        throw Exception(QStringLiteral("Invalid frame size \"%1\"").arg(OO.FrameSize));
    const QString folder = QFileInfo(FOutputFileName).absolutePath();
    // Each pass ties a pen colour to the member that receives its file name. The normal state is
    // drawn black on black, so a button at rest shows no highlight.
    struct Pass {
        QColor pen;
        const char* name;
        QString* file;
    } passes[] = {{QColor(0, 0, 0), "Normal", &FImageButtonsNormal},
                  {QColor(255, 255, 255), "Move", &FImageButtonsMove},
                  {QColor(255, 0, 0), "Down", &FImageButtonsDown}};
    const TRect frame{0, 0, size.X, size.Y};
    for (const Pass& pass : passes) {
        // Drawn aliased in one pen colour on black (which spumux takes as
        // transparent): a highlight of two colours at most.
        QImage picture(size.X, size.Y, QImage::Format_RGB32);
        picture.fill(Qt::black);
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(QPen(pass.pen, 2, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(Qt::NoBrush);
        // Clips each button to the frame and deletes what has no area left. In a 720 wide frame, a
        // button from 700 to 760 ends at 720, while one from 730 to 760 is removed. Going
        // backwards keeps the remaining indices right. The first pass does the work; the later two
        // find the rectangles already clipped.
        for (int i = ButtonCount() - 1; i >= 0; --i) {
            TDVDButton* b = GetButton(i);
            TRect r{std::max(b->BoundRect.Left, frame.Left), std::max(b->BoundRect.Top, frame.Top),
                    std::min(b->BoundRect.Right, frame.Right), std::min(b->BoundRect.Bottom, frame.Bottom)};
            if (r.Right <= r.Left || r.Bottom <= r.Top) {
                DelButton(i);
                continue;
            }
            b->BoundRect = r;
        }
        for (int i = 0; i < ButtonCount(); ++i) {
            const TCorners& c = GetButton(i)->Corners;
            if (GetButton(i)->Underline) {
                // P4 to P3 is the last but one side of the outline below, drawn alone for an
                // underlined button.
                p.drawLine(QPoint(c.P4.X, c.P4.Y), QPoint(c.P3.X, c.P3.Y));
            } else {
                const QPoint outline[] = {{c.P1.X, c.P1.Y}, {c.P2.X, c.P2.Y}, {c.P3.X, c.P3.Y}, {c.P4.X, c.P4.Y}};
                p.drawPolygon(outline, 4);
            }
        }
        p.end();
        // Menus of one build share a folder, so a unique name keeps one menu's pictures from
        // replacing another's.
        QString file = PlxUtils::UniqueFileName(folder, QString::fromLatin1(pass.name), QStringLiteral(".png"));
        if (!picture.save(file, "PNG"))
            throw Exception(QStringLiteral("Не удалось записать файл \"%1\"").arg(file),
                            QStringLiteral("EFCreateError"));
        *pass.file = file;
    }
}

// --- TDVDTitle

QString TDVDTitle::ActionInEndString() const
{
    // Titles count from 1 in the commands but from 0 in the list, so the title after index 0 is
    // "jump title 2;". Without a builder the index is -1 and there is no next title.
    int index = Builder ? Builder->IndexOfTitle(this) : -1;
    bool next = Builder && index >= 0 && index + 1 < Builder->CountTitles();
    bool menu = ParentMenu != nullptr;
    QString jump = QStringLiteral("jump title %1;").arg(index + 2);
    switch (ActionInEnd) {
    case dtaCallMenu:
        return QStringLiteral("call menu;");
    case dtaNextTitle:
        return next ? jump : QStringLiteral("call menu;");
    case dtaAuto:
    default:
        // With a next title and a menu, the jump is taken only in play-all mode; otherwise the
        // command falls through to the menu. The first title gets "if (g0==1) jump title 2;call
        // menu;".
        if (next && menu)
            return QStringLiteral("if (g0==1) ") + jump + QStringLiteral("call menu;");
        if (next)
            return jump;
        // The last title goes back to its menu, or ends playback if it has none.
        return menu ? QStringLiteral("call menu;") : QStringLiteral("exit;");
    }
}

// Null entries are skipped, the first match wins, and -1 means not found.
int IndexOfTitleId(int Id, const TDVDTitleDynArray& Titles)
{
    for (size_t i = 0; i < Titles.size(); ++i)
        if (Titles[i] && Titles[i]->IdTitle == Id)
            return int(i);
    return -1;
}

// --- TDVDBuilder

TDVDBuilder::TDVDBuilder() : FManager(std::make_unique<TEncodeManager>()), FContext(std::make_unique<QObject>())
{
    // The callbacks hold a bare pointer to this builder, so the destructor has to clear them
    // before anything else goes.
    FManager->OnProgress = [this](TEncodeManager*, int Link, const TTaskInfo& Info) { ManagerProgress(Link, Info); };
    FManager->OnPreview = [this](TEncoder* Sender, int, const TBitmap32& Bitmap) { ManagerPreview(Sender, Bitmap); };
    FManager->OnError = [this](TEncodeManager*, const QString& Msg) { FEncoderErrors << Msg; };
}

TDVDBuilder::~TDVDBuilder()
{
    // Nothing may call back into a builder that is going.
    FManager->OnProgress = nullptr;
    FManager->OnPreview = nullptr;
    FManager->OnError = nullptr;
    // FAuthor is set only while DoDvdAuthor is running.
    if (FAuthor)
        FAuthor->Stop();
    // The manager goes before the titles and menus, so it is no longer there when they are
    // destroyed.
    FManager.reset();
    FListTitles.clear();
    FListMenus.clear();
}

// Takes ownership and links the menu back to this builder, which its progress reports need.
// Returns the index, or -1 for null.
int TDVDBuilder::AddMenu(std::unique_ptr<TDVDMenu> Menu)
{
    if (!Menu)
        return -1;
    Menu->SetBuilder(this);
    FListMenus.push_back(std::move(Menu));
    return CountMenus() - 1;
}

int TDVDBuilder::AddTitle(std::unique_ptr<TDVDTitle> Title)
{
    if (!Title)
        return -1;
    // ActionInEndString finds the title's place in the list through this link.
    Title->Builder = this;
    FListTitles.push_back(std::move(Title));
    return CountTitles() - 1;
}

TDVDMenu* TDVDBuilder::GetMenu(int Index) const
{
    return Index >= 0 && Index < CountMenus() ? FListMenus[size_t(Index)].get() : nullptr;
}

TDVDTitle* TDVDBuilder::GetTitle(int Index) const
{
    return Index >= 0 && Index < CountTitles() ? FListTitles[size_t(Index)].get() : nullptr;
}

bool TDVDBuilder::DelMenu(int Index)
{
    if (Index < 0 || Index >= CountMenus())
        return false;
    FListMenus.erase(FListMenus.begin() + Index);
    return true;
}

bool TDVDBuilder::DelTitle(int Index)
{
    if (Index < 0 || Index >= CountTitles())
        return false;
    FListTitles.erase(FListTitles.begin() + Index);
    return true;
}

// Compares pointers, not IdTitle, so it finds this very object or returns -1.
int TDVDBuilder::IndexOfTitle(const TDVDTitle* Title) const
{
    for (int i = 0; i < CountTitles(); ++i)
        if (FListTitles[size_t(i)].get() == Title)
            return i;
    return -1;
}

// Recomputes the averages and tells the listener. Two titles at 50 and 100 give 150 / 200 * 100 =
// 75. An empty list counts as 100, so a DVD without menus shows that part as done.
void TDVDBuilder::UpdateProgress()
{
    auto average = [](const auto& List, auto Progress) {
        if (List.empty())
            return 100.0f;
        double sum = 0;
        for (const auto& item : List)
            sum += Progress(*item);
        return float(sum / (double(List.size()) * 100) * 100);
    };
    FProgressMenus = average(FListMenus, [](const TDVDMenu& m) { return m.Progress(); });
    FProgressTitles = average(FListTitles, [](const TDVDTitle& t) { return t.Progress; });
    FProgressDVD = std::nearbyint(FProgressFolders);
    if (OnProgress)
        OnProgress(this);
}

// Returns an empty text once the build is under way, and the error text if it fails before that.
// Early failures also go through Finish, so OnFinish is called for them as well. A menu that fails
// later is reported only through FErrors at the end of the build.
QString TDVDBuilder::StartDVDBuild(const QString& Path, const TPreset* Preset, bool DeleteInFinish)
{
    FStop = false;
    FErrors.clear();
    FEncoderErrors.clear();
    FAuthorLog.clear();
    FProgressMenus = FProgressTitles = FProgressFolders = FProgressDVD = 0;
    // Has to be set before the first failure exit, since Finish does nothing unless a build is
    // running.
    FBuilding = true;
    QString result;
    auto end = [&] {
        if (!result.isEmpty())
            FErrors = result;
        Finish();
        return result;
    };
    if (!Preset) {
        result = QStringLiteral("Preset is nil");
        // The names may still be those of an earlier build, and Finish deletes the folders they
        // name, so they are emptied first.
        FFolderTemp.clear();
        FFolderTarget.clear();
        return end();
    }
    TOutputOptions OO = Preset->OO;
    // A DVD player's decoder holds no more than this; a preset asking for
    // a larger buffer would give streams that stutter or fail to author.
    if (OutputSettings::IsDvd(OO) && (OO.VideoBufSize <= 0 || OO.VideoBufSize > kDvdVbvBits))
        OO.VideoBufSize = kDvdVbvBits;

    FFolderTemp = PlxUtils::UniqueFolderName(Path, QStringLiteral("Temp Files"));
    if (!PlxUtils::ForceFolders(FFolderTemp)) {
        result = sTempFolderCreateError + QStringLiteral(": ") + FFolderTemp;
        FFolderTarget.clear();
        return end();
    }
    FFolderTarget = PlxUtils::UniqueFolderName(Path, QStringLiteral("DVD"));
    if (FFolderTarget.endsWith(u'/'))
        FFolderTarget.chop(1);
    FDeleteInFinish = DeleteInFinish;
    FDvdAuthorAspect = OO.FrameAspectRatio == QLatin1String("4:3") ? daar4_3 : daar16_9;
    FVideoFormat = IsNtsc(OO) ? davfNTSC : davfPAL;
    // One flag per title, found by its place in the list. The list must therefore stay unchanged
    // until the build has ended.
    FConverted.assign(size_t(CountTitles()), false);
    for (auto& t : FListTitles)
        t->Progress = 0;
    for (auto& m : FListMenus)
        m->SetBuilder(this);

    FProgressMenus = 1;
    if (OnProgress)
        OnProgress(this);
    Clock::ProcessMessages();

    FManager->ClearTasks();
    bool allJobs = CountTitles() > 0;
    for (int i = 0; i < CountTitles() && allJobs; ++i)
        allJobs = GetTitle(i)->Task != nullptr;
    // Nothing to convert would never end the run: the build ends here.
    if (!allJobs) {
        result = QStringLiteral("Файлы для создания DVD не указаны.");
        return end();
    }
    for (int i = 0; i < CountTitles(); ++i) {
        TDVDTitle* title = GetTitle(i);
        auto job = std::make_unique<TTask>();
        job->CopyFrom(title->Task);
        job->SplitType = stNone;
        job->OutputFileName =
            PlxUtils::UniqueFileName(FFolderTemp, QStringLiteral("DVD_TITLE_%1").arg(i), u'.' + OO.FileExt);
        job->OO = OO;
        job->FrameSize = ParseSizeStr(OO.FrameSize);
        // Counts from 1 because ManagerProgress takes a link of 0 or less as a report on the whole
        // run.
        job->LinkObject = i + 1;
        title->MpegFile = job->OutputFileName;
        FManager->AddTask(std::move(job));
    }
    // Both flags are set before Start, so an end reported while the menus still render is noted
    // but doesn't start the authoring.
    FTitlesEnded = false;
    FMenusPending = true;
    try {
        FManager->Start(false);
    } catch (const Exception& e) {
        FMenusPending = false;
        result = e.Message();
        return end();
    }

    // The menus render while the Encoders convert the titles: the build
    // takes as long as the longer of the two, not their sum.
    TPreset menuPreset(nullptr);
    menuPreset.CopyFrom(Preset);
    // Has to follow CopyFrom, which would bring back the preset's own options without the buffer
    // limit applied above.
    menuPreset.OO = OO;
    for (int i = 0; i < CountMenus() && result.isEmpty() && !FStop; ++i) {
        TDVDMenu* menu = GetMenu(i);
        LoadPictureToBitmap32(&FCurrentPreview, menu->BackgroundImage(), 0, 0);
        if (OnPreview)
            OnPreview(this, menu, nullptr);
        menu->SetBuilder(this);
        QString file =
            PlxUtils::UniqueFileName(FFolderTemp, QStringLiteral("DVD_MENU_%1").arg(i + 1), u'.' + OO.FileExt);
        // An error text ends the loop through its condition, and so does a stop.
        result = menu->SaveToFile(file, &menuPreset);
    }
    FMenusPending = false;
    if (!result.isEmpty()) {
        // The build ends once the Encoders have stopped writing into its
        // temporary folder; the error comes with its end.
        FErrors = result;
        FManager->StopAll();
    }
    // If the titles ended while the menus were rendering, ManagerProgress left the authoring to
    // this line; if not, it queues the call itself when they do. Queuing on FContext ties the call
    // to that object: Qt drops it if the object is destroyed first.
    if (FTitlesEnded)
        QMetaObject::invokeMethod(
            FContext.get(), [this] { DoDvdAuthor(); }, Qt::QueuedConnection);
    return QString();
}

// Only asks the parts to stop. The build ends later, when DoDvdAuthor sees FStop or returns from a
// running authoring, and both ways lead to Finish.
void TDVDBuilder::StopDVDBuild()
{
    FStop = true;
    for (auto& m : FListMenus)
        m->StopSaving();
    FManager->StopAll();
    if (FAuthor)
        FAuthor->Stop();
}

void TDVDBuilder::ManagerProgress(int LinkObject, const TTaskInfo& Info)
{
    // Reports that arrive after Finish are ignored.
    if (!FBuilding)
        return;
    if (LinkObject > 0) {
        TDVDTitle* title = GetTitle(LinkObject - 1);
        if (!title)
            return;
        title->Progress = int(std::nearbyint(Info.TaskProgress));
        // The manager may report another file name than the one asked for; the authoring reads the
        // title from here.
        if (!Info.TaskFileName.isEmpty())
            title->MpegFile = Info.TaskFileName;
        // A title counts as converted only if its job finished and its file exists and isn't
        // empty. A stopped job sets the flag to false.
        if (Info.State == psFinish || Info.State == psStop)
            FConverted[size_t(LinkObject - 1)] =
                Info.State == psFinish && QFileInfo(title->MpegFile).isFile() && QFileInfo(title->MpegFile).size() > 0;
        UpdateProgress();
        return;
    }
    if (Info.State == psFinishAll || Info.State == psStopAll) {
        FTitlesEnded = true;
        // The report comes from inside an Encoder link's socket handler: the
        // authoring, which waits for minutes, starts from the event loop,
        // once the menus are rendered too.
        if (!FMenusPending)
            QMetaObject::invokeMethod(
                FContext.get(), [this] { DoDvdAuthor(); }, Qt::QueuedConnection);
    }
}

void TDVDBuilder::ManagerPreview(TEncoder* Sender, const TBitmap32& Bitmap)
{
    if (!FBuilding)
        return;
    // Shows one Encoder at a time, so the preview doesn't flicker between two films: the first
    // while it works, the second once the first has finished.
    TEncoder* first = FManager->EncoderExe1();
    bool take = Sender == first || (Sender == FManager->EncoderExe2() && first->State() == psFinish);
    if (!take)
        return;
    // The size is set first, because the pixels are copied straight into the bitmap's own buffer.
    FCurrentPreview.SetSize(Bitmap.Width(), Bitmap.Height());
    if (!Bitmap.Empty())
        std::copy_n(Bitmap.Bits(), size_t(Bitmap.Width()) * size_t(Bitmap.Height()), FCurrentPreview.Bits());
    if (OnPreview)
        OnPreview(this, nullptr, Sender);
}

// Checks that the build is still worth finishing, hands menus and titles to the author in list
// order, and runs it. The order gives the numbers that the jump commands use. A call queued twice
// finds FBuilding false after Finish and returns.
void TDVDBuilder::DoDvdAuthor()
{
    if (!FBuilding)
        return;
    // Stopped, or a menu failed.
    if (FStop || !FErrors.isEmpty()) {
        Finish();
        return;
    }
    // A title whose conversion failed would leave a DVD without it.
    for (int i = 0; i < CountTitles(); ++i) {
        if (FConverted[size_t(i)])
            continue;
        TDVDTitle* title = GetTitle(i);
        QString name = title->Task ? QFileInfo(title->Task->InputFileName).fileName() : title->MpegFile;
        // Names the source file, as the user doesn't know the temporary one, and adds the last
        // message the Encoders gave.
        FErrors = QStringLiteral("Не удалось преобразовать видео \"%1\".").arg(name);
        if (!FEncoderErrors.isEmpty())
            FErrors += u' ' + FEncoderErrors.last();
        Finish();
        return;
    }
    try {
        TDvdAuthor author;
        // Lets StopDVDBuild and the destructor reach the local author object.
        FAuthor = &author;
        author.SpumuxProgram = SpumuxProgram;
        author.DvdauthorProgram = DvdauthorProgram;
        FProgressFolders = 1;
        UpdateProgress();
        Clock::ProcessMessages();
        author.TempPath = FFolderTemp;
        author.DvdPath = FFolderTarget;
        author.AspectRatio = FDvdAuthorAspect;
        author.VideoFormat = FVideoFormat;
        int counter = 0;
        for (auto& menu : FListMenus) {
            auto m = std::make_unique<TDVDAuthorMenu>();
            m->MenuSrc = menu->OutputFileName();
            // The source name with a second ending, so "DVD_MENU_1.dvd" becomes
            // "DVD_MENU_1.dvd.dst.dvd": the result gets its own file and keeps the extension.
            m->MenuDst = menu->OutputFileName() + QStringLiteral(".dst.") + QFileInfo(menu->OutputFileName()).suffix();
            m->MenuImagesNormal = menu->ImageButtonsNormal();
            m->MenuImagesMove = menu->ImageButtonsMove();
            m->MenuImagesDown = menu->ImageButtonsDown();
            for (int i = 0; i < menu->ButtonCount(); ++i) {
                const TDVDButton* b = menu->GetButton(i);
                auto button = std::make_unique<TDvdAuthorButton>();
                // The counter runs on across menus, so no two buttons of the disc share a name.
                button->Name = QStringLiteral("button%1").arg(++counter);
                button->Command = b->ActionString();
                button->Rect = b->BoundRect;
                m->AddButton(std::move(button));
            }
            author.AddMenu(std::move(m));
        }
        FProgressFolders = 10;
        UpdateProgress();
        Clock::ProcessMessages();
        for (auto& title : FListTitles) {
            auto t = std::make_unique<TDvdAuthorTitle>();
            t->TitleFile = title->MpegFile;
            t->TitleCommand = title->ActionInEndString();
            author.AddTitle(std::move(t));
        }
        FProgressFolders = 15;
        UpdateProgress();
        Clock::ProcessMessages();
        // ProcessMessages above can deliver a stop, so the flag is looked at again before the long
        // step, and once more after it so that a stop the user asked for isn't shown as an error.
        if (!FStop) {
            author.GenerateDVD();
            FAuthorLog = author.Log();
            if (!FStop)
                FErrors = author.Errors;
            FProgressFolders = 100;
            UpdateProgress();
            Clock::ProcessMessages();
        }
    } catch (const Exception& e) {
        FErrors = QStringLiteral("DoDvdAuthor: ") + Described(e);
    } catch (const std::exception& e) {
        FErrors = QStringLiteral("DoDvdAuthor: Exception ") + QString::fromLocal8Bit(e.what());
    }
    // The author object is gone by now, and a handler of OnFinish may call StopDVDBuild, so the
    // pointer is cleared before Finish.
    FAuthor = nullptr;
    Finish();
}

// Closes a build once; further calls return at the flag. FErrors has to be set beforehand, because
// it decides whether the target folder is kept.
void TDVDBuilder::Finish()
{
    if (!FBuilding)
        return;
    // Cleared before the clean-up, so reports that come in meanwhile are dropped.
    FBuilding = false;
    FProgressMenus = FProgressTitles = FProgressFolders = FProgressDVD = 100;
    if (!FFolderTemp.isEmpty())
        PlxUtils::DeleteFolder(FFolderTemp, true, false, true);
    // The finished DVD stays only after a build without error or stop, and only if the caller
    // didn't ask for it to be deleted.
    if ((!FErrors.isEmpty() || FStop || FDeleteInFinish) && !FFolderTarget.isEmpty() &&
        QFileInfo::exists(FFolderTarget))
        PlxUtils::DeleteFolder(FFolderTarget, true, false, true);
    if (OnFinish)
        OnFinish(this);
}

} // namespace ZelDvdBuilder
