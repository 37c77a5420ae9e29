/*
 * Holds the tree of files and folders that make up a disc compilation, together with the back and
 * forward history of visited folders. The tree manager owns the elements in a slot array and finds
 * them through indexes by id, by source name and, inside each folder, by disc name; parent, child
 * and history links are plain ids resolved through the tree, so a link to a deleted element yields
 * null. Adding an element names it, reads its size and time, gives it an id and a slot, links it
 * to its parent and carries its size up to the root. Deleting undoes this and leaves the slot
 * empty, so slot numbers stay valid and loops over the array must expect null. Changes to a name
 * or size have to go through the manager's setters, which keep the indexes and folder totals in
 * step.
 */
#include "compilation/TreeFileCDManagerUnit.h"

#include "compilation/AudioDuration.h"
#include "foundation/OtherBuns.h"

#include <QDateTime>
#include <QFileInfo>
#include <QTimeZone>

#include <algorithm>
#include <cmath>

namespace {

const QString kBackName = QStringLiteral("..");
const QString kRootName = QStringLiteral("\\");

bool IsSeparator(QChar c)
{
    return c == u'/' || c == u'\\';
}

// Only absolute local paths are asked of the disk: a name made in the
// compilation ("\A\Новая папка") or a back entry ("..") never matches a file
// that happens to lie in the working folder.
bool IsLocalPath(const QString& Path)
{
    return Path.startsWith(u'/');
}

// The creation time of an entry as the directory records keep it: local time
// through the DOS date-time form, so to 2 seconds, within its years.
TDateTime DosDateTime(const QFileInfo& Info)
{
    QDateTime t = Info.birthTime();
    // Not each file system records a creation time; the modification time stands in for it.
    if (!t.isValid())
        t = Info.lastModified();
    // The year limits and the 2-second rounding below are applied to the local clock, so the
    // conversion comes first.
    t = t.toLocalTime();
    const QDate date = t.date();
    if (date.year() < 1980)
        return ToTDateTime(QDateTime(QDate(1980, 1, 1), QTime(0, 0)));
    if (date.year() > 2107)
        return ToTDateTime(QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58)));
    const QTime time = t.time();
    // Clearing the lowest bit rounds odd seconds down: 17 becomes 16, while 16 stays. Milliseconds
    // are dropped.
    return ToTDateTime(QDateTime(date, QTime(time.hour(), time.minute(), time.second() & ~1)));
}

bool InList(const QString& Ext, const auto& List)
{
    for (const QStringView e : List)
        if (Ext.compare(e, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace

// ---- Helpers ---------------------------------------------------------------

QString ExtractFileExt(const QString& Name)
{
    // The scan runs backwards and stops at a separator, so a dot in a folder name doesn't count:
    // "a.b/song" gives an empty string, "x.tar.gz" gives ".gz". The dot is part of the result.
    for (qsizetype i = Name.size() - 1; i >= 0; --i) {
        if (Name[i] == u'.')
            return Name.mid(i);
        if (IsSeparator(Name[i]))
            break;
    }
    return {};
}

// Ext is appended as it stands and must bring its own dot: "song.wav" with ".mp3" gives
// "song.mp3". An empty Ext just removes the old one.
QString ChangeFileExt(const QString& Name, const QString& Ext)
{
    const QString old = ExtractFileExt(Name);
    return Name.left(Name.size() - old.size()) + Ext;
}

// Whole days since 30 December 1899 plus the fraction of the day: noon on 1 January 2000 is
// 36526.5. Before that epoch the fraction is subtracted, so day -1 at 06:00 is -1.25, not -0.75.
TDateTime ToTDateTime(const QDateTime& Value)
{
    static const QDate epoch(1899, 12, 30);
    const QDateTime local = Value.toLocalTime();
    const qint64 days = epoch.daysTo(local.date());
    const double fraction = local.time().msecsSinceStartOfDay() / 86400000.0;
    return days >= 0 ? days + fraction : days - fraction;
}

// Reverses ToTDateTime by splitting off the whole days and taking the fraction without its sign:
// -1.25 gives day -1 and 0.25 of a day, which is 06:00.
QDateTime FromTDateTime(TDateTime Value)
{
    static const QDate epoch(1899, 12, 30);
    const double whole = std::trunc(Value);
    const qint64 msecs = qint64(std::llround(std::fabs(Value - whole) * 86400000.0));
    // Rounding can give 86400000, one past the last millisecond of a day and not a valid QTime, so
    // the value is capped at 23:59:59.999.
    return QDateTime(epoch.addDays(qint64(whole)),
                     QTime::fromMSecsSinceStartOfDay(int(std::min<qint64>(msecs, 86399999))));
}

// True means the name can't be used on the disc. A back entry must be called exactly ".."; an
// ordinary element must not be, nor may its name be empty, ".", or contain a separator or a null
// character.
bool IsDamagedDiscName(const QString& UsersName, const QString& OriginalFullName)
{
    if (OriginalFullName == kBackName)
        return UsersName != kBackName;
    if (UsersName.isEmpty() || UsersName == QLatin1String(".") || UsersName == kBackName)
        return true;
    for (const QChar c : UsersName)
        if (c == u'/' || c == u'\\' || c == QChar(0))
            return true;
    return false;
}

// ---- TF_Element -------------------------------------------------------------

TF_Element::TF_Element(const QString& FullNameOriginal, const TF_Element* ElementParent, bool FolderIs, bool ElementOld)
    : OriginalName(ExtractOriginalNameOnly(FullNameOriginal)), IsFolder(FolderIs), OldElement(ElementOld),
      AddedToCD(ElementOld), FOriginalFullName(FullNameOriginal),
      FParentElement(ElementParent ? ElementParent->id() : -1)
{
    // The disc name starts out equal to the source's own name and then changes separately through
    // SetUsersName.
    FUsersName = OriginalName;
}

TF_Element::~TF_Element() = default;

QString TF_Element::ExtractOriginalNameOnly(const QString& FullNameOriginal)
{
    if (FullNameOriginal.isEmpty())
        return {};
    // Both special names are kept whole; the root's "\" would otherwise be taken for a separator.
    if (FullNameOriginal == kBackName || FullNameOriginal == kRootName)
        return FullNameOriginal;
    QString path = FullNameOriginal;
    // A local path's names may hold "": only "/" separates them. A name made
    // in the compilation or read from an older project is cut at either.
    const bool local = IsLocalPath(path);
    // One trailing separator is dropped first, or the last name would come out empty: "\A\B\"
    // gives "B". For a local path a backslash is ordinary text, so "/music/a\b" gives "a\b".
    if (path.size() > 1 && (local ? path.back() == u'/' : IsSeparator(path.back())))
        path.chop(1);
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (local ? path[i] == u'/' : IsSeparator(path[i]))
            return path.mid(i + 1);
    return path;
}

bool TF_Element::IsSpecialOriginalFullName() const
{
    return FOriginalFullName == kBackName || FOriginalFullName == kRootName;
}

// ---- TAudioF_Element --------------------------------------------------------

TAudioF_Element::TAudioF_Element(const QString& FullNameOriginal, const TF_Element* ElementParent, bool FolderIs,
                                 bool ElementOld)
    : TF_Element(FullNameOriginal, ElementParent, FolderIs, ElementOld), OutputFileName(FullNameOriginal)
{
    // Folders and the special names have no sound to measure, so they keep the default duration.
    if (!FolderIs && !IsSpecialOriginalFullName())
        Duration = GetAudioDuration(FullNameOriginal);
    DurationTxt = FormatAudioDuration(Duration);
    // A provisional value: the disk has not been asked for the size yet. AddElement sets it again
    // after ApplyFileInfo.
    OutputSize = Size;
}

TAudioF_Element::~TAudioF_Element() = default;

// Stores the result in OutputSize as well as returning it, and CountedSize later reads that stored
// value. In mode 4 the size follows from bit rate and length instead of the source: 128 kbit/s for
// 180000000 microseconds is 16000 * 180 = 2880000 bytes, plus 40. In the other modes it equals
// Size.
qint64 TAudioF_Element::GetOutpupSize(int Dock_Mode, int BitRate)
{
    if (Dock_Mode == 4) {
        // A file of unknown length expects nothing, not just the 40 header bytes.
        const qint64 bytes = qint64(std::nearbyint(double(BitRate) * 1000.0 / 8.0 * double(Duration) / 1000000.0));
        OutputSize = bytes > 0 ? bytes + 40 : 0;
    } else {
        OutputSize = Size;
    }
    return OutputSize;
}

// ---- TNavigationManager -----------------------------------------------------

TNavigationManager::TNavigationManager(const TTreeFSCDManager& Tree) : FTree(Tree)
{
    ClearAll();
    // Point 0 is the root, whose id is 0. The clean-up methods leave this point in place, so
    // stepping back has somewhere to end.
    BackPointMass.push_back(0);
    NumPoint = 0;
}

// Leaves the list without even the root point and NumPoint as it was; CurrentFolder then returns
// null because its index is out of range.
void TNavigationManager::ClearAll()
{
    BackPointMass.clear();
}

void TNavigationManager::AddBackPoint(const TF_Element* Element)
{
    if (!Element)
        return;
    // Visiting a folder after going back discards the forward points: with points 0, 3, 5 and
    // NumPoint 1, adding 7 gives 0, 3, 7 and NumPoint 2. The minimum keeps resize from growing the
    // list, which would fill it with zeros, that is, with root points.
    BackPointMass.resize(std::min<size_t>(BackPointMass.size(), size_t(std::max(0, NumPoint)) + 1));
    BackPointMass.push_back(Element->id());
    NumPoint = int(BackPointMass.size()) - 1;
}

// The point is blanked, not erased, so the positions after it and NumPoint keep their meaning. No
// element has the id -1, so a blank point resolves to null and the stepping methods pass over it.
void TNavigationManager::DelBackPoint(int BackElement)
{
    if (BackElement >= 0 && size_t(BackElement) < BackPointMass.size())
        BackPointMass[size_t(BackElement)] = -1;
}

// Blanks the points whose folder is gone or no longer leads up to the root.
void TNavigationManager::DelFalsePoints()
{
    // A climb through distinct elements can't take more steps than there are slots, so this bound
    // ends the loop if parent ids ever form a ring.
    const size_t limit = FTree.ElementMass().size() + 1;
    for (size_t i = BackPointMass.size(); i-- > 1;) {
        const TF_Element* e = FTree.GetElementByID(BackPointMass[i]);
        bool reaches = false;
        for (size_t steps = 0; e && steps < limit; ++steps) {
            if (e->id() == 0) {
                reaches = true;
                break;
            }
            e = FTree.GetElementByID(e->ParentElement());
        }
        if (!reaches)
            BackPointMass[i] = -1;
    }
}

// Blanks repeats of a folder that follow it directly or with only dead points between, so that a
// step doesn't land on the same folder again. For example 0, 3, -1, 3, 5 becomes 0, 3, -1, -1, 5.
void TNavigationManager::DelEquiledBesidePoints()
{
    size_t i = 0;
    // The size is tested first because the subtraction is unsigned and would wrap round for a list
    // shorter than two.
    while (BackPointMass.size() >= 2 && i < BackPointMass.size() - 2) {
        const int point = BackPointMass[i];
        if (!FTree.GetElementByID(point)) {
            ++i;
            continue;
        }
        size_t j = i + 1;
        for (; j < BackPointMass.size(); ++j) {
            const int other = BackPointMass[j];
            if (other == point || !FTree.GetElementByID(other))
                BackPointMass[j] = -1;
            else
                break;
        }
        // Everything between i and j is now blank, so the next run starts at the first different
        // live point, or past the end.
        i = j;
    }
}

// Goes one step back and returns the content of the folder reached. An empty list can mean that
// there was nowhere to go or that the folder has no elements; NumPoint tells the two apart.
TMass_F_Elements TNavigationManager::Pver()
{
    DelEquiledBesidePoints();
    if (CurrentPointIsFirst())
        return {};
    --NumPoint;
    // Blank points are skipped, but never past index 0.
    while (NumPoint > 0 && !FTree.GetElementByID(BackPointMass[size_t(NumPoint)]))
        --NumPoint;
    return GetFolderContentAsElements(CurrentFolder());
}

TMass_F_Elements TNavigationManager::Next()
{
    DelEquiledBesidePoints();
    // When this is false a live point exists beyond NumPoint, so the skipping loop below comes to
    // rest on one.
    if (CurrentPointIsLast())
        return {};
    ++NumPoint;
    const int last = int(BackPointMass.size()) - 1;
    while (NumPoint < last && !FTree.GetElementByID(BackPointMass[size_t(NumPoint)]))
        ++NumPoint;
    return GetFolderContentAsElements(CurrentFolder());
}

// The result follows the order of the folder's child list and leaves out ids that no longer
// resolve. The pointers are borrowed: the tree still owns the elements, and deleting one leaves
// its pointer here dangling.
TMass_F_Elements TNavigationManager::GetFolderContentAsElements(const TF_Element* Element) const
{
    TMass_F_Elements out;
    if (!Element)
        return out;
    out.reserve(Element->ChildElements().size());
    for (const int id : Element->ChildElements())
        if (TF_Element* child = FTree.GetElementByID(id))
            out.push_back(child);
    return out;
}

// The highest point that still resolves to an element, or 0 if none does.
int TNavigationManager::GetMaxRealNum() const
{
    for (size_t i = BackPointMass.size(); i-- > 0;)
        if (FTree.GetElementByID(BackPointMass[i]))
            return int(i);
    return 0;
}

// Not a pure query: it also pulls NumPoint back when the points at the end of the list have been
// blanked.
bool TNavigationManager::CurrentPointIsLast()
{
    const int maxReal = GetMaxRealNum();
    if (NumPoint > maxReal)
        NumPoint = maxReal;
    return NumPoint == maxReal;
}

bool TNavigationManager::CurrentPointIsFirst()
{
    if (NumPoint < 0)
        NumPoint = 0;
    return NumPoint == 0;
}

TF_Element* TNavigationManager::CurrentFolder() const
{
    if (NumPoint < 0 || size_t(NumPoint) >= BackPointMass.size())
        return nullptr;
    return FTree.GetElementByID(BackPointMass[size_t(NumPoint)]);
}

// ---- TTreeFSCDManager: building and finding ----------------------------------

TTreeFSCDManager::TTreeFSCDManager(int Dock_Mode) : DockMode(Dock_Mode)
{
    ClearAll(true);
    PrjPath.clear();
    // This has to follow ClearAll, which marks the project as changed.
    PrjChanged = false;
    LoadPrjMode = false;
}

TTreeFSCDManager::~TTreeFSCDManager()
{
    ClearAll(false);
}

// Refused while DelElement is running, since that method holds slot numbers and pointers into the
// array. Without FirstElementCreate the tree is left with neither a root nor a navigation manager,
// as the destructor wants.
bool TTreeFSCDManager::ClearAll(bool FirstElementCreate)
{
    if (FDeleting)
        return false;
    FElementMass.clear();
    FSlotById.clear();
    FIdsBySource.clear();
    // Ids start again from 1 after a clear, so an old history would point at unrelated new
    // elements.
    NavigationManager.reset();
    MaxId = 0;
    if (FirstElementCreate) {
        auto root = std::make_unique<TF_Element>(kRootName, nullptr, true, true);
        // The root gets id 0 by hand and lands in slot 0. With MaxId at 0 the next element gets id
        // 1, and loops that leave out the root can start at slot 1.
        root->Fid = 0;
        PutInSlot(std::move(root));
        NavigationManager = std::make_unique<TNavigationManager>(*this);
    }
    PrjChanged = true;
    return true;
}

void TTreeFSCDManager::PutInSlot(std::unique_ptr<TF_Element> Element)
{
    // The size before push_back is the slot the element is about to take. The move comes last
    // because the lines before it still read the element.
    FSlotById.insert(Element->Fid, int(FElementMass.size()));
    FIdsBySource.insert(Element->FOriginalFullName, Element->Fid);
    FElementMass.push_back(std::move(Element));
}

int TTreeFSCDManager::GetNextId()
{
    // Ids read from project files stay at or below kMaxElementId, so a
    // billion more adds fit before the integer's end.
    return ++MaxId;
}

// Chooses an id but neither stores nor indexes it; the caller does that. With MaxId 9, a request
// for -1 gives 10, 15 gives 15 and raises MaxId, and 4 gives 4 if it is free or already this
// element's, otherwise 10.
int TTreeFSCDManager::SetElementId(const TF_Element* Element, int NewID)
{
    if (NewID < 0)
        return GetNextId();
    if (NewID > MaxId) {
        MaxId = NewID;
        return NewID;
    }
    const TF_Element* other = GetElementByID(NewID);
    if (other && other != Element)
        return GetNextId();
    return NewID;
}

// The caller takes ownership of the raw pointer; AddElement wraps it in a unique_ptr at once.
TF_Element* TTreeFSCDManager::MakeElement(const QString& Name, TF_Element* Parent, bool IsFolder, bool OldElement)
{
    if (DockMode == 3 || DockMode == 4 || DockMode == 5)
        return new TAudioF_Element(Name, Parent, IsFolder, OldElement);
    return new TF_Element(Name, Parent, IsFolder, OldElement);
}

TF_Element* TTreeFSCDManager::AddElement(const QString& NewNameEl, TF_Element* ParentElement, bool IsFolder,
                                         bool OldElement)
{
    return AddElement(NewNameEl, ParentElement, IsFolder, OldElement, nullptr);
}

// Info may carry details the caller has already read, which spares a second look at the disk; with
// null, ApplyFileInfo asks for itself. Returns null while a deletion is running. The new element
// stays owned by the tree.
TF_Element* TTreeFSCDManager::AddElement(const QString& NewNameEl, TF_Element* ParentElement, bool IsFolder,
                                         bool OldElement, const QFileInfo* Info)
{
    if (FDeleting)
        return nullptr;
    const QString name = GetNameForNewElement(NewNameEl, ParentElement);
    std::unique_ptr<TF_Element> owned(MakeElement(name, ParentElement, IsFolder, OldElement));
    TF_Element* element = owned.get();
    // Must precede the size steps below: the output size and the amount added to the ancestors
    // both depend on Size.
    ApplyFileInfo(element, Info);
    if (auto* audio = dynamic_cast<TAudioF_Element*>(element)) {
        audio->OutputSize = audio->Size;
        audio->GetOutpupSize(DockMode, AudioSettings ? AudioSettings->AudioBitRate : 0);
    }
    element->Fid = SetElementId(element, -1);
    PutInSlot(std::move(owned));

    // While a project is loading, only children of the root are linked here; deeper elements get
    // no entry in their parent's list from this method.
    if (ParentElement && (!LoadPrjMode || ParentElement->Fid == 0)) {
        ParentElement->FChildElements.push_back(element->Fid);
        IndexChild(ParentElement, element);
    }
    // Folder totals are left alone during loading, when the links may not be in place yet.
    if (!LoadPrjMode)
        AddToAncestors(element, CountedSize(element));
    // Every folder made outside loading gets a ".." entry as its first child. That entry is not a
    // folder itself, so the recursion stops after one level.
    if (IsFolder && !LoadPrjMode)
        AddElement(kBackName, element, false, false);
    PrjChanged = true;
    return element;
}

void TTreeFSCDManager::ApplyFileInfo(TF_Element* Element, const QFileInfo* Info)
{
    const QString& path = Element->FOriginalFullName;
    const bool local = IsLocalPath(path);
    // Declared at this level because Info may point to it until the end of the method.
    QFileInfo own;
    if (!Info && local) {
        own.setFile(path);
        Info = &own;
    }
    // If the source isn't found, Size keeps the value it had.
    const bool found = local && Info && Info->exists();
    // Size: the entry's size; a folder counts 0 until its content arrives.
    if (found)
        Element->Size = Info->isDir() ? 0 : Info->size();
    // Time: the source's creation time, or now for a name found nowhere.
    const bool present = found && (Element->IsFolder ? Info->isDir() : !Info->isDir());
    // The kind must match too: a folder element whose path now names a file gets the current time.
    Element->DateTime = present ? DosDateTime(*Info) : ToTDateTime(QDateTime::currentDateTime());
}

// A given name is returned unchanged, even if a sibling has it. Only an empty one is replaced:
// first by sNewFolder alone, then with 2, 3 and so on until the parent has no child of that name.
QString TTreeFSCDManager::GetNameForNewElement(const QString& NewNameEl, const TF_Element* ParentElement) const
{
    if (!NewNameEl.isEmpty())
        return NewNameEl;
    QString candidate = sNewFolder;
    for (int n = 2; ParentElement && HasChildNamed(ParentElement, candidate); ++n)
        candidate = sNewFolder + u' ' + QString::number(n);
    return candidate;
}

// The key is the current disc name, so a child must be taken out under its old name before the
// name changes; afterwards UnindexChild would look under the wrong key.
void TTreeFSCDManager::IndexChild(TF_Element* Folder, const TF_Element* Child)
{
    Folder->FChildNames.insert(Child->FUsersName, Child->Fid);
}

void TTreeFSCDManager::UnindexChild(TF_Element* Folder, const TF_Element* Child)
{
    Folder->FChildNames.remove(Child->FUsersName, Child->Fid);
}

// Changes the folders above the element, not the element itself: adding 700 bytes in \A\B raises
// B, A and the root by 700 each. A negative Delta takes size away again.
void TTreeFSCDManager::AddToAncestors(const TF_Element* Element, qint64 Delta)
{
    if (Delta == 0)
        return;
    const size_t limit = FElementMass.size();
    TF_Element* parent = GetElementByID(Element->FParentElement);
    for (size_t steps = 0; parent && steps < limit; ++steps) {
        parent->Size += Delta;
        parent = parent->Fid == 0 ? nullptr : GetElementByID(parent->FParentElement);
    }
}

// The one measure of what an element adds to its folders: in mode 4 a file counts with its output
// size, otherwise with Size. Adding and removing must both use it, or the totals drift.
qint64 TTreeFSCDManager::CountedSize(const TF_Element* Element) const
{
    if (DockMode == 4 && !Element->IsFolder)
        if (const auto* audio = dynamic_cast<const TAudioF_Element*>(Element))
            return audio->OutputSize;
    return Element->Size;
}

// Null for an id that is unknown, negative or already deleted, so callers can pass stored links
// without checking them first.
TF_Element* TTreeFSCDManager::GetElementByID(int CureentId) const
{
    const auto it = FSlotById.constFind(CureentId);
    return it == FSlotById.constEnd() ? nullptr : FElementMass[size_t(*it)].get();
}

int TTreeFSCDManager::SlotOf(int Id) const
{
    return FSlotById.value(Id, -1);
}

TF_Element* TTreeFSCDManager::GetParent(int CureentId) const
{
    if (CureentId < 0)
        return nullptr;
    const TF_Element* e = GetElementByID(CureentId);
    if (!e || e->FParentElement < 0)
        return nullptr;
    return GetElementByID(e->FParentElement);
}

// Disc names may repeat inside a folder. Among equal names the one that stands first in the child
// list wins, whatever order the index returns them in.
TF_Element* TTreeFSCDManager::FindChildByUsersName(const TF_Element* Folder, const QString& Name) const
{
    if (!Folder)
        return nullptr;
    TF_Element* best = nullptr;
    int bestPos = -1;
    const auto range = Folder->FChildNames.equal_range(Name);
    for (auto it = range.first; it != range.second; ++it) {
        TF_Element* child = GetElementByID(*it);
        if (!child)
            continue;
        if (std::next(range.first) == range.second)
            return child; // the usual case: one element bears the name
        const auto& list = Folder->FChildElements;
        const int pos = int(std::find(list.begin(), list.end(), child->Fid) - list.begin());
        if (!best || pos < bestPos) {
            best = child;
            bestPos = pos;
        }
    }
    return best;
}

bool TTreeFSCDManager::HasChildNamed(const TF_Element* Folder, const QString& Name) const
{
    return Folder && Folder->FChildNames.contains(Name);
}

// Several elements can come from the same source. The lowest slot wins, which is the one added
// earliest, since slots are filled in order and not reused.
TF_Element* TTreeFSCDManager::FindElementByOriginalFullName(const QString& Path) const
{
    TF_Element* best = nullptr;
    int bestSlot = -1;
    const auto range = FIdsBySource.equal_range(Path);
    for (auto it = range.first; it != range.second; ++it) {
        const int slot = SlotOf(*it);
        if (slot >= 0 && (!best || slot < bestSlot)) {
            best = FElementMass[size_t(slot)].get();
            bestSlot = slot;
        }
    }
    return best;
}

QString TTreeFSCDManager::GetElementFullPath(const TF_Element* Element) const
{
    if (!Element)
        return {};
    if (Element->Fid == 0)
        return Element->FUsersName;
    QStringList parts{Element->FUsersName};
    const size_t limit = FElementMass.size();
    const TF_Element* parent = GetElementByID(Element->FParentElement);
    for (size_t steps = 0; parent && steps < limit; ++steps) {
        if (parent->Fid == 0) {
            // The empty part becomes the leading separator after the join: "B", "A", "" is
            // reversed and gives "\A\B".
            parts.append(QString());
            break;
        }
        parts.append(parent->FUsersName);
        parent = GetElementByID(parent->FParentElement);
    }
    std::reverse(parts.begin(), parts.end());
    return parts.join(u'\\');
}

// Walks a disc path down from the root and returns the id of its last folder, or -1 if a step is
// missing or the path is empty. "\A\B\" is trimmed to "A\B" and looked up as A, then B. For "\"
// nothing remains, so the result is -1 and not the root's id.
int TTreeFSCDManager::GetPathCorrectFinal(const QString& Path) const
{
    QString path = Path;
    if (path.endsWith(u'\\'))
        path.chop(1);
    if (path.startsWith(u'\\'))
        path.remove(0, 1);
    if (path.isEmpty())
        return -1;
    const TF_Element* folder = Root();
    for (const QString& name : path.split(u'\\')) {
        const TF_Element* next = nullptr;
        int nextSlot = -1;
        const auto range = folder->FChildNames.equal_range(name);
        for (auto it = range.first; it != range.second; ++it) {
            const int slot = SlotOf(*it);
            // A file may share its name with a folder, so files are passed over before the
            // earliest slot is chosen.
            if (slot < 0 || !FElementMass[size_t(slot)]->IsFolder)
                continue;
            if (!next || slot < nextSlot) {
                next = FElementMass[size_t(slot)].get();
                nextSlot = slot;
            }
        }
        if (!next)
            return -1;
        folder = next;
    }
    return folder->Fid;
}

bool TTreeFSCDManager::ThisIsFolder(const QString& FullNameOriginal)
{
    return IsLocalPath(FullNameOriginal) && QFileInfo(FullNameOriginal).isDir();
}

// ---- Changing ----------------------------------------------------------------

void TTreeFSCDManager::FreeElement(TF_Element* Element)
{
    // The index entries are removed while the element still exists, as its id and source name are
    // the keys. The parent's child list is not touched here; DelElement has already handled it for
    // the top element.
    const int slot = SlotOf(Element->Fid);
    FIdsBySource.remove(Element->FOriginalFullName, Element->Fid);
    FSlotById.remove(Element->Fid);
    if (slot >= 0)
        FElementMass[size_t(slot)].reset();
}

bool TTreeFSCDManager::DelElement(const TMassIntLong& MInt)
{
    if (FDeleting || MInt.empty())
        return false;
    // While this is set, the methods that add, rename, resize or clear return without doing
    // anything.
    FDeleting = true;
    bool deleted = false;
    // The listed elements in slot order, each once.
    std::vector<int> order;
    order.reserve(MInt.size());
    for (const int id : MInt) {
        const int slot = SlotOf(id);
        if (slot >= 0)
            order.push_back(slot);
    }
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());

    std::vector<TF_Element*> subtree;
    for (const int slot : order) {
        TF_Element* element = FElementMass[size_t(slot)].get();
        if (!element || element->OldElement)
            continue; // gone with an earlier folder, or on the disc
        // Its folders lose its size once: the sizes inside it go with it.
        AddToAncestors(element, -CountedSize(element));
        if (TF_Element* parent = GetElementByID(element->FParentElement)) {
            auto& list = parent->FChildElements;
            list.erase(std::remove(list.begin(), list.end(), element->Fid), list.end());
            UnindexChild(parent, element);
        }
        // Everything below it, without recursion.
        subtree.assign(1, element);
        // The list grows while it is walked, so it is read by index; an iterator would be
        // invalidated by push_back.
        for (size_t i = 0; i < subtree.size(); ++i)
            if (subtree[i]->IsFolder)
                for (const int child : subtree[i]->FChildElements)
                    if (TF_Element* c = GetElementByID(child); c && c->Fid != 0)
                        subtree.push_back(c);
        // Backwards, so that what lies inside a folder is freed before the folder.
        for (auto it = subtree.rbegin(); it != subtree.rend(); ++it)
            if (SlotOf((*it)->Fid) >= 0)
                FreeElement(*it);
        deleted = true;
    }
    // The history may still name deleted folders. They are blanked first, so that the highest live
    // point is right when NumPoint is limited to it.
    if (deleted && NavigationManager) {
        NavigationManager->DelFalsePoints();
        const int maxReal = NavigationManager->GetMaxRealNum();
        if (NavigationManager->NumPoint > maxReal)
            NavigationManager->NumPoint = maxReal;
    }
    PrjChanged = true;
    FDeleting = false;
    return deleted;
}

void TTreeFSCDManager::DelChildElements(TF_Element* ParentElement)
{
    if (!ParentElement)
        return;
    // The ids are copied first because DelElement removes entries from this same child list as it
    // goes.
    TMassIntLong ids;
    for (auto it = ParentElement->FChildElements.rbegin(); it != ParentElement->FChildElements.rend(); ++it)
        if (GetElementByID(*it))
            ids.push_back(*it);
    DelElement(ids);
}

// Passes on only the change in counted size: going from 100 to 250 adds 150 to each folder above.
// In mode 4 a file's output size depends on length and bit rate, so a new Size alone moves no
// totals.
void TTreeFSCDManager::SetElementSize(TF_Element* Element, qint64 Size)
{
    if (!Element || FDeleting)
        return;
    const qint64 before = CountedSize(Element);
    Element->Size = Size;
    if (auto* audio = dynamic_cast<TAudioF_Element*>(Element))
        audio->GetOutpupSize(DockMode, AudioSettings ? AudioSettings->AudioBitRate : 0);
    AddToAncestors(Element, CountedSize(Element) - before);
}

void TTreeFSCDManager::SetUsersName(TF_Element* Element, const QString& Name)
{
    if (!Element || FDeleting)
        return;
    TF_Element* parent = GetElementByID(Element->FParentElement);
    if (parent)
        UnindexChild(parent, Element);
    Element->FUsersName = Name;
    if (parent)
        IndexChild(parent, Element);
    PrjChanged = true;
}

// Returns the name to show: the new one on success, or OriginalName when the rename is refused.
// For a file "a.wav", typing "b.mp3" gives "b.wav".
QString TTreeFSCDManager::RenameElement(TF_Element* Element, const QString& NewNameEl)
{
    if (!Element || FDeleting)
        return Element ? Element->OriginalName : QString();
    // A file keeps its extension, so its new name is only known after that;
    // a sibling of the same kind already bearing the final name refuses it.
    const QString finalName =
        Element->IsFolder ? NewNameEl : ChangeFileExt(NewNameEl, ExtractFileExt(Element->FUsersName));
    if (const TF_Element* parent = GetElementByID(Element->FParentElement)) {
        // Both the typed name and the final one are checked. Only a sibling of the same kind
        // blocks the rename, so a file and a folder may share a name.
        for (const QString& name : {NewNameEl, finalName}) {
            const auto range = parent->FChildNames.equal_range(name);
            for (auto it = range.first; it != range.second; ++it) {
                const TF_Element* other = GetElementByID(*it);
                if (other && other != Element && other->IsFolder == Element->IsFolder)
                    return Element->OriginalName;
            }
        }
    }
    if (Element->IsFolder && !ThisIsFolder(Element->FOriginalFullName)) {
        // A folder made in the compilation: its source name follows its disc name.
        QString text = u'\\' + NewNameEl;
        const size_t limit = FElementMass.size();
        const TF_Element* ancestor = GetElementByID(Element->FParentElement);
        for (size_t steps = 0; ancestor && steps < limit; ++steps) {
            text.prepend(u'\\' + ancestor->OriginalName);
            ancestor = ancestor->Fid == 0 ? nullptr : GetElementByID(ancestor->FParentElement);
        }
        // The source name is an index key, so the entry is removed under the old text and inserted
        // again under the new one.
        FIdsBySource.remove(Element->FOriginalFullName, Element->Fid);
        Element->FOriginalFullName = text;
        FIdsBySource.insert(text, Element->Fid);
        Element->OriginalName = NewNameEl;
    }
    SetUsersName(Element, finalName);
    PrjChanged = true;
    return finalName;
}

// ---- Sizes, dates and counts ---------------------------------------------------

void TTreeFSCDManager::SetAddedToCDProperty(bool Added)
{
    // Elements already on the disc stay marked as added whatever is passed. The root in slot 0 is
    // left out.
    for (size_t i = 1; i < FElementMass.size(); ++i)
        if (TF_Element* e = FElementMass[i].get())
            e->AddedToCD = Added || e->OldElement;
}

// Reads the size from disk for this element alone; the folders above keep their totals until
// SetReverseTrueSize or SetElementSize updates them. A source that can't be found keeps its last
// size, and a folder on disk goes to 0.
qint64 TTreeFSCDManager::SetTrueSize(TF_Element* Element)
{
    if (!Element)
        return 0;
    const QString& path = Element->FOriginalFullName;
    if (IsLocalPath(path)) {
        const QFileInfo info(path);
        if (info.exists())
            Element->Size = info.isDir() ? 0 : info.size();
    }
    return Element->Size;
}

TDateTime TTreeFSCDManager::SetTrueDateTime(TF_Element* Element)
{
    if (!Element)
        return 0;
    const QString& path = Element->FOriginalFullName;
    QFileInfo info;
    if (IsLocalPath(path))
        info.setFile(path);
    // ApplyFileInfo refreshes Size along with the time when the source exists.
    ApplyFileInfo(Element, IsLocalPath(path) ? &info : nullptr);
    return Element->DateTime;
}

// Recomputes the totals of this folder and all folders below it from the sizes of their files;
// folders above it are not changed.
qint64 TTreeFSCDManager::SetReverseTrueSize(TF_Element* Element)
{
    if (!Element || !Element->IsFolder)
        return Element ? Element->Size : 0;
    // Bottom-up without recursion: folders in walk order, then summed backwards.
    std::vector<TF_Element*> folders{Element};
    for (size_t i = 0; i < folders.size(); ++i)
        for (const int id : folders[i]->FChildElements)
            if (TF_Element* c = GetElementByID(id); c && c->IsFolder && c->Fid != 0 && c != Element)
                folders.push_back(c);
    const int bitRate = AudioSettings ? AudioSettings->AudioBitRate : 0;
    // Each folder stands after its parent in the list, so going backwards finds the totals of the
    // subfolders ready. For root, A, A's child B: B is summed first, then A including B, then the
    // root.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        TF_Element* folder = *it;
        qint64 sum = 0;
        for (const int id : folder->FChildElements) {
            TF_Element* c = GetElementByID(id);
            if (!c || c->FOriginalFullName == kBackName || c->Fid == 0)
                continue;
            if (c->IsFolder)
                sum += c->Size;
            else if (auto* audio = dynamic_cast<TAudioF_Element*>(c); audio && DockMode == 4)
                sum += audio->GetOutpupSize(4, bitRate);
            else
                sum += c->Size;
        }
        folder->Size = sum;
    }
    return Element->Size;
}

QString TTreeFSCDManager::GetCorrectSize(TF_Element* Element, bool RecalcSize)
{
    if (!Element)
        return {};
    if (DockMode == 4 && !Element->IsFolder)
        if (auto* audio = dynamic_cast<TAudioF_Element*>(Element))
            return GetCorrectSizeAudio(audio, RecalcSize);
    // Only files are read again; a folder shows the total it holds.
    if (RecalcSize && !Element->IsFolder)
        SetTrueSize(Element);
    return FormatSizeText(Element->Size);
}

QString TTreeFSCDManager::GetCorrectSizeAudio(TAudioF_Element* AudioElement, bool RecalcSize)
{
    if (!AudioElement)
        return {};
    if (RecalcSize)
        AudioElement->GetOutpupSize(DockMode, AudioSettings ? AudioSettings->AudioBitRate : 0);
    return FormatSizeText(AudioElement->OutputSize);
}

// Leaves out emptied slots, the root and the ".." entries, and keeps the result in
// RealCountElements.
int TTreeFSCDManager::GetRealCountElements()
{
    int count = 0;
    for (size_t i = 1; i < FElementMass.size(); ++i)
        if (const TF_Element* e = FElementMass[i].get(); e && !e->IsSpecialOriginalFullName())
            ++count;
    RealCountElements = count;
    return count;
}

// The extension is expected with its dot, as ExtractFileExt returns it; letter case doesn't
// matter.
bool TTreeFSCDManager::CanShowElementByExt(const QString& ElementExt) const
{
    switch (ElementAddMode) {
    case eamAll:
        return true;
    case eamImages:
        return InList(ElementExt, PictureExtensions);
    case eamIco:
        return ElementExt.compare(QLatin1String(".ico"), Qt::CaseInsensitive) == 0;
    case eamMusic:
        return InList(ElementExt, AudioExtensions);
    case eamVideo:
        return InList(ElementExt, VideoExtensions);
    }
    return false;
}

bool TTreeFSCDManager::IsSpecialName(const QString& ElementName)
{
    return ElementName == kBackName || ElementName == kRootName;
}

void TTreeFSCDManager::RecomputeSizes()
{
    if (DockMode != 4)
        SetTrueSize(Root());
    SetReverseTrueSize(Root());
}

// Rebuilds the name lookup of each folder from its child list and the current disc names. It is
// needed when child links or names have been set without IndexChild; ids that don't resolve are
// skipped.
void TTreeFSCDManager::RebuildNameIndexes()
{
    for (const auto& e : FElementMass)
        if (e)
            e->FChildNames.clear();
    for (const auto& e : FElementMass) {
        if (!e || !e->IsFolder)
            continue;
        e->FChildNames.reserve(qsizetype(e->FChildElements.size()));
        for (const int id : e->FChildElements)
            if (const TF_Element* c = GetElementByID(id))
                IndexChild(e.get(), c);
    }
}
