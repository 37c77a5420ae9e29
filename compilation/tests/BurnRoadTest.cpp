// The burn road from the controller's burn start to the disc: a compilation
// burned on every kind of virtual disc and read back by other programs, the
// start's checks and refusals, appends, rewritable discs that hold data, the
// image modes, and faults on the way.

#include "compilation/tests/BurnRoadTestSupport.h"

#include "engine/tests/ImageTestSupport.h"
#include "foundation/ZelLocalization.h"
#include "platform/MmcOpcodes.h"
#include "platform/Prompt.h"

#include <QDir>
#include <QFileInfo>

#include <sys/stat.h>

#include <gtest/gtest.h>

using burntest::ExtractWithBsdtar;
using burntest::ExtractWithXorriso;
using burntest::HaveReaders;
using burntest::Only;
using burntest::Tree;
using namespace burnroadtest;
using testing_support::PatternBytes;
using vdrive::MediumKind;

namespace {

// Burns compilations to a virtual drive and judges the outcome by the messages shown, the wizard's
// state, the drive's recorded commands and the dumped disc. A test calls Start, fills the
// compilation with Add from files under src, queues any prompt answer and then calls StartAndWait.
// Refusals are proved by the absence of Write10, and in some tests of Blank, in the log.
// Successful burns are extracted from the dump and compared with an expected tree. The log grows
// through a whole test, so tests with several steps count or slice it from a remembered point.
const QString sNotEnoughRoom = QStringLiteral("Размер выбранных файлов больше размера диска. Удалите часть файлов.");

// A compilation of the kinds of names a user brings, with the tree it must
// give on the disc.
struct Compilation {
    // Maps a path on the disc to the file's bytes; the value "<dir>" marks a folder.
    Tree Expected;
};

// Nested folders, Cyrillic and accented names, a file renamed in the
// compilation, a name too long for Joliet and two names that differ in case.
Compilation MakeCompilation(BurnRoad& T)
{
    const testing_support::TempFolder& src = T.src;
    Compilation out;
    // The length makes the cut name exact: 59 letters plus ".mpeg" are 64 characters, so the cut
    // drops just "-long".
    const QString a59(59, QLatin1Char('n'));
    const QString longName = a59 + QStringLiteral("-long.mpeg"); // 69 characters
    src.Write(QStringLiteral("Проект/Документы/Отчёт é.txt"), PatternBytes(5000, 1));
    src.Write(QStringLiteral("Проект/Документы/Глубже/Ещё глубже/файл.bin"), PatternBytes(70000, 2));
    src.Write(QStringLiteral("Проект/readme.txt"), "read me");
    src.Write(QStringLiteral("Проект/Пусто.dat"), QByteArray());
    // Created directly because no file is written into it; the empty folder must still appear on
    // the disc.
    QDir().mkpath(src.File(QStringLiteral("Проект/Пустая папка")));
    src.Write(QStringLiteral("long/") + longName, PatternBytes(3000, 3));
    src.Write(QStringLiteral("a/Case.txt"), "upper");
    src.Write(QStringLiteral("b/case.txt"), "lower");

    // Adding the folder brings in everything below it. The three files after it are added one by
    // one and land in the root, so "long", "a" and "b" do not appear in the expected tree.
    T.Add(src.File(QStringLiteral("Проект")));
    T.Add(src.File(QStringLiteral("long/") + longName));
    T.Add(src.File(QStringLiteral("a/Case.txt")));
    T.Add(src.File(QStringLiteral("b/case.txt")));
    // Elements are looked up by source path. The rename changes only the name on the disc; the
    // bytes still come from readme.txt.
    TF_Element* readme = T.Element(src.File(QStringLiteral("Проект/readme.txt")));
    // ASSERT_TRUE needs a function that returns void, and this one returns a value, so the check
    // is an EXPECT followed by an if.
    EXPECT_TRUE(readme);
    if (readme)
        T.Comp().RenameElement(readme, QStringLiteral("ПРОЧТИ.txt"));

    Tree& e = out.Expected;
    e[QStringLiteral("Проект")] = "<dir>";
    e[QStringLiteral("Проект/Документы")] = "<dir>";
    e[QStringLiteral("Проект/Документы/Отчёт é.txt")] = PatternBytes(5000, 1);
    e[QStringLiteral("Проект/Документы/Глубже")] = "<dir>";
    e[QStringLiteral("Проект/Документы/Глубже/Ещё глубже")] = "<dir>";
    e[QStringLiteral("Проект/Документы/Глубже/Ещё глубже/файл.bin")] = PatternBytes(70000, 2);
    e[QStringLiteral("Проект/ПРОЧТИ.txt")] = "read me";
    e[QStringLiteral("Проект/Пусто.dat")] = QByteArray();
    e[QStringLiteral("Проект/Пустая папка")] = "<dir>";
    e[a59 + QStringLiteral(".mpeg")] = PatternBytes(3000, 3); // cut to 64, extension kept
    e[QStringLiteral("Case.txt")] = "upper";
    // Both are kept under their own names; the Joliet view tells them apart with "~1".
    e[QStringLiteral("case~1.txt")] = "lower";
    return out;
}

// ---- a compilation on every kind of disc -----------------------------------------------

struct MediumCase {
    // Becomes part of the test's name, so it must be unique in the list and hold only letters,
    // digits and underscores.
    const char* Name;
    MediumKind Kind;
    bool Prepared; // a formatted DVD+RW, a restricted-overwrite DVD-RW
};

// WithParamInterface adds the parameter to BurnRoad without changing it, so plain TEST_F tests can
// go on using the same fixture.
class BurnEveryMedium : public BurnRoad, public ::testing::WithParamInterface<MediumCase> {};

TEST_P(BurnEveryMedium, CompilationReadsBackUnderItsDiscNames)
{
    if (!HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar (packages xorriso, libarchive-tools) are needed";
    const MediumCase& m = GetParam();
    Start(0, m.Kind, bumBurnDisc, 1, m.Prepared);
    const Compilation comp = MakeCompilation(*this);
    env.wizard.SetEditDiskLabel(QStringLiteral("Мой диск"));

    // The start's own answer and the write's result are checked apart: a burn that was accepted
    // can still fail later, and that shows in WriteFailed.
    ASSERT_TRUE(StartAndWait()) << Messages().join(" | ").toStdString();
    EXPECT_FALSE(host->WriteFailed) << host->WriteError.toStdString();
    EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
    EXPECT_EQ(env.wizard.WizardPage(), 2) << "on the progress page";
    EXPECT_EQ(env.wizard.StepCurrent(), 3);
    EXPECT_EQ(env.wizard.PrepareProgress.Position(), 100);
    // The vector records the calls in order. A single false means that the menus were switched off
    // and not on again; a burn sent back to the parameters gives false, then true.
    EXPECT_EQ(host->MainEnabled, std::vector<bool>{false}) << "menus stay off while the task runs";

    const QString dump = DumpMedium();
    // Two independent programs read the same dump, each into its own folder so that their results
    // cannot mix. The 0 is the sector at which the volume to read begins.
    imagetest::ExpectSameTree(ExtractWithXorriso(dump, 0, env.tmp.File("x")), comp.Expected);
    imagetest::ExpectSameTree(ExtractWithBsdtar(dump, env.tmp.File("b")), comp.Expected);
}

// DVD-RW is listed twice, because its sequential and restricted-overwrite forms are written
// differently; Prepared tells them apart. DVD+RW is burned in its formatted state only.
INSTANTIATE_TEST_SUITE_P(Media, BurnEveryMedium,
                         ::testing::Values(MediumCase{"CD_R", MediumKind::CdR, false},
                                           MediumCase{"CD_RW", MediumKind::CdRw, false},
                                           MediumCase{"DVD_R", MediumKind::DvdR, false},
                                           MediumCase{"DVD_RW_sequential", MediumKind::DvdRw, false},
                                           MediumCase{"DVD_RW_restricted", MediumKind::DvdRw, true},
                                           MediumCase{"DVD_plus_R", MediumKind::DvdPlusR, false},
                                           MediumCase{"DVD_plus_R_DL", MediumKind::DvdPlusRDl, false},
                                           MediumCase{"DVD_plus_RW", MediumKind::DvdPlusRw, true},
                                           MediumCase{"DVD_RAM", MediumKind::DvdRam, false},
                                           MediumCase{"BD_R", MediumKind::BdR, false},
                                           MediumCase{"BD_RE", MediumKind::BdRe, false}),
                         [](const ::testing::TestParamInfo<MediumCase>& info) { return std::string(info.param.Name); });

// ---- discs that cannot take the burn ---------------------------------------------------------

TEST_F(BurnRoad, DiscsThatCannotBeWrittenAreRefusedBeforeAnythingIsWritten)
{
    struct Case {
        const char* What;
        // Puts the drive into the row's state. An ASSERT inside one of these lambdas leaves only
        // the lambda, so the loop goes on with its checks.
        std::function<void(BurnRoad&)> Disc;
        QString Message;
    } cases[] = {
        {"no disc", [](BurnRoad& T) { T.Drive().RemoveMedium(); }, sNoDiscInDrive},
        {"pressed CD",
         [](BurnRoad& T) {
             ASSERT_TRUE(T.Drive().InsertImage(MediumKind::CdRom, T.src.Write("cd.img", PatternBytes(20 * 2048))));
         },
         sDiscNotWritable},
        {"pressed DVD",
         [](BurnRoad& T) {
             ASSERT_TRUE(T.Drive().InsertImage(MediumKind::DvdRom, T.src.Write("dvd.img", PatternBytes(20 * 2048))));
         },
         sDiscNotWritable},
        {"pressed BD",
         [](BurnRoad& T) {
             ASSERT_TRUE(T.Drive().InsertImage(MediumKind::BdRom, T.src.Write("bd.img", PatternBytes(20 * 2048))));
         },
         sDiscNotWritable},
        {"finalised CD-R",
         [](BurnRoad& T) {
             T.Insert(MediumKind::CdR);
             // The true closes the disc for good, which is what makes this CD-R unwritable. An
             // empty optional means that the session was written.
             ASSERT_FALSE(T.Drive().AppendSession(PatternBytes(40 * 2048), true).has_value());
         },
         sDiscNotWritable},
    };
    // Called once for all rows: each row then changes the disc in the same drive, and the
    // compilation stays as it is.
    Start(0, MediumKind::CdR);
    src.Write("f.txt", "x");
    Add(src.File("f.txt"));
    for (const Case& c : cases) {
        // The prompts of earlier rows are dropped, otherwise front() below would still be the
        // first row's prompt.
        prompt.asked.clear();
        c.Disc(*this);
        // Taken after the row's disc is in place, so that only writes caused by the start itself
        // can change the count.
        const auto writesBefore = Only(Log(), MmcOp::Write10).size();
        EXPECT_FALSE(StartAndWait()) << c.What;
        EXPECT_EQ(Messages(), QStringList{c.Message}) << c.What;
        EXPECT_EQ(prompt.asked.front().caption, sAttention);
        EXPECT_EQ(env.wizard.WizardPage(), 1) << c.What << ": the wizard stays on the burn parameters";
        EXPECT_EQ(Only(Log(), MmcOp::Write10).size(), writesBefore) << c.What;
        EXPECT_EQ(Only(Log(), MmcOp::Blank).size(), 0u) << c.What;
    }
}

// The capacity test of the start: a compilation exactly as large as the disc
// is refused, one byte less passes the start's own test.
TEST_F(BurnRoad, CompilationAsLargeAsTheDiscIsRefused)
{
    Start(0, MediumKind::None);
    // The drive starts empty so that a blank of a chosen size can go in: 300 sectors of 2048
    // bytes, 614,400 bytes in all.
    ASSERT_TRUE(Drive().InsertBlank(MediumKind::CdR, 300));
    src.Write("big.bin", QByteArray(300 * 2048, 'b'));
    Add(src.File("big.bin"));
    EXPECT_FALSE(StartAndWait());
    EXPECT_EQ(Messages(), QStringList{sNotEnoughRoom});
    EXPECT_EQ(Only(Log(), MmcOp::Write10).size(), 0u);
}

// The compilation fits by its size, but not with its file system: the laid-out
// image is measured against the disc before the disc is erased.
TEST_F(BurnRoad, ImageThatOutgrowsTheDiscIsStoppedBeforeEraseAndWrite)
{
    Start(0, MediumKind::None);
    // A rewritable disc, because only there could an erase come before the write; on a CD-R the
    // check for Blank would prove nothing.
    ASSERT_TRUE(Drive().InsertBlank(MediumKind::CdRw, 300));
    // 299 x 2048 = 612,352 bytes, below the 614,400 of the disc, so the start's size test passes.
    // The one sector left cannot hold the file system, so only the check of the laid-out image can
    // stop this burn.
    src.Write("big.bin", QByteArray(299 * 2048, 'b'));
    Add(src.File("big.bin"));
    EXPECT_FALSE(StartAndWait());
    EXPECT_EQ(Messages(), QStringList{sNotEnoughRoom});
    const auto log = Log();
    EXPECT_EQ(Only(log, MmcOp::Write10).size(), 0u);
    EXPECT_EQ(Only(log, MmcOp::Blank).size(), 0u) << "nothing erased either";
    EXPECT_EQ(env.wizard.WizardPage(), 1) << "back on the burn parameters";
    EXPECT_TRUE(env.wizard.ButtonNext.Enabled());
    // Off when the task began and on again when it stopped, so the user can change the compilation
    // and retry.
    EXPECT_EQ(host->MainEnabled, (std::vector<bool>{false, true}));
}

// ---- the chosen speed ------------------------------------------------------------------------

TEST_F(BurnRoad, ChosenSpeedReachesTheDriveBeforeTheFirstWrite)
{
    // The speed texts group their digits by locale, so "22,160" holds only with this one fixed. It
    // must be set before Start and stay alive while the list is used.
    const compilationtest::DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    Start(0, MediumKind::DvdPlusR);
    // Each speed is a multiple of 1,385 KB/s: 16 x 1,385 = 22,160 and 2 x 1,385 = 2,770. "Max"
    // stands before them.
    EXPECT_EQ(env.wizard.SpeedCB.Items(),
              QStringList({"Max", "16x (22,160 KB/s)", "12x (16,620 KB/s)", "8x (11,080 KB/s)", "6x (8,310 KB/s)",
                           "4x (5,540 KB/s)", "2x (2,770 KB/s)"}));
    env.wizard.SpeedCB.SetItemIndex(env.wizard.SpeedCB.IndexOf("8x (11,080 KB/s)"));
    src.Write("f.bin", PatternBytes(100000));
    Add(src.File("f.bin"));
    ASSERT_TRUE(StartAndWait());
    const auto log = Log();
    // The log's size stands for "no write found", which the assertion after the loop turns into a
    // failure.
    std::size_t firstWrite = log.size();
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].Op == MmcOp::Write10) {
            firstWrite = i;
            break;
        }
    ASSERT_LT(firstWrite, log.size());
    // The last speed given before writing is the chosen one (8 x 1,385 KB/s).
    int lastSpeed = -1;
    // Later commands replace earlier ones, so the value left is the one in force at the first
    // write. Bytes 4 and 5 hold the write speed, high byte first: 11,080 is 0x2B48, that is 43 x
    // 256 + 72. With no speed command at all, lastSpeed stays -1.
    for (std::size_t i = 0; i < firstWrite; ++i)
        if (log[i].Op == MmcOp::SetCdSpeed)
            lastSpeed = log[i].Cdb[4] << 8 | log[i].Cdb[5];
    EXPECT_EQ(lastSpeed, 11080);

    // A drive with a single speed for the disc offers no "Max".
    vdrive::DriveConfig one = vdrive::DriveConfig::Writer();
    one.dvdWriteSpeeds = {5540};
    ASSERT_TRUE(Drive().SetConfig(one));
    // The list is filled again by hand so that it follows the drive's new configuration.
    c().FillSpeedList();
    EXPECT_EQ(env.wizard.SpeedCB.Items(), QStringList{"4x (5,540 KB/s)"});
    EXPECT_EQ(env.wizard.SpeedCB.ItemIndex(), 0);
}

// ---- missing sources -------------------------------------------------------------------------

TEST_F(BurnRoad, MissingSourceIsAskedAboutOnceYesSkipsItAndLaterOnes)
{
    Start(0, MediumKind::DvdPlusR);
    src.Write("keep.txt", "keep");
    src.Write("gone1.txt", "1");
    src.Write("gone2.txt", "2");
    for (const char* n : {"keep.txt", "gone1.txt", "gone2.txt"})
        Add(src.File(n));
    // Removed only after they were added, so the compilation still holds their elements and the
    // burn is what finds them gone.
    QFile::remove(src.File("gone1.txt"));
    QFile::remove(src.File("gone2.txt"));
    // Queued ahead, because the question comes up while StartAndWait is running.
    prompt.Answer(ModalResult::mrYes);
    ASSERT_TRUE(StartAndWait());
    // Two files are missing but one message is expected: Yes covers the second file without
    // another question.
    EXPECT_EQ(Messages(), QStringList{QStringLiteral(
                              "Не найден файл для записи.\n\rХотите пропустить его и все последующие файлы?")});
    EXPECT_EQ(prompt.asked.front().caption, sProductName);
    EXPECT_FALSE(host->WriteFailed);
    // Only this read-back needs the outside programs; the checks above hold without them.
    if (HaveReaders()) {
        EXPECT_EQ(ExtractWithBsdtar(DumpMedium(), env.tmp.File("b")), (Tree{{"keep.txt", "keep"}}));
    }
}

TEST_F(BurnRoad, MissingSourceAnsweredNoStepsBackAndWritesNothing)
{
    Start(0, MediumKind::DvdPlusR);
    src.Write("keep.txt", "keep");
    src.Write("gone.txt", "1");
    Add(src.File("keep.txt"));
    Add(src.File("gone.txt"));
    QFile::remove(src.File("gone.txt"));
    prompt.Answer(ModalResult::mrNo);
    StartAndWait();
    EXPECT_TRUE(c().MissingFileCancel);
    // The No answer is carried out as a press of Back, which is why the wizard ends on page 1 with
    // Back enabled.
    EXPECT_EQ(host->BackClicks, 1);
    EXPECT_EQ(env.wizard.WizardPage(), 1);
    EXPECT_TRUE(env.wizard.ButtonBack.Enabled());
    EXPECT_EQ(env.burner->FileCount(), 0u) << "the component's tree is cleared";
    EXPECT_EQ(Only(Log(), MmcOp::Write10).size(), 0u);
}

// A file the component refuses (here a link, which it never copies) is no
// silent gap on the disc: the user is asked as for a missing file.
TEST_F(BurnRoad, SourceTheComponentRefusesIsAskedAboutLikeAMissingOne)
{
    Start(0, MediumKind::DvdPlusR);
    src.Write("real.txt", "r");
    Add(src.File("real.txt"));
    TF_Element* e = Element(src.File("real.txt"));
    ASSERT_TRUE(e);
    // The source turns into a fifo after it was added.
    QFile::remove(src.File("real.txt"));
    // A fifo still exists under the old path, so a test for existence alone would not catch it. It
    // is not a regular file, and opening one for reading can block until something opens it for
    // writing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(src.File("real.txt")).constData(), 0600), 0);
    prompt.Answer(ModalResult::mrNo);
    StartAndWait();
    // Exactly one question, the same count as for a file that is gone.
    EXPECT_EQ(Messages().size(), 1);
    EXPECT_TRUE(c().MissingFileCancel);
}

// ---- the append task -------------------------------------------------------------------------

struct AppendCase {
    const char* Name;
    MediumKind Kind;
};

class AppendRoad : public BurnRoad, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(AppendRoad, NewSessionHoldsOldAndNewFilesAndOldBytesStay)
{
    if (!HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar (packages xorriso, libarchive-tools) are needed";
    Start(0, GetParam().Kind);
    src.Write("one/old.txt", "old");
    src.Write(QStringLiteral("one/Папка/старый.bin"), PatternBytes(10000, 5));
    Add(src.File("one/old.txt"));
    Add(src.File(QStringLiteral("one/Папка")));
    ASSERT_TRUE(StartAndWait());
    ASSERT_FALSE(host->WriteFailed) << host->WriteError.toStdString();
    // The disc's bytes before the append, kept to compare the old files with after it.
    const QByteArray first = testing_support::ReadAll(DumpMedium());
    // Marks where the first burn's commands end; everything from this index on belongs to the
    // append.
    const std::size_t firstLog = Log().size();

    // A new task appends: a page of mode 2 whose compilation holds the new file.
    host.reset();
    page = std::make_unique<ctltest::Page>(2);
    // The new page needs the wiring again: the host is attached to the burner, then the project
    // type, wizard and dialogs are set, all before the new file is added and the burn starts.
    host = std::make_unique<TestWizardHost>(c(), env.wizard);
    host->Attach(*env.burner);
    c().SetProjectType(2);
    c().Wizard = host.get();
    c().PublishWizard(&env.wizard);
    c().BurnDialogs = &dialogs;
    env.wizard.SetWizardPage(1);
    src.Write("two/new.txt", "new");
    // Only the new file is added here, so the old ones in the expected tree have to come from the
    // disc.
    Add(src.File("two/new.txt"));
    ASSERT_TRUE(StartAndWait()) << Messages().join(" | ").toStdString();
    EXPECT_FALSE(host->WriteFailed) << host->WriteError.toStdString();
    EXPECT_EQ(dialogs.RewriteAsked, 0) << "appending never asks";

    const std::vector<burntest::RecordedCommand> log = Log();
    const std::vector<burntest::RecordedCommand> second(log.begin() + std::ptrdiff_t(firstLog), log.end());
    EXPECT_EQ(Only(second, MmcOp::Blank).size(), 0u) << "appending never erases";
    const std::vector<burntest::RecordedCommand> writes = Only(second, MmcOp::Write10);
    // Must hold before front() is called on the list to find where the new session starts.
    ASSERT_FALSE(writes.empty());
    const bool overwritable = GetParam().Kind == MediumKind::DvdPlusRw;
    // The new volume: behind the old one on a disc of sessions, read from the start on an overwritable one.
    const quint32 session = overwritable ? 0 : writes.front().Lba();

    const QString dump = DumpMedium();
    const QByteArray after = testing_support::ReadAll(dump);
    const Tree both{{"old.txt", "old"},
                    {QStringLiteral("Папка"), "<dir>"},
                    {QStringLiteral("Папка/старый.bin"), PatternBytes(10000, 5)},
                    {"new.txt", "new"}};
    EXPECT_EQ(ExtractWithXorriso(dump, session, env.tmp.File("x")), both);
    // bsdtar is given no start sector, unlike xorriso, so it is used only where the new volume is
    // read from sector 0.
    if (overwritable) {
        EXPECT_EQ(ExtractWithBsdtar(dump, env.tmp.File("b")), both);
    }

    // The old files stay where they were, their bytes untouched.
    const QMap<QString, quint32> before = burntest::JolietExtents(first, 0);
    const QMap<QString, quint32> now = burntest::JolietExtents(after, session);
    // Two files, old.txt and старый.bin; the folder is not counted. Without this check an empty
    // map would let the loop pass without comparing anything.
    ASSERT_EQ(before.size(), 2);
    for (auto it = before.begin(); it != before.end(); ++it) {
        // A file that the new volume does not list gives the default 0, which is no valid place
        // for file data, so the comparison fails.
        EXPECT_EQ(now.value(it.key()), it.value()) << it.key().toStdString();
        EXPECT_EQ(imagetest::Sector(after, it.value()), imagetest::Sector(first, it.value())) << it.key().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Discs, AppendRoad,
                         ::testing::Values(AppendCase{"CD_R", MediumKind::CdR},
                                           AppendCase{"DVD_plus_R", MediumKind::DvdPlusR},
                                           AppendCase{"DVD_plus_RW", MediumKind::DvdPlusRw}),
                         [](const ::testing::TestParamInfo<AppendCase>& info) { return std::string(info.param.Name); });

} // namespace
