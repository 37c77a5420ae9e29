/*
 * Carries a video project from its source folders to the burn. StartPrepareFiles binds the events
 * to the handlers and then either lets the page build the disc (type 6) or checks the chosen
 * folder (types 7 and 8) and raises progress, preview and finish itself. The finish handler
 * replaces the controller's compilation with a new one made of the ready folders and starts the
 * burn, while the error handler shows the text and ends the preparation. The controller's project
 * type steers each stage, so it must not change in between.
 */
#include "compilation/PreInterfaceUnitVideo.h"

#include "compilation/PreInterfaceUnit.h"
#include "engine/dbeDiscBurner.h"
#include "foundation/ZelLocalization.h"
#include "platform/Prompt.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace {

bool FolderExists(const QString& Path)
{
    if (Path.trimmed().isEmpty())
        return false;
    return QFileInfo(QDir::fromNativeSeparators(Path)).isDir();
}

QString Local(const QString& Path)
{
    QString p = QDir::fromNativeSeparators(Path);
    // Trailing slashes go so that the last part of the path is the folder's name: "/v/BDMV/"
    // becomes "/v/BDMV". A lone "/" is kept.
    while (p.size() > 1 && p.endsWith(QLatin1Char('/')))
        p.chop(1);
    return p;
}

} // namespace

void TVideoCreater::StartPrepareFiles()
{
    // Bound before any work starts, since a build may report at once. The handlers capture this
    // object, so it must outlive the events.
    OnProgressUpdate = [this](TSender s) { TestOnProgressUpdate(s); };
    OnPreviewUpdate = [this](TSender s) { TestOnPreviewUpdate(s); };
    OnFinish = [this](TSender s) { TestOnFinish(s); };
    OnErrors = [this](TSender s) { TestOnErrors(s); };

    const int type = FC.ProjectType;
    if (type == 6) {
        // The page's build reports through the events while it runs.
        FPage.StartBurn();
        return;
    }
    if (type != 7 && type != 8)
        return;
    if (!FolderExists(FPage.FinishVideoTSPath())) {
        Errors = type == 7 ? QStringLiteral("Не удалось найти DVD в указанной папке.")
                           : QStringLiteral("Не удалось найти Blu-ray в указанной папке.");
        Raise(OnErrors, TSender::Bridge);
        return;
    }
    // Nothing has to be built for a chosen folder, so both phases are complete at once and the
    // events below run in turn before this method returns.
    FPage.SetProgress(100, 100);
    Raise(OnProgressUpdate, TSender::Bridge);
    FPage.ShowReadyPreview();
    Raise(OnPreviewUpdate, TSender::Bridge);
    Raise(OnFinish, TSender::Bridge);
}

void TVideoCreater::StopPrepareFiles()
{
    FPage.StopDVDBuild();
    FC.SetPreparingFiles(false);
}

void TVideoCreater::TestOnProgressUpdate(TSender)
{
    if (!FC.WizardState)
        return;
    FC.WizardState->TempFilesProgress.SetPosition(int(std::lround(FPage.ProgressTempFiles())));
    FC.WizardState->PrepareProgress.SetPosition(int(std::lround(FPage.ProgressPrepareFiles())));
}

void TVideoCreater::TestOnPreviewUpdate(TSender)
{
    FPage.ShowPreviewProgress();
}

void TVideoCreater::TestOnFinish(TSender)
{
    if (FC.WizardState)
        FC.WizardState->TempFilesProgress.SetPosition(100);
    FC.SetPreparingFiles(false);
    if (FC.WizardState)
        FC.WizardState->SetTempFilesImg(TStepPicture::Done);

    const int type = FC.ProjectType;
    // The old tree and its elements end here; the reference below must be taken after
    // CreateTreeManager.
    FC.CompilationTree.reset();
    FC.CreateTreeManager();
    TTreeFSCDManager& tree = *FC.CompilationTree;

    // The folder's own element is the first one the add makes; the disc
    // names are fixed whatever the chosen folders are called.
    const auto addFolder = [&](const QString& Path, const QString& DiscName) {
        // Read before the add, because ids continue from it: with MaxId 0 the folder itself
        // becomes element 1.
        const int first = tree.MaxId;
        FC.AddItemToCompilation(Local(Path), tree.Root(), false, type == 6,
                                type == 6 ? true : QFileInfo(Local(Path)).isDir());
        if (!DiscName.isEmpty())
            if (TF_Element* top = tree.GetElementByID(first + 1))
                tree.RenameElement(top, DiscName);
    };
    addFolder(FPage.FinishVideoTSPath(), type == 7   ? QStringLiteral("VIDEO_TS")
                                         : type == 8 ? QStringLiteral("BDMV")
                                                     : QString());
    // Types 6 and 7 get an audio folder in either case; if there is none on disk, an empty
    // AUDIO_TS is added.
    if (type == 6 || type == 7) {
        const QString audio = FPage.FinishAudioTSPath();
        if (FolderExists(audio))
            addFolder(audio, type == 7 ? QStringLiteral("AUDIO_TS") : QString());
        else
            tree.AddElement(QStringLiteral("AUDIO_TS"), tree.Root(), true, false);
    }
    // DVD players find the titles through UDF, not ISO 9660: a video DVD
    // written without the UDF bridge is a data disc to them. A Blu-ray needs
    // a later UDF than the bridge's, so its folder is burned as before.
    if (TDiscBurner* burner = FC.BurnRoadBurner())
        burner->SetUDFBridge(type == 6 || type == 7);
    // Comes last, when the tree is filled and the bridge setting made.
    FC.AddElementToCD_Burning(true);
}

void TVideoCreater::TestOnErrors(TSender Sender)
{
    // The sender tells whose text applies: the page's own or the one StartPrepareFiles stored.
    const QString text = Sender == TSender::Page ? FPage.Errors() : Errors;
    Prompt().MessageBox(QStringLiteral("Ошибки: ") + text, sProductName,
                        MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONINFORMATION);
    if (FC.WizardState) {
        FC.WizardState->TempFilesProgress.SetPosition(100);
    }
    // An error ends the preparation as a finish does, but the burn is not started.
    FC.SetPreparingFiles(false);
    if (FC.WizardState)
        FC.WizardState->SetTempFilesImg(TStepPicture::Done);
}
