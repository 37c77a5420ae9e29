// The disc project (".vlp") and the backup project: writing the compilation
// into a project container and reading it back. A project is outside input
// (it is opened by a double click), so the reader bounds every count by what
// the file holds, checks every id and name, and settles the child lists into
// a tree before anything walks them.

#include "compilation/TreeFileCDManagerUnit.h"

#include "foundation/AppRegistry.h"
#include "foundation/qx_ProjectFile.h"
#include "platform/Exceptions.h"
#include "platform/Prompt.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

const QString kRoot = QStringLiteral("VLPROJECT");
const QString kInfo = QStringLiteral("PROJ_INFO");
const QString kStructure = QStringLiteral("BurnerStructure");
const QString kFiles = QStringLiteral("BurnerFiles");
const QString kElement = QStringLiteral("BurnerElement");
const QString kChild = QStringLiteral("ChildElement");

// A project of a hundred thousand files holds a few million XML entries.
constexpr int kProjectMaxEntries = 64 * 1000 * 1000;

// An id read from the file, shifted by the merge offset; -1 when it cannot be
// an element's id (negative, or past the range ids may take).
int Shifted(qint64 Stored, int Offset)
{
    if (Stored < 0)
        return -1;
    const qint64 value = Stored + Offset;
    return value > kMaxElementId ? -1 : int(value);
}

// "BurnerElement<n>" with n written plainly in decimal; -1 for any other name.
qint64 ElementNumber(const QString& Name)
{
    if (!Name.startsWith(kElement))
        return -1;
    const QStringView digits = QStringView(Name).mid(kElement.size());
    bool ok = false;
    const qint64 n = digits.toLongLong(&ok);
    if (!ok || n < 0 || QString::number(n) != digits)
        return -1;
    return n;
}

} // namespace

struct TOpenedProject {
    qx_ProjectFile::TProjectFile Prj;
    std::uint8_t FileType = 0;
    TElementDocXML* Info = nullptr;
    TElementDocXML* Structure = nullptr;
};

void TOpenedProjectDeleter::operator()(TOpenedProject* Project) const
{
    delete Project;
}

TOpenedProjectPtr TTreeFSCDManager::OpenProject(const QString& path, TProjectCheck& Check, std::uint8_t& FileType)
{
    Check = TProjectCheck::NotAProject;
    TOpenedProjectPtr project(new TOpenedProject);
    project->Prj.VaravaRER()->SetMaxEntries(kProjectMaxEntries);
    try {
        project->Prj.SetFileName(path);
        project->Prj.OpenFile(true);
    } catch (const std::exception&) {
        // The caller treats it as no project.
        LogSwallowed("TTreeFSCDManager.OpenProject");
        return nullptr;
    }
    // The close keeps the document; the file is not needed any more.
    project->Prj.CloseFile();
    const TElementDocXML* root = project->Prj.GetRoot();
    if (!root)
        return nullptr;
    project->Info = project->Prj.GetElementXML(kInfo, root);
    project->Structure = project->Prj.GetElementXML(kStructure, root);
    project->FileType = std::uint8_t(project->Prj.ReadInteger(project->Info, QStringLiteral("ProjType"), 0) & 0xFF);
    FileType = project->FileType;
    Check = project->Structure &&
                    project->Prj.ReadString(project->Structure, QStringLiteral("Header"), QString()) == kStructure
                ? TProjectCheck::Ok
                : TProjectCheck::BadHeader;
    return project;
}

TTreeFSCDManager::TKeptEncoding TTreeFSCDManager::KeptEncodingOf(const TOpenedProject& Project)
{
    const auto& prj = Project.Prj;
    return {prj.ReadInteger(Project.Info, QStringLiteral("ENC_EXT"), 0),
            prj.ReadInteger(Project.Info, QStringLiteral("ENC_Bit"), 0),
            prj.ReadInteger(Project.Info, QStringLiteral("ENC_SR"), 0)};
}

bool TTreeFSCDManager::LoadProject(const QString& path, std::uint8_t& ProjType)
{
    LoadPrjMode = true;
    bool result = false;
    TProjectCheck check = TProjectCheck::NotAProject;
    std::uint8_t fileType = 0;
    const auto project = OpenProject(path, check, fileType);
    if (project) {
        if (fileType == 4)
            KeptEncoding = KeptEncodingOf(*project);
        if (fileType != ProjType) {
            ProjType = fileType;
        } else if (check == TProjectCheck::Ok) {
            ReadProjectElements(*project);
            result = true;
        }
    }
    RecomputeSizes();
    LoadPrjMode = false;
    PrjChanged = false;
    return result;
}

void TTreeFSCDManager::ReadProjectElements(TOpenedProject& Project)
{
    if (FDeleting)
        return;
    LoadPrjMode = true;
    const auto& prj = Project.Prj;
    const int offset = MaxId;
    TF_Element* root = Root();
    const TElementDocXML* files = prj.GetElementXML(kFiles, Project.Structure);
    const qint64 count = Project.Structure ? prj.ReadInteger(Project.Structure, QStringLiteral("ElementsCount"), 0) : 0;

    // The numbered elements present, in number order; as many as the file
    // holds, whatever count it claims.
    std::vector<std::pair<qint64, const TElementDocXML*>> numbered;
    if (files) {
        QHash<qint64, const TElementDocXML*> first;
        for (const auto& child : files->Elements()) {
            const qint64 n = ElementNumber(child->Name());
            if (n >= 0 && n < count && !first.contains(n))
                first.insert(n, child.get());
        }
        numbered.reserve(size_t(first.size()));
        for (auto it = first.constBegin(); it != first.constEnd(); ++it)
            numbered.emplace_back(it.key(), it.value());
        std::sort(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }

    bool damaged = false;
    std::vector<int> loaded;
    loaded.reserve(numbered.size());
    QHash<int, int> storedParent; // loaded id -> its parent as the file names it (shifted)
    QSet<int> refused;            // ids (shifted) of elements left out as damaged
    int highest = MaxId;
    const auto raise = [&](int id) { highest = std::max(highest, id); };

    for (const auto& [n, x] : numbered) {
        const qint64 storedId = prj.ReadInteger(x, QStringLiteral("id"), -1);
        const QString source = prj.ReadString(x, QStringLiteral("OriginalFullName"), QString());
        const QString usersName = prj.ReadString(x, QStringLiteral("UsersName"), QString());
        const bool isFolder = prj.ReadBoolean(x, QStringLiteral("IsFolder"), false);
        const bool oldElement = prj.ReadBoolean(x, QStringLiteral("OldElement"), false);
        const qint64 parentStored = prj.ReadInteger(x, QStringLiteral("ParentElement"), -1);
        const int wantedId = Shifted(storedId, offset);
        const int parent = parentStored == 0 ? 0 : Shifted(parentStored, offset);
        raise(wantedId);
        raise(parent);

        if (IsDamagedDiscName(usersName, source) || source == QLatin1String("\\")) {
            damaged = true;
            if (wantedId > 0)
                refused.insert(wantedId);
            continue;
        }
        const bool special = source == QLatin1String("..");
        if (!isFolder && !special && !CanShowElementByExt(ExtractFileExt(source))) {
            // Not for this kind of disc: its folder's entry reads -1 when that
            // folder is loaded already.
            if (TF_Element* p = GetElementByID(parent); p && wantedId >= 0)
                std::replace(p->FChildElements.begin(), p->FChildElements.end(), wantedId, -1);
            continue;
        }

        std::unique_ptr<TF_Element> owned(MakeElement(source, root, isFolder, oldElement));
        TF_Element* element = owned.get();
        ApplyFileInfo(element, nullptr);
        if (auto* audio = dynamic_cast<TAudioF_Element*>(element)) {
            audio->OutputSize = audio->Size;
            audio->GetOutpupSize(DockMode, AudioSettings ? AudioSettings->AudioBitRate : 0);
        }
        element->Fid = SetElementId(element, wantedId);
        element->FParentElement = parent;
        element->FUsersName = usersName;
        PutInSlot(std::move(owned));
        if (parent == 0)
            root->FChildElements.push_back(element->Fid);

        // The child list: as many entries as the element can hold.
        const qint64 childCount = std::clamp<qint64>(prj.ReadInteger(x, QStringLiteral("CountChildElements"), 0), 0,
                                                     qint64(x->Elements().size()));
        element->FChildElements.reserve(size_t(childCount));
        std::unique_ptr<ProjectContainer::TChildIndex> index;
        if (childCount > 8)
            index = std::make_unique<ProjectContainer::TChildIndex>(x, ProjectContainer::TChildIndex::mAsciiCase);
        for (qint64 k = 0; k < childCount; ++k) {
            const QString tag = kChild + QString::number(k);
            bool ok = false;
            qint64 stored = -1;
            if (index) {
                if (const TElementDocXML* t = index->Find(tag))
                    stored = t->Text().toInt(&ok);
            } else {
                stored = prj.ReadInteger(x, tag, -1);
                ok = true;
            }
            const int child = ok ? Shifted(stored, offset) : -1;
            raise(child);
            element->FChildElements.push_back(child);
        }
        storedParent.insert(element->Fid, parent);
        loaded.push_back(element->Fid);
    }

    SettleLoadedTree(loaded, storedParent, refused, damaged);
    MaxId = std::max(MaxId, std::min(highest, kMaxElementId));
    RebuildNameIndexes();
    if (damaged) {
        if (OnDamagedElements)
            OnDamagedElements();
        else
            Prompt().MessageBox(sProjectLoadError, sAttention, MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONERROR);
    }
    RecomputeSizes();
    LoadPrjMode = false;
    PrjChanged = false;
}

void TTreeFSCDManager::SettleLoadedTree(const std::vector<int>& LoadedIds, const QHash<int, int>& StoredParent,
                                        const QSet<int>& Refused, bool& Damaged)
{
    // Files hold no children; a list read for one is dropped.
    for (const int id : LoadedIds)
        if (TF_Element* e = GetElementByID(id); e && !e->IsFolder)
            e->FChildElements.clear();

    // Place every element reachable from the root through the folders' child
    // lists, each once: an entry naming the root, an ancestor, the element
    // itself or one placed already is dead. An element takes the folder that
    // placed it as its parent, so parents and child lists agree and every
    // chain of parents ends at the root.
    QSet<int> placed{0};
    std::vector<TF_Element*> queue{Root()};
    for (size_t i = 0; i < queue.size(); ++i) {
        TF_Element* folder = queue[i];
        for (int& entry : folder->FChildElements) {
            if (entry < 0)
                continue;
            TF_Element* child = GetElementByID(entry);
            if (!child)
                continue; // names nothing: kept, and skipped wherever lists are walked
            if (child->Fid == 0 || placed.contains(child->Fid)) {
                entry = -1;
                continue;
            }
            placed.insert(child->Fid);
            child->FParentElement = folder->Fid;
            if (child->IsFolder)
                queue.push_back(child);
        }
    }

    // A loaded element no list reached: when its parent is an element of the
    // tree that does not list it (or a damaged one), the file contradicts
    // itself and the element goes; when its parent names nothing (a new file
    // saved inside a folder of the disc appended to), it stays as the file had it.
    std::vector<TF_Element*> dropped;
    for (const int id : LoadedIds) {
        if (placed.contains(id))
            continue;
        TF_Element* e = GetElementByID(id);
        if (!e)
            continue;
        const int parent = StoredParent.value(id, -1);
        if (parent >= 0 && (GetElementByID(parent) || Refused.contains(parent)))
            dropped.push_back(e);
    }
    for (TF_Element* e : dropped)
        FreeElement(e);
    if (!dropped.empty())
        Damaged = true;
}

// ---- Writing -------------------------------------------------------------------

bool TTreeFSCDManager::SaveElementToProject(qx_ProjectFile::TProjectFile& Prj, TElementDocXML* PageElement,
                                            const TF_Element* Element, int ElNum)
{
    if (!Element || Element->OldElement)
        return false;
    TElementDocXML* x = Prj.AddElementXML(kElement + QString::number(ElNum), PageElement);
    Prj.WriteInteger(x, QStringLiteral("id"), Element->Fid);
    Prj.WriteString(x, QStringLiteral("OriginalFullName"), Element->FOriginalFullName);
    Prj.WriteString(x, QStringLiteral("OriginalName"), Element->OriginalName);
    Prj.WriteString(x, QStringLiteral("UsersName"), Element->FUsersName);
    Prj.WriteBoolean(x, QStringLiteral("IsFolder"), Element->IsFolder);
    Prj.WriteBoolean(x, QStringLiteral("OldElement"), Element->OldElement);
    Prj.WriteInteger(x, QStringLiteral("ParentElement"), Element->FParentElement);
    Prj.WriteInteger(x, QStringLiteral("CountChildElements"), qint32(Element->FChildElements.size()));
    for (size_t k = 0; k < Element->FChildElements.size(); ++k)
        Prj.WriteInteger(x, kChild + QString::number(k), Element->FChildElements[k]);
    return true;
}

bool TTreeFSCDManager::SaveDocument(
    const QString& path, const std::function<void(qx_ProjectFile::TProjectFile&, TElementDocXML* Info)>& WriteInfo)
{
    QString error;
    try {
        qx_ProjectFile::TProjectFile prj;
        prj.SetFileName(path);
        prj.OpenFile(false);
        TElementDocXML* root = prj.AddElementXML(kRoot, nullptr);
        TElementDocXML* info = prj.AddElementXML(kInfo, root);
        WriteInfo(prj, info);
        TElementDocXML* structure = prj.AddElementXML(kStructure, root);
        prj.WriteString(structure, QStringLiteral("Header"), kStructure);
        TElementDocXML* files = prj.AddElementXML(kFiles, structure);
        int written = 0;
        for (size_t i = 1; i < FElementMass.size(); ++i)
            if (SaveElementToProject(prj, files, FElementMass[i].get(), written))
                ++written;
        prj.WriteInteger(structure, QStringLiteral("ElementsCount"), written);
        prj.FlushXML();
        // The container replaces the file on disc only here, once complete.
        prj.CloseFile();
        PrjChanged = false;
        return true;
    } catch (const Exception& e) {
        error = e.Message();
    } catch (const std::exception& e) {
        error = QString::fromLocal8Bit(e.what());
    }
    // A failed save leaves the old file as it was and the compilation marked
    // changed, so the user is asked again before anything is lost.
    Prompt().MessageBox(sProjectSaveFailed + path + (error.isEmpty() ? QString() : QStringLiteral("\r\n") + error),
                        sAttention, MessageBoxFlags::MB_OK | MessageBoxFlags::MB_ICONERROR);
    return false;
}

bool TTreeFSCDManager::SaveProject(const QString& path, std::uint8_t ProjType)
{
    return SaveDocument(path, [&](qx_ProjectFile::TProjectFile& prj, TElementDocXML* info) {
        prj.WriteInteger(info, QStringLiteral("ProjType"), ProjType);
        if (ProjType == 4) {
            const TAudioSettings audio = AudioSettings ? *AudioSettings : TAudioSettings{};
            prj.WriteInteger(info, QStringLiteral("ENC_EXT"), audio.AudioOutputFormat);
            prj.WriteInteger(info, QStringLiteral("ENC_Bit"), audio.AudioBitRate);
            prj.WriteInteger(info, QStringLiteral("ENC_SR"), audio.AudioSampleRate);
        }
    });
}

bool TTreeFSCDManager::SaveHolvaneProject(const QString& PrjName, int& DVal1, QString& DVal2, int& DiskType, bool& Once)
{
    return SaveDocument(PrjName, [&](qx_ProjectFile::TProjectFile& prj, TElementDocXML* info) {
        prj.WriteInteger(info, QStringLiteral("ProjType"), 14);
        prj.WriteInteger(info, QStringLiteral("DVal1"), DVal1);
        prj.WriteString(info, QStringLiteral("DVal2"), DVal2);
        prj.WriteInteger(info, QStringLiteral("DiskType"), DiskType);
        prj.WriteBoolean(info, QStringLiteral("Once"), Once);
    });
}

bool TTreeFSCDManager::LoadHolvaneProject(const QString& PrjName, int& DVal1, QString& DVal2, int& DiskType, bool& Once)
{
    LoadPrjMode = true;
    TProjectCheck check = TProjectCheck::NotAProject;
    std::uint8_t fileType = 0;
    auto project = OpenProject(PrjName, check, fileType);
    bool result = false;
    if (project && fileType == 14) {
        const auto& prj = project->Prj;
        DVal1 = prj.ReadInteger(project->Info, QStringLiteral("DVal1"), 0);
        DVal2 = prj.ReadString(project->Info, QStringLiteral("DVal2"), QString());
        DiskType = prj.ReadInteger(project->Info, QStringLiteral("DiskType"), 0);
        Once = prj.ReadBoolean(project->Info, QStringLiteral("Once"), true);
        if (check == TProjectCheck::Ok) {
            ReadProjectElements(*project);
            result = true;
        }
    } else if (project) {
        project.reset();
        LoadPrjMode = false;
        const int answer = Prompt().MessageBox(sNotBackupProjectLoadQuestion, sAttention,
                                               MessageBoxFlags::MB_YESNO | MessageBoxFlags::MB_ICONQUESTION);
        if (answer == ModalResult::mrYes) {
            std::uint8_t type = fileType;
            LoadProject(PrjName, type);
        }
        return false;
    }
    RecomputeSizes();
    LoadPrjMode = false;
    PrjChanged = false;
    return result;
}
