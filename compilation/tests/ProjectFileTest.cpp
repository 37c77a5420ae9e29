// The disc project file: what is written, what reads back, and what a
// damaged or hostile project does to the tree.

#include "compilation/TreeFileCDManagerUnit.h"
#include "compilation/tests/ProjectTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QFile>
#include <QSet>

#include <gtest/gtest.h>

using projecttest::ContainerXml;
using projecttest::ProjectXml;
using projecttest::WriteContainer;
using testing_support::ReadAll;
using testing_support::ScriptedPrompt;
using testing_support::TempFolder;

namespace {

// Builds one element entry as the project file writes it. n is the position used in the tag name
// and is independent of id: Element(1, 2, ...) gives BurnerElement1 with id 2. The name fills both
// OriginalName and UsersName, and a folder is written as -1, a file as 0. Nothing is escaped here,
// so the texts must not hold XML markup.
QString Element(int n, int id, const QString& source, const QString& name, bool folder, int parent,
                const std::vector<int>& children = {})
{
    QString x = QStringLiteral("<BurnerElement%1><id>%2</id><OriginalFullName>%3</OriginalFullName>"
                               "<OriginalName>%4</OriginalName><UsersName>%4</UsersName><IsFolder>%5</IsFolder>"
                               "<OldElement>0</OldElement><ParentElement>%6</ParentElement>"
                               "<CountChildElements>%7</CountChildElements>")
                    .arg(n)
                    .arg(id)
                    .arg(source, name, folder ? QStringLiteral("-1") : QStringLiteral("0"))
                    .arg(parent)
                    .arg(children.size());
    // Child tags count from 0 and hold ids: {2, 3} gives ChildElement0 with 2 and ChildElement1
    // with 3.
    for (size_t k = 0; k < children.size(); ++k)
        x += QStringLiteral("<ChildElement%1>%2</ChildElement%1>").arg(k).arg(children[k]);
    return x + QStringLiteral("</BurnerElement%1>").arg(n);
}

// Wraps the entries into a whole project text. The count is a separate argument and is not checked
// against the entries, which lets a test state a false one; the header can be replaced for the
// same reason.
QString Project(int type, const QString& elements, int count, const QString& header = QStringLiteral("BurnerStructure"))
{
    return ProjectXml(QStringLiteral("<VLPROJECT><PROJ_INFO><ProjType>%1</ProjType></PROJ_INFO><BurnerStructure>"
                                     "<Header>%2</Header><BurnerFiles>%3</BurnerFiles><ElementsCount>%4</ElementsCount>"
                                     "</BurnerStructure></VLPROJECT>")
                          .arg(type)
                          .arg(header, elements)
                          .arg(count));
}

// Every live element: id -> disc path, so that two trees can be compared.
QMap<int, QString> Paths(const TTreeFSCDManager& t)
{
    QMap<int, QString> out;
    // Slots of ElementMass can be empty, hence the test for null. The map sorts by id, so two
    // trees compare equal whatever the order of their slots.
    for (const auto& e : t.ElementMass())
        if (e)
            out.insert(e->id(), t.GetElementFullPath(e.get()));
    return out;
}

// Three calls to AddElement give four entries, because adding the folder A also makes its ".."
// entry. The ids follow: A is 1, ".." is 2, x is 3 and y is 4. The root has no entry of its own; A
// and y name it as parent 0.
TEST(ProjectFile, TheFourElementExampleIsWrittenExactly)
{
    TempFolder tmp;
    TTreeFSCDManager t(0);
    TF_Element* a = t.AddElement(QStringLiteral("/src/A"), t.Root(), true, false);
    t.AddElement(QStringLiteral("/src/A/x"), a, false, false);
    t.AddElement(QStringLiteral("/src/y"), t.Root(), false, false);
    const QString path = tmp.File(QStringLiteral("p.vlp"));
    ASSERT_TRUE(t.SaveProject(path, 0));
    EXPECT_FALSE(t.PrjChanged);

    const QString expected = Project(0,
                                     Element(0, 1, QStringLiteral("/src/A"), QStringLiteral("A"), true, 0, {2, 3}) +
                                         Element(1, 2, QStringLiteral(".."), QStringLiteral(".."), false, 1) +
                                         Element(2, 3, QStringLiteral("/src/A/x"), QStringLiteral("x"), false, 1) +
                                         Element(3, 4, QStringLiteral("/src/y"), QStringLiteral("y"), false, 0),
                                     4);
    // The whole text is compared, so the order of the tags, their letter case and the form of each
    // number are part of the format.
    EXPECT_EQ(ContainerXml(path), expected);

    TTreeFSCDManager back(0);
    std::uint8_t type = 0;
    ASSERT_TRUE(back.LoadProject(path, type));
    EXPECT_EQ(Paths(back), Paths(t));
    // The ".." entry is an ordinary member of the child list and comes first.
    EXPECT_EQ(back.GetElementByID(1)->ChildElements(), (std::vector<int>{2, 3}));
    // Elements are added during a load too, but a project just read must not count as changed.
    EXPECT_FALSE(back.PrjChanged);
    EXPECT_EQ(back.MaxId, 4);
}

// Covers what could get lost in a round trip: Cyrillic names, blanks at the start and end of
// names, a folder made by hand, renamed elements and a gap in the ids.
TEST(ProjectFile, SaveLoadSaveIsByteIdentical)
{
    TempFolder tmp;
    tmp.Write(QStringLiteral("src/Документы/отчёт 2024.txt"), QByteArray(300, 'a'));
    tmp.Write(QStringLiteral("src/Документы/Вложенная/ глубже .bin"), QByteArray(70, 'b'));
    tmp.Write(QStringLiteral("src/ пробел в начале и в конце .txt"), "c");
    tmp.Write(QStringLiteral("src/удалится.txt"), "d");
    TTreeFSCDManager t(0);
    TF_Element* docs = t.AddElement(tmp.File(QStringLiteral("src/Документы")), t.Root(), true, false);
    t.AddElement(tmp.File(QStringLiteral("src/Документы/отчёт 2024.txt")), docs, false, false);
    TF_Element* nested = t.AddElement(tmp.File(QStringLiteral("src/Документы/Вложенная")), docs, true, false);
    t.AddElement(tmp.File(QStringLiteral("src/Документы/Вложенная/ глубже .bin")), nested, false, false);
    TF_Element* blank =
        t.AddElement(tmp.File(QStringLiteral("src/ пробел в начале и в конце .txt")), t.Root(), false, false);
    TF_Element* gone = t.AddElement(tmp.File(QStringLiteral("src/удалится.txt")), t.Root(), false, false);
    TF_Element* made = t.AddElement(QString(), docs, true, false);
    t.RenameElement(made, QStringLiteral("Сделана здесь"));
    t.RenameElement(blank, QStringLiteral("  переименован  "));
    // Leaves a gap in the ids. Paths is keyed by id, so the comparison below fails if the load
    // numbers the elements anew instead of keeping the written ids.
    t.DelElement({gone->id()});

    const QString first = tmp.File(QStringLiteral("1.vlp"));
    const QString second = tmp.File(QStringLiteral("2.vlp"));
    ASSERT_TRUE(t.SaveProject(first, 0));
    TTreeFSCDManager back(0);
    std::uint8_t type = 0;
    ASSERT_TRUE(back.LoadProject(first, type));
    EXPECT_EQ(Paths(back), Paths(t));
    EXPECT_EQ(back.Root()->Size, t.Root()->Size);
    // 300 + 70 + 1 bytes; the one byte of the deleted file no longer counts. The project file has
    // no tag for sizes, so the loaded tree gets them from the sources on disk.
    EXPECT_EQ(back.Root()->Size, 371);
    ASSERT_TRUE(back.SaveProject(second, 0));
    EXPECT_EQ(ReadAll(first), ReadAll(second));

    // A filtered child: a music page drops the text file and its folder's
    // entry reads -1, and that too survives another round.
    TTreeFSCDManager music(5);
    // Has to be set before the load, since this mode is what drops the text file while the entries
    // are read.
    music.ElementAddMode = eamMusic;
    type = 5;
    TTreeFSCDManager mixed(0);
    TF_Element* f = mixed.AddElement(tmp.Path(), mixed.Root(), true, false);
    mixed.AddElement(tmp.File(QStringLiteral("song.mp3")), f, false, false);
    mixed.AddElement(tmp.File(QStringLiteral("notes.txt")), f, false, false);
    // The type given to SaveProject goes into the file, not the one the manager was made with.
    // Mixed is a type 0 manager with both files in it, yet music accepts the project as type 5.
    ASSERT_TRUE(mixed.SaveProject(first, 5));
    ASSERT_TRUE(music.LoadProject(first, type));
    const TF_Element* loaded = music.GetElementByID(f->id());
    ASSERT_NE(loaded, nullptr);
    // The folder has id 1, its ".." 2, the song 3 and the notes 4, so {2, 3, 4} becomes {2, 3,
    // -1}. The dropped child keeps its place in the list.
    EXPECT_EQ(loaded->ChildElements(), (std::vector<int>{f->id() + 1, f->id() + 2, -1}));
    // Overwrites the mixed project, so the comparison below is between two saves that were both
    // made after the filter.
    ASSERT_TRUE(music.SaveProject(first, 5));
    TTreeFSCDManager again(5);
    again.ElementAddMode = eamMusic;
    ASSERT_TRUE(again.LoadProject(first, type));
    ASSERT_TRUE(again.SaveProject(second, 5));
    EXPECT_EQ(ReadAll(first), ReadAll(second));
}

TEST(ProjectFile, TypesHeadersAndKeptValues)
{
    TempFolder tmp;
    const QString path = tmp.File(QStringLiteral("p.vlp"));
    TAudioSettings audio{1, 192, 48000};
    TTreeFSCDManager t(4);
    // The three ENC_ values of a type 4 project are taken from here when it is saved.
    t.AudioSettings = &audio;
    t.AddElement(QStringLiteral("/m/a.mp3"), t.Root(), false, false);
    ASSERT_TRUE(t.SaveProject(path, 4));
    EXPECT_TRUE(ContainerXml(path).contains(
        QStringLiteral("<ProjType>4</ProjType><ENC_EXT>1</ENC_EXT><ENC_Bit>192</ENC_Bit><ENC_SR>48000</ENC_SR>")));

    // Another type: False, the file's type reported, the elements untouched,
    // the encoding values kept all the same.
    TTreeFSCDManager data(0);
    data.AddElement(QStringLiteral("/keep"), data.Root(), false, false);
    // Goes in as the type wanted and comes back as the type found, even though the load returns
    // False. A caller can use it to offer a change of task.
    std::uint8_t type = 0;
    EXPECT_FALSE(data.LoadProject(path, type));
    EXPECT_EQ(type, 4);
    EXPECT_EQ(data.GetRealCountElements(), 1);
    EXPECT_EQ(data.KeptEncoding.ENC_EXT, 1);
    EXPECT_EQ(data.KeptEncoding.ENC_Bit, 192);
    EXPECT_EQ(data.KeptEncoding.ENC_SR, 48000);

    ASSERT_TRUE(data.SaveProject(path, 0));
    // KeptEncoding is still filled from the refused load, but a type 0 project is written without
    // any encoding tags.
    EXPECT_FALSE(ContainerXml(path).contains(QStringLiteral("ENC_")));

    // The header is compared exactly; value tags in any letter case are read.
    WriteContainer(path, Project(0, Element(0, 1, QStringLiteral("/a"), QStringLiteral("a"), false, 0), 1,
                                 QStringLiteral("burnerstructure")));
    TTreeFSCDManager refused(0);
    // The refused load above set it to 4, which would no longer match a type 0 file.
    type = 0;
    EXPECT_FALSE(refused.LoadProject(path, type));
    EXPECT_EQ(refused.GetRealCountElements(), 0);
    QString upper = Project(0, Element(0, 1, QStringLiteral("/a"), QStringLiteral("a"), false, 0), 1);
    // Only the UsersName value becomes b while OriginalName stays a. Reading b therefore proves
    // that the upper-case tag itself was read and the name was not taken from another field.
    upper.replace(QStringLiteral("UsersName>a<"), QStringLiteral("USERSNAME>b<"));
    upper.replace(QStringLiteral("</UsersName>"), QStringLiteral("</USERSNAME>"));
    WriteContainer(path, upper);
    TTreeFSCDManager read(0);
    ASSERT_TRUE(read.LoadProject(path, type));
    EXPECT_EQ(read.GetElementByID(1)->UsersName(), QStringLiteral("b"));
}

// The schedule of a backup project sits in PROJ_INFO beside the type and passes through four plain
// values. The two Holvane methods have to agree on their order.
TEST(ProjectFile, BackupProjectsCarryTheirSchedule)
{
    TempFolder tmp;
    const QString path = tmp.File(QStringLiteral("backup.vlp"));
    TTreeFSCDManager t(14);
    t.AddElement(tmp.Path(), t.Root(), true, false);
    int d1 = 3, disk = 2;
    QString d2 = QStringLiteral("12:30");
    bool once = false;
    ASSERT_TRUE(t.SaveHolvaneProject(path, d1, d2, disk, once));
    EXPECT_TRUE(ContainerXml(path).contains(
        QStringLiteral("<PROJ_INFO><ProjType>14</ProjType><DVal1>3</DVal1><DVal2>12:30</DVal2><DiskType>2</DiskType>"
                       "<Once>0</Once></PROJ_INFO>")));

    TTreeFSCDManager back(14);
    int r1 = 0, rDisk = 0;
    QString r2;
    // Starts as the opposite of the saved value, so that False can only come from the file.
    bool rOnce = true;
    ASSERT_TRUE(back.LoadHolvaneProject(path, r1, r2, rDisk, rOnce));
    EXPECT_EQ(std::tie(r1, r2, rDisk, rOnce), std::tie(d1, d2, disk, once));
    EXPECT_EQ(back.GetRealCountElements(), 1);

    // Without Once the schedule runs once.
    WriteContainer(path, ProjectXml(QStringLiteral("<VLPROJECT><PROJ_INFO><ProjType>14</ProjType><DVal1>1</DVal1>"
                                                   "</PROJ_INFO><BurnerStructure><Header>BurnerStructure</Header>"
                                                   "</BurnerStructure></VLPROJECT>")));
    // Set to False so that True below has to come from the load. This file also has no BurnerFiles
    // and no ElementsCount, and it still loads as an empty project.
    rOnce = false;
    TTreeFSCDManager bare(14);
    ASSERT_TRUE(bare.LoadHolvaneProject(path, r1, r2, rDisk, rOnce));
    EXPECT_TRUE(rOnce);
    EXPECT_EQ(r1, 1);

    // A data project offered as backup: the question, and Yes reads its
    // elements while the result stays False.
    ASSERT_TRUE(t.SaveProject(path, 0));
    ScriptedPrompt prompt;
    prompt.Answer(ModalResult::mrYes);
    TTreeFSCDManager offered(14);
    // False does not mean that nothing happened here: after Yes the tree holds the elements read.
    // A caller must not take the result as a sign of an empty tree.
    EXPECT_FALSE(offered.LoadHolvaneProject(path, r1, r2, rDisk, rOnce));
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].text, sNotBackupProjectLoadQuestion);
    EXPECT_EQ(offered.GetRealCountElements(), 1);
}

// The file differs from what SaveProject writes: tags in capitals, True and False in place of -1
// and 0, and no OriginalName or OldElement.
TEST(ProjectFile, AnOlderHandMadeFileLoadsWithItsSourcesMissing)
{
    TempFolder tmp;
    const QString path = tmp.File(QStringLiteral("old.vlp"));
    WriteContainer(path,
                   ProjectXml(QStringLiteral(
                       "<VLPROJECT><PROJ_INFO><PROJTYPE>0</PROJTYPE></PROJ_INFO><BurnerStructure>"
                       "<HEADER>BurnerStructure</HEADER><BurnerFiles>"
                       "<BurnerElement0><ID>1</ID><ORIGINALFULLNAME>C:\\Docs</ORIGINALFULLNAME>"
                       "<USERSNAME>Docs</USERSNAME><ISFOLDER>True</ISFOLDER><PARENTELEMENT>0</PARENTELEMENT>"
                       "<COUNTCHILDELEMENTS>2</COUNTCHILDELEMENTS><CHILDELEMENT0>2</CHILDELEMENT0>"
                       "<CHILDELEMENT1>3</CHILDELEMENT1></BurnerElement0>"
                       "<BurnerElement1><ID>2</ID><ORIGINALFULLNAME>..</ORIGINALFULLNAME><USERSNAME>..</USERSNAME>"
                       "<ISFOLDER>False</ISFOLDER><PARENTELEMENT>1</PARENTELEMENT></BurnerElement1>"
                       "<BurnerElement2><ID>3</ID><ORIGINALFULLNAME>C:\\Docs\\a.txt</ORIGINALFULLNAME>"
                       "<USERSNAME>a.txt</USERSNAME><ISFOLDER>false</ISFOLDER><PARENTELEMENT>1</PARENTELEMENT>"
                       "</BurnerElement2></BurnerFiles><ELEMENTSCOUNT>3</ELEMENTSCOUNT></BurnerStructure>"
                       "</VLPROJECT>")));
    TTreeFSCDManager t(0);
    std::uint8_t type = 0;
    ASSERT_TRUE(t.LoadProject(path, type));
    // Looks an element up by its path on the disc, written with backslashes, and gets its id: 1 is
    // the folder Docs.
    EXPECT_EQ(t.GetPathCorrectFinal(QStringLiteral("\\Docs")), 1);
    const TF_Element* a = t.GetElementByID(3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(t.GetElementFullPath(a), QStringLiteral("\\Docs\\a.txt"));
    // The file has no OriginalName, so the load has to fill it in by itself.
    EXPECT_EQ(a->OriginalName, QStringLiteral("a.txt"));
    // A missing source does not refuse the element; it stays in the tree and adds nothing to the
    // size of the root.
    EXPECT_EQ(a->Size, 0);
    EXPECT_EQ(t.Root()->Size, 0);
}

TEST(ProjectFile, AFailedSaveKeepsTheCompilationChanged)
{
    TempFolder tmp;
    // A plain file where the save needs a folder, so file/p.vlp cannot be created.
    tmp.Write(QStringLiteral("file"), "not a folder");
    ScriptedPrompt prompt;
    TTreeFSCDManager t(0);
    t.AddElement(QStringLiteral("/a"), t.Root(), false, false);
    EXPECT_FALSE(t.SaveProject(tmp.File(QStringLiteral("file/p.vlp")), 0));
    // The mark must survive a failed save, or the unsaved work would pass for saved. The user is
    // told once.
    EXPECT_TRUE(t.PrjChanged);
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_TRUE(prompt.asked[0].text.startsWith(sProjectSaveFailed));
}

// Hostile files: each either loads what is sound (at most one message, the
// tree consistent) or is refused with the tree untouched.
struct Hostile {
    const char* what;
    // A function rather than the bytes themselves, so each container is built only when its case
    // runs.
    std::function<QByteArray()> bytes;
    bool refused;
    // The exact number expected, not an upper limit.
    int messages;
    int loaded; // live elements read in, besides the one kept
};

// The child lists from the root reach every element that has a live parent,
// each once and from that parent, so the parents form a tree: every walk up
// ends at the root.
void ExpectConsistent(const TTreeFSCDManager& t)
{
    // The root is reached from the start, so an entry that lists id 0 as a child fails as listed
    // twice.
    QSet<int> reached{0};
    std::vector<const TF_Element*> queue{t.Root()};
    // Goes by index because push_back inside the loop may move the vector's storage and would
    // invalidate iterators. A queue in place of recursion also copes with a chain of a hundred
    // thousand levels.
    for (size_t i = 0; i < queue.size(); ++i) {
        for (const int id : queue[i]->ChildElements()) {
            const TF_Element* c = t.GetElementByID(id);
            // A list may name ids that have no live element, such as the -1 of a filtered child.
            // They are passed over.
            if (!c)
                continue;
            // ASSERT ends the walk here. With a mere EXPECT, a cycle in the child lists would add
            // to the queue for ever.
            ASSERT_FALSE(reached.contains(id)) << "listed twice: " << id;
            reached.insert(id);
            EXPECT_EQ(c->ParentElement(), queue[i]->id());
            queue.push_back(c);
        }
    }
    for (const auto& e : t.ElementMass()) {
        // The reverse check: an element whose parent is alive but does not list it would otherwise
        // go unnoticed, as the walk down never meets it.
        if (e && t.GetElementByID(e->ParentElement())) {
            EXPECT_TRUE(reached.contains(e->id())) << "not reached: " << e->id();
        }
    }
}

TEST(ProjectFile, OfTwoChildEntriesOfOneNameTheFirstCountsInFoldersOfAnySize)
{
    // A folder's child list is read by name; a second entry of a name (in
    // another case here) is ignored, in a small folder and in a large one.
    TempFolder tmp;
    for (const int size : {3, 9, 40}) {
        SCOPED_TRACE(size);
        std::vector<int> children;
        QString files;
        for (int k = 0; k < size; ++k) {
            // The folder has id 1, so the files take the ids from 2 up to size + 1.
            children.push_back(k + 2);
            files += Element(k + 1, k + 2, QStringLiteral("/A/f%1").arg(k), QStringLiteral("f%1").arg(k), false, 1);
        }
        QString folder = Element(0, 1, QStringLiteral("/A"), QStringLiteral("A"), true, 0, children);
        // Placed just before the closing tag, hence after the real entries. With size 3 the list
        // is {2, 3, 4} and the extra entry claims 4 for child 0; if the last one counted, the
        // result would be {4, 3, 4}.
        folder.insert(folder.lastIndexOf(QStringLiteral("</BurnerElement0>")),
                      QStringLiteral("<childelement0>%1</childelement0>").arg(size + 1));
        const QString path = tmp.File(QStringLiteral("dup.vlp"));
        {
            // The inner block closes the file, which flushes it, before LoadProject opens the same
            // path.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(projecttest::ContainerBytes(Project(0, folder + files, size + 1)));
        }
        ScriptedPrompt prompt;
        TTreeFSCDManager t(0);
        std::uint8_t type = 0;
        ASSERT_TRUE(t.LoadProject(path, type));
        ASSERT_NE(t.GetElementByID(1), nullptr);
        EXPECT_EQ(t.GetElementByID(1)->ChildElements(), children);
        EXPECT_TRUE(prompt.asked.empty());
    }
}

TEST(ProjectFile, HostileProjectsNeverHurtTheTree)
{
    // Turns a project text into the deferred builder that Hostile expects. The text is captured by
    // value, so the builder does not depend on the temporary it was made from.
    const auto xml = [](const QString& text) { return [text] { return projecttest::ContainerBytes(text); }; };
    const QString good = Project(0, Element(0, 1, QStringLiteral("/a"), QStringLiteral("a"), false, 0), 1);
    // One chain in which each folder holds the next: entry i has id i, parent i - 1 and child i +
    // 1. For i = 2 that is BurnerElement1 with id 2, parent 1 and child 3. The first one hangs
    // from the root, id 0.
    const QString deepChain = [] {
        QString e;
        const int depth = 100000;
        // Asks for 20000000 characters at once, to spare the appends below repeated growth and
        // copying.
        e.reserve(depth * 200);
        for (int i = 1; i <= depth; ++i) {
            e += QStringLiteral("<BurnerElement%1><id>%2</id><OriginalFullName>/d%2</OriginalFullName>"
                                "<UsersName>d</UsersName><IsFolder>-1</IsFolder><ParentElement>%3</ParentElement>")
                     .arg(i - 1)
                     .arg(i)
                     .arg(i - 1);
            // The last folder gets no child list, since the id after it does not exist.
            if (i < depth)
                e += QStringLiteral("<CountChildElements>1</CountChildElements><ChildElement0>%1</ChildElement0>")
                         .arg(i + 1);
            e += QStringLiteral("</BurnerElement%1>").arg(i - 1);
        }
        return Project(0, e, depth);
    }();

    // The refused cases fail as a whole, before any element is taken in. The others are read entry
    // by entry, and what is unsound is left out. With huge counts, 2147483647 stands beside a
    // single real entry, and the load has to end with that one element.
    const Hostile cases[] = {
        {"not a container", [] { return QByteArray("just some text, no project at all"); }, true, 0, 0},
        {"empty file", [] { return QByteArray(); }, true, 0, 0},
        {"truncated", [good] { return projecttest::ContainerBytes(good).left(40); }, true, 0, 0},
        {"offset past the end",
         [good] {
             QByteArray b = projecttest::ContainerBytes(good);
             // One byte, the eighth from the end, is overwritten while the length stays the same.
             // That sets this case apart from the truncated one.
             b[b.size() - 8] = char(0x7f);
             return b;
         },
         true, 0, 0},
        {"header in another case",
         xml(Project(0, Element(0, 1, QStringLiteral("/a"), QStringLiteral("a"), false, 0), 1,
                     QStringLiteral("BURNERSTRUCTURE"))),
         true, 0, 0},
        {"not XML", xml(QStringLiteral("<?xml version=\"1.0\"?>")), true, 0, 0},
        {"huge counts",
         xml(Project(0,
                     QStringLiteral("<BurnerElement0><id>1</id><OriginalFullName>/f</OriginalFullName><UsersName>f"
                                    "</UsersName><IsFolder>-1</IsFolder><ParentElement>0</ParentElement>"
                                    "<CountChildElements>2147483647</CountChildElements></BurnerElement0>"),
                     2147483647)),
         false, 0, 1},
        {"numbers written oddly are no elements",
         xml(Project(0,
                     Element(0, 1, QStringLiteral("/a"), QStringLiteral("a"), false, 0)
                             .replace(QStringLiteral("BurnerElement0"), QStringLiteral("BurnerElement00")) +
                         Element(1, 2, QStringLiteral("/b"), QStringLiteral("b"), false, 0)
                             .replace(QStringLiteral("BurnerElement1"), QStringLiteral("BurnerElement+1")),
                     2)),
         false, 0, 0},
        {"id games",
         xml(Project(0,
                     Element(0, 2147483647, QStringLiteral("/big"), QStringLiteral("big"), false, 0) +
                         Element(1, 5, QStringLiteral("/a"), QStringLiteral("a"), false, 0) +
                         Element(2, 5, QStringLiteral("/same id"), QStringLiteral("same id"), false, 0) +
                         Element(3, -7, QStringLiteral("/negative"), QStringLiteral("negative"), false, 0) +
                         Element(4, 0, QStringLiteral("/zero"), QStringLiteral("zero"), false, 0) +
                         // Its own parent: contradicts itself and goes.
                         Element(5, 9, QStringLiteral("/self"), QStringLiteral("self"), true, 9, {9, 0, 9, 2147483647}),
                     6)),
         false, 1, 5},
        {"cycles",
         xml(Project(0,
                     Element(0, 1, QStringLiteral("/A"), QStringLiteral("A"), true, 0, {2}) +
                         Element(1, 2, QStringLiteral("/B"), QStringLiteral("B"), true, 1, {1, 3}) +
                         Element(2, 3, QStringLiteral("/C"), QStringLiteral("C"), true, 2, {1, 2, 3}) +
                         Element(3, 4, QStringLiteral("/D"), QStringLiteral("D"), true, 4, {4}) +
                         Element(4, 5, QStringLiteral("/E"), QStringLiteral("E"), true, 6, {6}) +
                         Element(5, 6, QStringLiteral("/F"), QStringLiteral("F"), true, 5, {5}),
                     6)),
         false, 1, 3},
        {"a hundred thousand levels", xml(deepChain), false, 0, 100000},
        {"names that cannot stand on a disc",
         xml(Project(
             0,
             Element(0, 1, QStringLiteral("/a"), QStringLiteral("a/b"), false, 0) +
                 Element(1, 2, QStringLiteral("/b"), QStringLiteral("a\\b"), false, 0) +
                 Element(2, 3, QStringLiteral("/c"), QString(), false, 0) +
                 Element(3, 4, QStringLiteral("/d"), QStringLiteral("."), false, 0) +
                 Element(4, 5, QStringLiteral("/e"), QStringLiteral(".."), true, 0, {6}) +
                 Element(5, 6, QStringLiteral("/in e"), QStringLiteral("in e"), false, 5) +
                 Element(6, 7, QStringLiteral("/f"), QStringLiteral("nul") + QChar(0) + QStringLiteral("x"), false, 0) +
                 Element(7, 8, QStringLiteral("/fine"), QStringLiteral("fine"), false, 0) +
                 Element(8, 9, QStringLiteral(".."), QStringLiteral("not back"), false, 0),
             9)),
         false, 1, 1},
    };
    TempFolder tmp;
    for (const Hostile& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = tmp.File(QStringLiteral("hostile.vlp"));
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes());
        }
        ScriptedPrompt prompt;
        TTreeFSCDManager t(0);
        // Takes id 1, and its ".." entry id 2. Many of the files use the same numbers, so the load
        // also has to cope with ids that are already taken.
        TF_Element* kept = t.AddElement(QStringLiteral("/kept"), t.Root(), true, false);
        const auto before = Paths(t);
        std::uint8_t type = 0;
        // Starts as Ok, so the pointer has to be tested as well as the check.
        TProjectCheck check = TProjectCheck::Ok;
        std::uint8_t fileType = 0;
        const bool opened =
            TTreeFSCDManager::OpenProject(path, check, fileType) != nullptr && check == TProjectCheck::Ok;
        // OpenProject works without a tree and has to reach the same verdict as the LoadProject
        // call below.
        EXPECT_EQ(opened, !c.refused);
        const bool result = t.LoadProject(path, type);
        EXPECT_EQ(result, !c.refused);
        EXPECT_EQ(int(prompt.asked.size()), c.messages);
        if (c.refused) {
            // The paths are compared by id, so a refused file may neither add, remove, rename nor
            // renumber anything.
            EXPECT_EQ(Paths(t), before);
            continue;
        }
        // The 1 is the kept folder; neither the root nor a ".." entry is counted. In "id games"
        // five of six entries load: the repeated 5, the -7 and the 0 do not cost their elements,
        // only the one that is its own parent goes. In "cycles" A, B and C stay as a chain from
        // the root, while D, its own parent, and E and F, each the other's parent, go.
        EXPECT_EQ(t.GetRealCountElements() - 1, c.loaded);
        ExpectConsistent(t);
        // LoadProject adds to what the tree already holds. The id is read again from the element,
        // so the check does not depend on the number it had before the load.
        EXPECT_NE(t.GetElementByID(kept->id()), nullptr);
        // The tree stays usable: a new element takes an id no entry names.
        TF_Element* later = t.AddElement(QStringLiteral("/later"), t.Root(), false, false);
        // A child list may still name an id that was never loaded. If a new element were given
        // that id, it would appear in a folder it was not added to. The root is left out because
        // it rightly lists the new element.
        for (const auto& e : t.ElementMass()) {
            if (e && e.get() != later && e.get() != t.Root()) {
                for (const int child : e->ChildElements())
                    EXPECT_NE(child, later->id());
            }
        }
        // The sources named in these files are not created by the test, so the total is 0. In the
        // deep case this call, the save and the deletion all have to get through the hundred
        // thousand levels.
        EXPECT_EQ(t.SetReverseTrueSize(t.Root()), 0);
        const QString saved = tmp.File(QStringLiteral("resaved.vlp"));
        EXPECT_TRUE(t.SaveProject(saved, 0));
        // Deleting the children of the root takes everything below them along, whatever shape the
        // load left the tree in.
        EXPECT_TRUE(t.DelElement({t.Root()->ChildElements()}));
        EXPECT_EQ(t.GetRealCountElements(), 0);
    }
}

} // namespace
