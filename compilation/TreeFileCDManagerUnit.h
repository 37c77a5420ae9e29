#pragma once

// The compilation tree: what a disc will hold, as folder and file elements that
// name their source (on the user's disks, or on the disc being appended to) and
// the name they will bear on the disc, with running folder sizes and the
// back/forward history of the folder the file list shows. It also reads and
// writes the ".vlp" disc project and the backup project (same format).
//
// Elements are found through indexes (id to slot, per folder disc name to
// children, source path to elements), so adding, clash checks and path lookups
// stay fast at a hundred thousand files; every walk is iterative, so a project
// nested a hundred thousand levels deep cannot exhaust the stack.

#include "foundation/ProjectContainer.h"
#include "foundation/ZelLocalization.h"

#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QFileInfo;

namespace qx_ProjectFile {
class TProjectFile;
}

class TF_Element;
class TAudioF_Element;
class TTreeFSCDManager;

using TMass_F_Elements = std::vector<TF_Element*>;
using TMassIntLong = std::vector<int>;

// The highest id an element may take. Ids from a project file are checked
// against it, so that an id plus the merge offset never overflows and MaxId
// can always hand out another.
inline constexpr int kMaxElementId = 0x3FFFFFFF;

// The audio settings of the controller that the tree reads: the expected size
// of converted files and the values a type-4 project records.
struct TAudioSettings {
    std::uint8_t AudioOutputFormat = 0; // 0 MP3, 1 WMA (conversion)
    int AudioBitRate = 0;               // kbit/s
    int AudioSampleRate = 0;            // Hz
};

// One folder or file of the compilation.
class TF_Element {
public:
    // The id is set by the tree. ElementParent gives the parent id (-1 for none).
    TF_Element(const QString& FullNameOriginal, const TF_Element* ElementParent, bool FolderIs, bool ElementOld);
    virtual ~TF_Element();
    TF_Element(const TF_Element&) = delete;
    TF_Element& operator=(const TF_Element&) = delete;

    // Identity and place: changed only by the tree, which keeps its indexes.
    int id() const { return Fid; }
    const QString& OriginalFullName() const { return FOriginalFullName; }
    const QString& UsersName() const { return FUsersName; }
    int ParentElement() const { return FParentElement; }
    const std::vector<int>& ChildElements() const { return FChildElements; }

    // The source's own name (see ExtractOriginalNameOnly).
    QString OriginalName;
    bool IsFolder = false;
    bool Existed = true;
    bool Changed = false;
    // Already on the disc the compilation is appended to (or the root): never
    // deleted, renamed, saved or burned again.
    bool OldElement = false;
    bool AddedToCD = false;
    // Bytes: a file's size when added; for a folder the sum of its content.
    qint64 Size = 0;
    // The source's creation time to 2 seconds, or the moment of adding.
    TDateTime DateTime = 0;

    // The name part of a path: ".." and "\" stay as they are; a local path
    // ("/...") gives its last name; anything else (a folder made in the
    // compilation, an older project's "C:\..." source) loses one trailing
    // separator and everything up to the last "/" or "\".
    static QString ExtractOriginalNameOnly(const QString& FullNameOriginal);
    // ".." (a folder's back entry) or "\" (the root).
    bool IsSpecialOriginalFullName() const;

private:
    friend class TTreeFSCDManager;
    int Fid = 0;
    QString FOriginalFullName;
    QString FUsersName;
    int FParentElement = -1;
    std::vector<int> FChildElements;
    // Disc name -> child id, for the live children of a folder.
    QMultiHash<QString, int> FChildNames;
};

// An element of the audio project types 3, 4 and 5.
class TAudioF_Element : public TF_Element {
public:
    TAudioF_Element(const QString& FullNameOriginal, const TF_Element* ElementParent, bool FolderIs, bool ElementOld);
    ~TAudioF_Element() override;

    // The file that will be burned; the MP3/WMA preparation points it at the
    // converted file.
    QString OutputFileName;
    // Playing time in microseconds; 0 when the file cannot be probed.
    quint64 Duration = 0;
    QString DurationTxt;
    // Expected size on the disc.
    qint64 OutputSize = 0;

    // Mode 4 (converted to MP3/WMA): the size at BitRate kbit/s plus 40 bytes;
    // other modes: Size. Stored in OutputSize and returned.
    qint64 GetOutpupSize(int Dock_Mode, int BitRate);
};

// The folder history of the file list.
class TNavigationManager {
public:
    explicit TNavigationManager(const TTreeFSCDManager& Tree);

    // Folder ids in the order visited; -1 marks a dropped point.
    std::vector<int> BackPointMass;
    int NumPoint = 0;

    void ClearAll();
    // Drops every point after the current one and appends Element's folder.
    void AddBackPoint(const TF_Element* Element);
    void DelBackPoint(int BackElement);
    // Points (but point 0) that name no element reaching the root become -1.
    void DelFalsePoints();
    // Collapses runs of repeated or dead points after a live point.
    void DelEquiledBesidePoints();
    // Back and forward: the content of the folder reached, empty at either end.
    TMass_F_Elements Pver();
    TMass_F_Elements Next();
    // The existing children of Element in child order; empty for nullptr.
    TMass_F_Elements GetFolderContentAsElements(const TF_Element* Element) const;
    int GetMaxRealNum() const;
    int GetMinRealNum() const { return 0; }
    bool CurrentPointIsLast();
    bool CurrentPointIsFirst();
    // The folder of the current point; nullptr when it names none.
    TF_Element* CurrentFolder() const;

private:
    const TTreeFSCDManager& FTree;
};

// How a project file turned out when it was opened for loading.
enum class TProjectCheck {
    Ok,
    NotAProject, // missing, unreadable, not a container, or no project document
    BadHeader,   // "BurnerStructure" missing or misspelt
};

// A project file opened and checked, ready to be read into a tree.
struct TOpenedProject;
struct TOpenedProjectDeleter {
    void operator()(TOpenedProject* Project) const;
};
using TOpenedProjectPtr = std::unique_ptr<TOpenedProject, TOpenedProjectDeleter>;

class TTreeFSCDManager {
public:
    explicit TTreeFSCDManager(int Dock_Mode);
    ~TTreeFSCDManager();
    TTreeFSCDManager(const TTreeFSCDManager&) = delete;
    TTreeFSCDManager& operator=(const TTreeFSCDManager&) = delete;

    // The wizard mode (project type) of the page that made the tree.
    int DockMode = 0;
    TElementAddMode ElementAddMode = eamAll;
    int MaxId = 0;
    int RealCountElements = 0;
    QString PrjPath;
    bool PrjChanged = false;
    bool LoadPrjMode = false;
    std::unique_ptr<TNavigationManager> NavigationManager;

    // The controller's audio settings (nullptr: all 0).
    const TAudioSettings* AudioSettings = nullptr;

    // One slot per element added since the last ClearAll, in order of adding;
    // a deleted element leaves a null slot. Slot 0 is the root.
    const std::vector<std::unique_ptr<TF_Element>>& ElementMass() const { return FElementMass; }
    TF_Element* Root() const { return FElementMass.empty() ? nullptr : FElementMass[0].get(); }

    bool ClearAll(bool FirstElementCreate);
    int GetNextId();
    int SetElementId(const TF_Element* Element, int NewID);

    // Adds an element for the source NewNameEl (empty: a new folder) below
    // ParentElement. nullptr while a delete is under way.
    TF_Element* AddElement(const QString& NewNameEl, TF_Element* ParentElement, bool IsFolder, bool OldElement);
    // The same with what the caller already knows of the source (one stat per
    // file when a folder is scanned); Info must describe NewNameEl.
    TF_Element* AddElement(const QString& NewNameEl, TF_Element* ParentElement, bool IsFolder, bool OldElement,
                           const QFileInfo* Info);
    QString GetNameForNewElement(const QString& NewNameEl, const TF_Element* ParentElement) const;

    // Deletes the listed elements with everything below them; elements from
    // the disc are left alone. True when at least one was deleted.
    bool DelElement(const TMassIntLong& MInt);
    void DelChildElements(TF_Element* ParentElement);
    // The new disc name, or the old OriginalName when a sibling of the same
    // kind bears it already.
    QString RenameElement(TF_Element* Element, const QString& NewNameEl);
    // Sets an element's size and moves its folders' sizes with it.
    void SetElementSize(TF_Element* Element, qint64 Size);
    // Sets the disc name of an element (a clash solved by keeping both).
    void SetUsersName(TF_Element* Element, const QString& Name);

    TF_Element* GetElementByID(int CureentId) const;
    TF_Element* GetParent(int CureentId) const;
    // The element's path on the disc: "\A\B\f"; "\" for the root.
    QString GetElementFullPath(const TF_Element* Element) const;
    // The folder at that disc path, counted from the root; its id or -1.
    int GetPathCorrectFinal(const QString& Path) const;
    static bool ThisIsFolder(const QString& FullNameOriginal);

    // The first live child of Folder (in child order) with that disc name.
    TF_Element* FindChildByUsersName(const TF_Element* Folder, const QString& Name) const;
    bool HasChildNamed(const TF_Element* Folder, const QString& Name) const;
    // The first element (in slot order) whose source is exactly Path.
    TF_Element* FindElementByOriginalFullName(const QString& Path) const;
    // Slot of the element of that id, -1 when none.
    int SlotOf(int Id) const;

    void SetAddedToCDProperty(bool Added);
    qint64 SetTrueSize(TF_Element* Element);
    qint64 SetReverseTrueSize(TF_Element* Element);
    TDateTime SetTrueDateTime(TF_Element* Element);
    QString GetCorrectSize(TF_Element* Element, bool RecalcSize);
    QString GetCorrectSizeAudio(TAudioF_Element* AudioElement, bool RecalcSize);
    int GetRealCountElements();
    bool CanShowElementByExt(const QString& ElementExt) const;
    static bool IsSpecialName(const QString& ElementName);
    // The size an element adds to its folders: OutputSize of an audio file in
    // mode 4, else Size.
    qint64 CountedSize(const TF_Element* Element) const;

    // ---- Project files ----
    bool SaveProject(const QString& path, std::uint8_t ProjType);
    bool SaveElementToProject(qx_ProjectFile::TProjectFile& Prj, TElementDocXML* PageElement, const TF_Element* Element,
                              int ElNum);
    bool LoadProject(const QString& path, std::uint8_t& ProjType);
    bool SaveHolvaneProject(const QString& PrjName, int& DVal1, QString& DVal2, int& DiskType, bool& Once);
    bool LoadHolvaneProject(const QString& PrjName, int& DVal1, QString& DVal2, int& DiskType, bool& Once);

    // Opens and checks a project file without touching the tree; nullptr
    // (with Check telling why) when it is no project. FileType is the type the
    // file records.
    static TOpenedProjectPtr OpenProject(const QString& path, TProjectCheck& Check, std::uint8_t& FileType);
    // Reads the elements of an opened project into the tree (merged below the
    // root with ids shifted by MaxId), then recomputes the sizes.
    void ReadProjectElements(TOpenedProject& Project);

    // The ENC_ values last read from a type-4 project file.
    struct TKeptEncoding {
        int ENC_EXT = 0;
        int ENC_Bit = 0;
        int ENC_SR = 0;
    };
    TKeptEncoding KeptEncoding;
    // The ENC_ values an opened project records (0 where absent).
    static TKeptEncoding KeptEncodingOf(const TOpenedProject& Project);

    // Called once per load that met damaged elements (the one message).
    // Unset: the program's prompt shows "Ошибка загрузки проекта: ".
    std::function<void()> OnDamagedElements;

private:
    TF_Element* MakeElement(const QString& Name, TF_Element* Parent, bool IsFolder, bool OldElement);
    void PutInSlot(std::unique_ptr<TF_Element> Element);
    void IndexChild(TF_Element* Folder, const TF_Element* Child);
    void UnindexChild(TF_Element* Folder, const TF_Element* Child);
    void AddToAncestors(const TF_Element* Element, qint64 Delta);
    void FreeElement(TF_Element* Element);
    void ApplyFileInfo(TF_Element* Element, const QFileInfo* Info);
    void RecomputeSizes();
    void RebuildNameIndexes();
    void SettleLoadedTree(const std::vector<int>& LoadedIds, const QHash<int, int>& StoredParent,
                          const QSet<int>& Refused, bool& Damaged);
    bool SaveDocument(const QString& path,
                      const std::function<void(qx_ProjectFile::TProjectFile&, TElementDocXML* Info)>& WriteInfo);

    std::vector<std::unique_ptr<TF_Element>> FElementMass;
    QHash<int, int> FSlotById;
    QMultiHash<QString, int> FIdsBySource;
    // Set while DelElement works; every change of the tree is refused meanwhile.
    bool FDeleting = false;
};

// The project's element reader: an element whose names cannot stand on a disc
// ("/", "\", NUL, empty, "." or ".."; a back entry must be "..") is damaged.
bool IsDamagedDiscName(const QString& UsersName, const QString& OriginalFullName);

// The extension with its dot, as file names count it: "a.b.txt" gives ".txt",
// "a" and "a." give "" and "."; only the part after the last "/" or "\" counts.
QString ExtractFileExt(const QString& Name);
// Name with its extension replaced by Ext (which has its dot, or is empty).
QString ChangeFileExt(const QString& Name, const QString& Ext);

// TDateTime of a local date and time, and back.
TDateTime ToTDateTime(const QDateTime& Value);
QDateTime FromTDateTime(TDateTime Value);
