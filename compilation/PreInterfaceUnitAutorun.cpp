// The autorun disc: choosing the program and icon, and the files the disc
// gets at its root ("Autorun.inf", the launcher, the chosen files).

#include "compilation/PreInterfaceUnit.h"

#include "foundation/AnsiCodePage.h"
#include "foundation/ProgramFolder.h"
#include "foundation/UserFolders.h"
#include "platform/Exceptions.h"
#include "platform/Prompt.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace MessageBoxFlags;

namespace {

const QString kLauncherName = QStringLiteral("AutoRun.exe");

} // namespace

void TCompilationController::SelectAutorunFile(bool Icon, bool FromDisk)
{
    if (!CompilationTree)
        return;
    if (FromDisk) {
        const QString file = Prompt().ChooseOpenFile(
            QString(), QDir::homePath(), Icon ? QStringLiteral("Иконки (*.ico)") : QStringLiteral("Все файлы (*.*)"));
        if (!file.isEmpty()) {
            if (Icon) {
                if (View)
                    View->SetAutorunIconText(file);
                AutorunIconPath = file;
                AutorunIconId = -1;
            } else {
                if (View)
                    View->SetAutorunProgramText(file);
                AutorunProgramPath = file;
                AutorunProgramId = -1;
            }
        }
    } else if (Dialogs) {
        if (Icon)
            CompilationTree->ElementAddMode = eamIco;
        TNavigationManager& nav = *CompilationTree->NavigationManager;
        const int highest = nav.GetMaxRealNum();
        const int current = nav.NumPoint;
        QString text;
        int id = -1;
        if (Dialogs->SelectAutorunElement(ProjectType, text, id)) {
            if (Icon) {
                if (View)
                    View->SetAutorunIconText(text);
                AutorunIconId = id;
                AutorunIconPath.clear();
            } else {
                if (View)
                    View->SetAutorunProgramText(text);
                AutorunProgramId = id;
                AutorunProgramPath.clear();
            }
        }
        // The chooser walked the same history: its points go again.
        if (CompilationTree) {
            TNavigationManager& after = *CompilationTree->NavigationManager;
            if (after.BackPointMass.size() > size_t(highest) + 1)
                after.BackPointMass.resize(size_t(highest) + 1);
            after.DelFalsePoints();
            after.DelEquiledBesidePoints();
            after.NumPoint = std::min(current, int(after.BackPointMass.size()) - 1);
        }
    }
    if (CompilationTree)
        CompilationTree->ElementAddMode = eamAll;
}

bool TCompilationController::MakeAutorunFileNameUnique(QString& Path, const QStringList& AlsoTaken)
{
    if (!CompilationTree)
        return false;
    // Names are compared as the disc compares them: the disc names of the
    // root, ignoring case, with the launcher, "Autorun.inf" and the names
    // chosen already counted as taken.
    const TF_Element* root = CompilationTree->Root();
    const auto taken = [&](const QString& name) {
        if (name.compare(kLauncherName, Qt::CaseInsensitive) == 0 ||
            name.compare(sAutorunInfFileName, Qt::CaseInsensitive) == 0)
            return true;
        for (const QString& other : AlsoTaken)
            if (name.compare(other, Qt::CaseInsensitive) == 0)
                return true;
        for (const TF_Element* e : CompilationTree->NavigationManager->GetFolderContentAsElements(root))
            if (name.compare(e->UsersName(), Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    const QString name = QFileInfo(Path).fileName();
    if (!taken(name))
        return false;
    const QString ext = ExtractFileExt(name);
    const QString base = name.left(name.size() - ext.size());
    QString candidate;
    for (int n = 2;; ++n) {
        candidate = base + QString::number(n) + ext;
        if (!taken(candidate))
            break;
    }
    const QString copy = GetAppDataSubFolder(QStringLiteral("TempAutorun/") + candidate);
    QFile::remove(copy);
    if (!QFile::copy(Path, copy))
        throw EFCreateError(QStringLiteral("Не удалось скопировать файл для автозапуска: ") + Path);
    Path = copy;
    return true;
}

int TCompilationController::RemoveAutorunInf()
{
    if (!CompilationTree)
        return 0;
    TMassIntLong ids;
    for (const TF_Element* e : CompilationTree->NavigationManager->GetFolderContentAsElements(CompilationTree->Root()))
        if (!e->IsFolder && e->UsersName().compare(sAutorunInfFileName, Qt::CaseInsensitive) == 0)
            ids.push_back(e->id());
    for (const int id : ids)
        if (FileListView && FileListView->RowOfElement(id) >= 0)
            FileListView->DeleteItem(FileListView->RowOfElement(id));
    CompilationTree->DelElement(ids);
    return int(ids.size());
}

void TCompilationController::WriteAutorunFiles()
{
    if (!CompilationTree)
        return;
    const auto handOver = [&](const QString& file, const QString& name) {
        if (AddFileToBurnerHook)
            AddFileToBurnerHook(QStringLiteral("\\"), file, name);
    };
    QString program, icon;
    QStringList chosen;
    if (AutorunProgramId > 0) {
        if (const TF_Element* e = CompilationTree->GetElementByID(AutorunProgramId))
            program = CompilationTree->GetElementFullPath(e);
    } else if (QFileInfo(AutorunProgramPath).isFile()) {
        QString path = AutorunProgramPath;
        MakeAutorunFileNameUnique(path);
        program = QFileInfo(path).fileName();
        chosen << program;
        handOver(path, program);
    }
    if (AutorunIconId > 0) {
        if (const TF_Element* e = CompilationTree->GetElementByID(AutorunIconId))
            icon = CompilationTree->GetElementFullPath(e);
    } else if (QFileInfo(AutorunIconPath).isFile()) {
        QString path = AutorunIconPath;
        MakeAutorunFileNameUnique(path, chosen);
        icon = QFileInfo(path).fileName();
        handOver(path, icon);
    }
    for (QString* s : {&icon, &program})
        if (s->startsWith(u'\\') || s->startsWith(u'/'))
            s->remove(0, 1);
    if (program.isEmpty() && icon.isEmpty())
        return;

    RemoveAutorunInf();
    const QString infPath = GetAppDataSubFolder(QStringLiteral("TempAutorun/") + sAutorunInfFileName);
    QFile inf(infPath);
    if (!inf.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EFCreateError(QStringLiteral("Не удалось создать файл ") + infPath);
    bool launcher = false;
    if (!program.isEmpty()) {
        const QString launcherPath = ProgramPath + QStringLiteral("Data/") + kLauncherName;
        if (QFileInfo(launcherPath).isFile()) {
            launcher = true;
            handOver(launcherPath, kLauncherName);
        } else if (Prompt().MessageBox(sAutorunLauncherMissingQuestion, sProductName, MB_YESNO | MB_ICONWARNING) !=
                   ModalResult::mrYes) {
            inf.close();
            if (Wizard)
                Wizard->ButtonCancelClick();
            return;
        }
    }
    QString text = QStringLiteral("[autorun]\r\n");
    if (!icon.isEmpty())
        text += QStringLiteral("icon=") + icon + QStringLiteral("\r\n");
    if (launcher)
        text += QStringLiteral("open=AutoRun.exe\r\nVelmoraParamExecute=") + program + QStringLiteral("\r\n");
    const QByteArray bytes = UnicodeToAnsi(text);
    if (inf.write(bytes) != bytes.size() || !inf.flush())
        throw EWriteError(QStringLiteral("Не удалось записать файл ") + infPath);
    inf.close();
    if (AutorunInfPathHook)
        AutorunInfPathHook(infPath);
    handOver(infPath, sAutorunInfFileName);
}
