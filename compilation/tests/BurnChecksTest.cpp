// The burn start's checks and questions, the non-empty disc, the image and
// rip modes, the capacity shown under the list, the drive and medium
// routines and the save prompts.

#include "compilation/tests/BurnRoadTestSupport.h"
#include "compilation/widgets/BurnDialogs.h"

#include "engine/tests/ImageTestSupport.h"
#include "foundation/AppRegistry.h"
#include "foundation/OtherBuns.h"
#include "foundation/ZelAppUtils.h"
#include "foundation/ZelLocalization.h"
#include "platform/Exceptions.h"
#include "platform/MmcOpcodes.h"
#include "platform/Prompt.h"
#include "platform/Registry.h"
#include "platform/testing/TestSupport.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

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

// Installs an erase dialog that answers as told, for the test's lifetime.
class EraseDialog {
public:
    explicit EraseDialog(bool Erased)
    {
        SetEraseDiscDialogLauncher({[this, Erased] {
                                        ++Shown;
                                        return Erased;
                                    },
                                    {}});
    }
    ~EraseDialog() { SetEraseDiscDialogLauncher({}); }
    int Shown = 0;
};

// ---- a disc that holds data ------------------------------------------------------------------

TEST_F(BurnRoad, DiscWithDataIsWrittenOverErasedFirstOrLeftAlone)
{
    if (!HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar (packages xorriso, libarchive-tools) are needed";
    struct Case {
        const char* What;
        int Answer;
        bool DialogErases;
        bool Burns;
        int DialogShown;
    } cases[] = {
        {"Перезаписать", ModalResult::mrYes, false, true, 0},
        {"Стереть диск, erased", ModalResult::mrAll, true, true, 1},
        {"Стереть диск, not erased", ModalResult::mrAll, false, false, 1},
        {"Отменить запись", ModalResult::mrNo, false, false, 0},
        {"window closed", ModalResult::mrCancel, false, false, 0},
    };
    Start(0, MediumKind::None);
    src.Write("new.txt", "new");
    Add(src.File("new.txt"));
    for (const Case& k : cases) {
        Insert(MediumKind::CdRw);
        ASSERT_FALSE(Drive().AppendSession(PatternBytes(40 * 2048, 9), false).has_value());
        const auto before = Log().size();
        EraseDialog erase(k.DialogErases);
        dialogs.RewriteAsked = 0;
        dialogs.RewriteAnswers = {k.Answer};
        env.wizard.PostEraseMode = 0;
        env.wizard.SetWizardPage(1);
        prompt.asked.clear();

        EXPECT_EQ(StartAndWait(), k.Burns) << k.What;
        EXPECT_EQ(dialogs.RewriteAsked, 1) << k.What;
        EXPECT_EQ(erase.Shown, k.DialogShown) << k.What;
        const auto log = Log();
        const std::vector<burntest::RecordedCommand> now(log.begin() + std::ptrdiff_t(before), log.end());
        if (k.Burns) {
            EXPECT_EQ(Only(now, MmcOp::Blank).size(), 1u) << k.What << ": the quick erase clears the disc first";
            EXPECT_FALSE(host->WriteFailed) << k.What << host->WriteError.toStdString();
            EXPECT_EQ(ExtractWithBsdtar(DumpMedium(), env.tmp.File(k.What)), (Tree{{"new.txt", "new"}})) << k.What;
        } else {
            EXPECT_TRUE(Only(now, MmcOp::Write10).empty()) << k.What;
            EXPECT_TRUE(Only(now, MmcOp::Blank).empty()) << k.What;
            EXPECT_EQ(env.wizard.WizardPage(), 1) << k.What;
        }
    }
}

TEST_F(BurnRoad, BurnerWithoutAnEraseHandlerIsNotErasedAndTheBurnGoesOn)
{
    // Nothing would end the wait for the erase: the burn goes on without it.
    Start(0, MediumKind::CdRw);
    env.wizard.Burner->OnEraseDone = nullptr;
    src.Write("new.txt", "new");
    Add(src.File("new.txt"));
    // Should the start wait all the same, this ends the wait and says so
    // rather than leaving the test hanging. It cannot fire falsely: a start
    // that does not wait never sets the flag.
    bool stuck = false;
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&] {
        if (c().ErasePending) {
            stuck = true;
            c().ErasePending = false;
        }
    });
    rescue.start(10000);
    ASSERT_TRUE(StartAndWait()) << Messages().join(" | ").toStdString();
    EXPECT_FALSE(stuck) << "the start waited for an erase nobody reports";
    EXPECT_FALSE(c().ErasePending);
    EXPECT_TRUE(Only(Log(), MmcOp::Blank).empty()) << "no erase started";
    EXPECT_EQ(host->WritesDone, 1);
    EXPECT_FALSE(host->WriteFailed) << host->WriteError.toStdString();
}

TEST_F(BurnRoad, WriteOnceDiscRefusesTheQuickEraseAndTheBurnGoesOn)
{
    Start(0, MediumKind::None);
    Insert(MediumKind::CdR);
    ASSERT_FALSE(Drive().AppendSession(PatternBytes(40 * 2048, 9), false).has_value());
    src.Write("new.txt", "new");
    Add(src.File("new.txt"));
    dialogs.RewriteAnswers = {ModalResult::mrYes};
    ASSERT_TRUE(StartAndWait());
    EXPECT_EQ(host->ErasesDone, 1) << "the erase ran and reported its end";
    EXPECT_FALSE(c().ErasePending);
    EXPECT_EQ(host->WritesDone, 1);
    EXPECT_FALSE(host->WriteFailed) << host->WriteError.toStdString();
    EXPECT_EQ(Drive().LoadMedium()->closedSessions, 2) << "a second session behind the first";
}

TEST_F(BurnRoad, OnlyADiscThatHoldsDataIsAskedAbout)
{
    struct Case {
        const char* What;
        int Mode;
        std::function<void(BurnRoad&)> Disc;
        int PostEraseMode;
        bool Asked;
    } cases[] = {
        {"blank CD-RW", 0, [](BurnRoad& T) { T.Insert(MediumKind::CdRw); }, 0, false},
        {"CD-RW with a session", 0,
         [](BurnRoad& T) {
             T.Insert(MediumKind::CdRw);
             (void)T.Drive().AppendSession(PatternBytes(40 * 2048), false);
         },
         0, true},
        {"the same, appending", 2,
         [](BurnRoad& T) {
             T.Insert(MediumKind::CdRw);
             (void)T.Drive().AppendSession(PatternBytes(40 * 2048), false);
         },
         0, false},
        {"the same, erased in this wizard", 0,
         [](BurnRoad& T) {
             T.Insert(MediumKind::CdRw);
             (void)T.Drive().AppendSession(PatternBytes(40 * 2048), false);
         },
         1, false},
        {"empty formatted DVD+RW", 0, [](BurnRoad& T) { T.Insert(MediumKind::DvdPlusRw, true); }, 0, false},
        {"DVD+RW with a volume", 0,
         [](BurnRoad& T) {
             T.Insert(MediumKind::DvdPlusRw, true);
             const vdrive::VirtualDrive d = T.Drive();
             QByteArray pvd(2048, '\0');
             pvd[0] = 1;
             pvd.replace(1, 5, "CD001");
             pvd[80] = 50; // the volume's size in blocks
             const std::optional<vdrive::Medium> m = d.LoadMedium();
             ASSERT_TRUE(d.WriteBlocks(*m, 16, reinterpret_cast<const uint8_t*>(pvd.constData()), 1));
         },
         0, true},
    };
    Start(0, MediumKind::None);
    for (const Case& k : cases) {
        k.Disc(*this);
        c().SetProjectType(k.Mode);
        env.wizard.PostEraseMode = k.PostEraseMode;
        dialogs.RewriteAsked = 0;
        dialogs.RewriteAnswers = {ModalResult::mrNo};
        EXPECT_EQ(c().AskEraseNonEmptyDisc(), k.Asked) << k.What;
        EXPECT_EQ(dialogs.RewriteAsked, k.Asked ? 1 : 0) << k.What;
    }
}

// ---- a used rewritable disc -------------------------------------------------------------------

namespace {

// A volume another program wrote: the files a rewrite must leave no trace of.
QByteArray OldVolume(BurnRoad& T)
{
    T.src.Write(QStringLiteral("старый/old.txt"), "old");
    T.src.Write(QStringLiteral("старый/Старая папка/x.bin"), PatternBytes(30000, 3));
    const QString iso = T.env.tmp.File(QStringLiteral("old.iso"));
    const imagetest::ProcessResult r = imagetest::RunTool(
        QStringLiteral("xorriso"), {"-as", "mkisofs", "-quiet", "-J", "-o", iso, T.src.File(QStringLiteral("старый"))});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return testing_support::ReadAll(iso);
}

// How a used disc holds its volume: as one session, closed (finalised) or
// left open, or from its first block, written in place.
enum class TUsed { Closed, Open, InPlace };

void InsertUsed(BurnRoad& T, MediumKind Kind, TUsed Used, const QByteArray& Volume)
{
    T.Insert(Kind, Used == TUsed::InPlace);
    const vdrive::VirtualDrive d = T.Drive();
    const std::optional<vdrive::Medium> m = d.LoadMedium();
    ASSERT_TRUE(m.has_value());
    if (m->Sequential()) {
        ASSERT_FALSE(d.AppendSession(Volume, Used == TUsed::Closed).has_value());
    } else {
        ASSERT_EQ(Volume.size() % 2048, 0);
        ASSERT_TRUE(
            d.WriteBlocks(*m, 0, reinterpret_cast<const uint8_t*>(Volume.constData()), uint32_t(Volume.size() / 2048)));
    }
}

} // namespace

// A rewritable disc that holds data, closed or left open, is written over
// after the rewrite question, by a data burn and by an image burn; the page's
// disc line says beforehand when the start will erase a closed one, with the
// size of the whole disc, which the burn may fill.
TEST_F(BurnRoad, UsedRewritableDiscIsAskedAboutAndWrittenOver)
{
    if (!HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar (packages xorriso, libarchive-tools) are needed";
    const QString willErase = QStringLiteral("Диск закрыт и содержит данные: перед записью он будет стёрт.");
    const QString ready = QStringLiteral("Диск готов к записи.");
    struct Case {
        const char* What;
        MediumKind Kind;
        TUsed Used;
        TBurnMode Burn; // the data burns first: the image burns close the compilation
    } cases[] = {
        {"closed DVD-RW", MediumKind::DvdRw, TUsed::Closed, bumBurnDisc},
        {"open DVD-RW", MediumKind::DvdRw, TUsed::Open, bumBurnDisc},
        {"DVD-RW written in place", MediumKind::DvdRw, TUsed::InPlace, bumBurnDisc},
        {"closed CD-RW", MediumKind::CdRw, TUsed::Closed, bumBurnDisc},
        {"open CD-RW", MediumKind::CdRw, TUsed::Open, bumBurnDisc},
        {"DVD+RW", MediumKind::DvdPlusRw, TUsed::InPlace, bumBurnDisc},
        {"BD-RE", MediumKind::BdRe, TUsed::InPlace, bumBurnDisc},
        {"closed DVD-RW, image", MediumKind::DvdRw, TUsed::Closed, bumBurnISO},
        {"closed CD-RW, image", MediumKind::CdRw, TUsed::Closed, bumBurnISO},
    };
    Start(0, MediumKind::None);
    const QByteArray old = OldVolume(*this);
    // More than the old volume: the closed session's end is no limit.
    src.Write(QStringLiteral("Новое/new.txt"), "new");
    src.Write(QStringLiteral("Новое/big.bin"), PatternBytes(2 * 1024 * 1024, 5));
    const Tree fresh{{QStringLiteral("Новое"), "<dir>"},
                     {QStringLiteral("Новое/new.txt"), "new"},
                     {QStringLiteral("Новое/big.bin"), PatternBytes(2 * 1024 * 1024, 5)}};
    Add(src.File(QStringLiteral("Новое")));
    const QString image = env.tmp.File(QStringLiteral("new.iso"));
    const imagetest::ProcessResult made = imagetest::RunTool(
        QStringLiteral("xorriso"), {"-as", "mkisofs", "-quiet", "-J", "-o", image, src.File(QStringLiteral("Новое"))});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    ASSERT_GT(QFileInfo(image).size(), 2 * old.size());
    const Tree freshImage{{QStringLiteral("new.txt"), "new"},
                          {QStringLiteral("big.bin"), PatternBytes(2 * 1024 * 1024, 5)}};

    for (const Case& k : cases) {
        SCOPED_TRACE(k.What);
        InsertUsed(*this, k.Kind, k.Used, old);
        if (HasFatalFailure())
            return;
        if (k.Burn == bumBurnISO) {
            c().CloseProjectQuery(false);
            c().SetProjectType(9);
            env.wizard.ISOFileName = image;
        }
        env.wizard.BurnMode = k.Burn;
        env.wizard.PostEraseMode = 0;
        env.wizard.SetWizardPage(1);
        prompt.asked.clear();
        dialogs.RewriteAsked = 0;
        dialogs.RewriteAnswers = {ModalResult::mrYes};

        ASSERT_TRUE(c().UpdateDiscInfo()) << env.wizard.DiskInfoText().toStdString();
        const QStringList line = env.wizard.DiskInfoText().split(QLatin1Char('\n'));
        EXPECT_EQ(line.value(0).toStdString(), (k.Used == TUsed::Closed ? willErase : ready).toStdString());
        const QString whole = FormatSizeText(qint64(vdrive::KindInfo(k.Kind).defaultCapacity) * 2048);
        EXPECT_EQ(line.value(2).toStdString(), (sDiscTotalSize + whole).toStdString()) << "the whole disc";

        const auto before = Log().size();
        ASSERT_TRUE(StartAndWait()) << Messages().join(" | ").toStdString();
        EXPECT_EQ(dialogs.RewriteAsked, 1) << "Диск содержит данные";
        EXPECT_TRUE(Messages().isEmpty()) << Messages().join(" | ").toStdString();
        EXPECT_FALSE(host->WriteFailed) << host->WriteError.toStdString();
        const auto log = Log();
        const std::vector<burntest::RecordedCommand> run(log.begin() + std::ptrdiff_t(before), log.end());
        if (k.Kind == MediumKind::DvdRw || k.Kind == MediumKind::CdRw) {
            EXPECT_EQ(Only(run, MmcOp::Blank).size(), 1u) << "blanked before the write";
        }
        const QString dump = DumpMedium();
        const Tree want = k.Burn == bumBurnISO ? freshImage : fresh;
        EXPECT_EQ(ExtractWithBsdtar(dump, env.tmp.File(QStringLiteral("b %1").arg(k.What))), want);
        EXPECT_EQ(burntest::ExtractWithOsirrox(dump, env.tmp.File(QStringLiteral("o %1").arg(k.What))), want);
        if (k.Burn == bumBurnISO) {
            const QByteArray bytes = testing_support::ReadAll(image);
            EXPECT_EQ(testing_support::ReadAll(dump).left(bytes.size()), bytes) << "the image byte for byte";
        }
    }
}

// The closed discs that stay refused: write-once discs, and a closed
// rewritable one in the append task, which keeps what is on the disc.
TEST_F(BurnRoad, ClosedWriteOnceDiscsAndAppendingToAClosedDiscAreStillRefused)
{
    struct Case {
        const char* What;
        MediumKind Kind;
        int Mode;
        TBurnMode Burn;
    } cases[] = {
        {"closed CD-R", MediumKind::CdR, 0, bumBurnDisc},
        {"closed DVD-R", MediumKind::DvdR, 0, bumBurnDisc},
        {"closed DVD+R", MediumKind::DvdPlusR, 0, bumBurnDisc},
        {"closed BD-R", MediumKind::BdR, 0, bumBurnDisc},
        {"closed DVD-R, image", MediumKind::DvdR, 9, bumBurnISO},
        {"closed DVD-RW, appending", MediumKind::DvdRw, 2, bumBurnDisc},
        {"closed CD-RW, appending", MediumKind::CdRw, 2, bumBurnDisc},
    };
    Start(0, MediumKind::None);
    src.Write("f.txt", "x");
    Add(src.File("f.txt"));
    const QString image = src.Write("i.iso", PatternBytes(20 * 2048, 7));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.What);
        Insert(k.Kind);
        ASSERT_FALSE(Drive().AppendSession(PatternBytes(40 * 2048, 9), true).has_value());
        c().SetProjectType(k.Mode);
        env.wizard.BurnMode = k.Burn;
        env.wizard.ISOFileName = image;
        env.wizard.SetWizardPage(1);
        prompt.asked.clear();
        dialogs.RewriteAsked = 0;

        EXPECT_FALSE(c().UpdateDiscInfo());
        EXPECT_EQ(env.wizard.DiskInfoText(), QStringLiteral("Диск не готов к записи."));
        const auto before = Log().size();
        EXPECT_FALSE(StartAndWait());
        EXPECT_EQ(Messages(), QStringList{sDiscNotWritable});
        EXPECT_EQ(dialogs.RewriteAsked, 0);
        const auto log = Log();
        const std::vector<burntest::RecordedCommand> run(log.begin() + std::ptrdiff_t(before), log.end());
        EXPECT_TRUE(Only(run, MmcOp::Blank).empty());
        EXPECT_TRUE(Only(run, MmcOp::Write10).empty());
        EXPECT_EQ(env.wizard.WizardPage(), 1);
    }
}

// ---- the image modes -------------------------------------------------------------------------

TEST_F(BurnRoad, ImageIsBuiltWithoutADiscAndBurnedBack)
{
    if (!HaveReaders())
        GTEST_SKIP() << "xorriso and bsdtar (packages xorriso, libarchive-tools) are needed";
    Start(10, MediumKind::None, bumCreateISO);
    src.Write(QStringLiteral("Образ/файл.txt"), PatternBytes(9000, 4));
    Add(src.File(QStringLiteral("Образ")));
    const QString iso = env.tmp.File("image.iso");
    env.wizard.ISOFileName = iso;
    ASSERT_TRUE(StartAndWait());
    EXPECT_FALSE(host->WriteFailed) << host->WriteError.toStdString();
    EXPECT_EQ(Only(Log(), MmcOp::Blank).size(), 0u) << "building an image erases nothing";
    const Tree expected{{QStringLiteral("Образ"), "<dir>"}, {QStringLiteral("Образ/файл.txt"), PatternBytes(9000, 4)}};
    EXPECT_EQ(ExtractWithXorriso(iso, 0, env.tmp.File("x")), expected);

    // The image task: no compilation, the image file onto a blank DVD+R.
    Insert(MediumKind::DvdPlusR);
    c().CloseProjectQuery(false);
    c().SetProjectType(9);
    env.wizard.BurnMode = bumBurnISO;
    env.wizard.SetWizardPage(1);
    ASSERT_TRUE(StartAndWait()) << Messages().join(" | ").toStdString();
    EXPECT_FALSE(host->WriteFailed) << host->WriteError.toStdString();
    const QByteArray disc = testing_support::ReadAll(DumpMedium());
    const QByteArray image = testing_support::ReadAll(iso);
    EXPECT_EQ(disc.left(image.size()), image);
}

TEST_F(BurnRoad, AnImageFileThatCannotBeMadeEndsTheRunWithTheEnginesReason)
{
    Start(10, MediumKind::None, bumCreateISO);
    src.Write(QStringLiteral("Образ/файл.txt"), PatternBytes(9000, 4));
    Add(src.File(QStringLiteral("Образ")));
    // A folder no one can write into, whoever runs the test: a file stands where it should be.
    const QString iso = src.Write(QStringLiteral("не папка"), "x") + QStringLiteral("/образ.iso");
    env.wizard.ISOFileName = iso;
    EXPECT_TRUE(StartAndWait()) << "the progress page shows; the run's end says what happened";
    EXPECT_FALSE(env.wizard.WriteTimer.isActive());
    EXPECT_TRUE(c().BurnAborted);
    EXPECT_EQ(host->StartFailures, QStringList{QStringLiteral("Error creating file \\") + iso + QStringLiteral("\\")});
    EXPECT_FALSE(QFileInfo::exists(iso));
}

TEST_F(BurnRoad, StartChecksOfTheImageAndRipModes)
{
    struct Case {
        const char* What;
        int Mode;
        TBurnMode Burn;
        std::function<void(BurnRoad&)> Setup;
        std::vector<int> Answers;
        QStringList Messages;
        bool Started;
    };
    const QString askFile = QStringLiteral("ISO-файл для сохранения не указан. Хотите указать файл для сохранения?");
    const QString tooBig =
        QStringLiteral("Размер ISO-файла больше размера диска. Выберите другой файл или смените диск.");
    const QString usedWriteOnce =
        QStringLiteral("На диске уже есть данные, а образ диска записывается только на чистый диск. Вставьте "
                       "чистый или перезаписываемый диск.");
    const Case cases[] = {
        {"no image name, No", 10, bumCreateISO, {}, {ModalResult::mrNo}, {askFile}, false},
        {"no image name, the save dialog cancelled", 10, bumCreateISO, {}, {ModalResult::mrYes}, {askFile}, false},
        {"no image name, one chosen",
         10,
         bumCreateISO,
         [](BurnRoad& T) { T.prompt.AnswerFile(T.env.tmp.File("chosen.iso")); },
         {ModalResult::mrYes},
         {askFile},
         true},
        {"no image to burn", 9, bumBurnISO, {}, {}, {sNoIsoFileChosen}, false},
        {"image missing",
         9,
         bumBurnISO,
         [](BurnRoad& T) { T.env.wizard.ISOFileName = T.src.File("gone.iso"); },
         {},
         {sNoIsoFileChosen},
         false},
        {"empty image",
         9,
         bumBurnISO,
         [](BurnRoad& T) { T.env.wizard.ISOFileName = T.src.Write("e.iso", ""); },
         {},
         {tooBig},
         false},
        {"image larger than the disc",
         9,
         bumBurnISO,
         [](BurnRoad& T) {
             ASSERT_TRUE(T.Drive().InsertBlank(MediumKind::CdR, 100));
             T.env.wizard.ISOFileName = T.src.Write("big.iso", QByteArray(100 * 2048 + 1, 'i'));
         },
         {},
         {tooBig},
         false},
        {"image, no disc",
         9,
         bumBurnISO,
         [](BurnRoad& T) {
             T.Drive().RemoveMedium();
             T.env.wizard.ISOFileName = T.src.Write("i.iso", "image");
         },
         {},
         {sNoDiscInDrive},
         false},
        // An image fills a disc from its first sector: a used write-once
        // disc is refused before anything is written or asked.
        {"image, DVD+R holding a session",
         9,
         bumBurnISO,
         [](BurnRoad& T) {
             ASSERT_FALSE(T.Drive().AppendSession(PatternBytes(40 * 2048), false).has_value());
             T.env.wizard.ISOFileName = T.src.Write("i.iso", PatternBytes(20 * 2048));
         },
         {},
         {usedWriteOnce},
         false},
        // A rewritable one is offered to be written over; "Отменить запись" keeps it.
        {"image, CD-RW holding a session",
         9,
         bumBurnISO,
         [](BurnRoad& T) {
             ASSERT_TRUE(T.Drive().InsertBlank(MediumKind::CdRw));
             ASSERT_FALSE(T.Drive().AppendSession(PatternBytes(40 * 2048), false).has_value());
             T.env.wizard.ISOFileName = T.src.Write("i.iso", PatternBytes(20 * 2048));
             T.dialogs.RewriteAnswers = {ModalResult::mrNo};
         },
         {},
         {},
         false},
        {"image, pressed disc",
         9,
         bumBurnISO,
         [](BurnRoad& T) {
             ASSERT_TRUE(T.Drive().InsertImage(MediumKind::CdRom, T.src.Write("cd.img", PatternBytes(20 * 2048))));
             T.env.wizard.ISOFileName = T.src.Write("i.iso", "image");
         },
         {},
         {sDiscNotWritable},
         false},
        {"audio CD, no track ticked",
         11,
         bumRip,
         [](BurnRoad& T) { T.c().Preparation.CountCheckedTracks = [] { return 0; }; },
         {},
         {sSelectAtLeastOneTrack},
         false},
        // The page's own count fails: the start stops and says why.
        {"audio CD, the track list fails",
         11,
         bumRip,
         [](BurnRoad& T) {
             T.c().Preparation.CountCheckedTracks = []() -> int {
                 throw EReadError(QStringLiteral("Ошибка чтения диска"));
             };
         },
         {},
         {QStringLiteral("Не удалось начать задание:\nEReadError: Ошибка чтения диска")},
         false},
        {"DVD, nothing chosen",
         12,
         bumRip,
         [](BurnRoad& T) { T.c().Preparation.ChosenDVDTitleCount = [] { return 0; }; },
         {},
         {QStringLiteral("Чтобы продолжить, нужно выделить хотя бы один фильм или эпизод.")},
         false},
        {"DVD, no target folder",
         12,
         bumRip,
         [](BurnRoad& T) { T.c().Preparation.ChosenDVDTitleCount = [] { return 2; }; },
         {},
         {QStringLiteral("Укажите папку для сохранения файлов с диска.")},
         false},
        {"DVD rip",
         12,
         bumRip,
         [](BurnRoad& T) {
             T.c().Preparation.ChosenDVDTitleCount = [] { return 2; };
             T.env.wizard.SetRipSelectEdit(T.env.tmp.Path());
         },
         {},
         {},
         true},
    };
    Start(0, MediumKind::DvdPlusR);
    for (const Case& k : cases) {
        c().CloseProjectQuery(false);
        c().Preparation = {};
        c().SetProjectType(k.Mode);
        env.wizard.BurnMode = k.Burn;
        env.wizard.ISOFileName.clear();
        env.wizard.SetRipSelectEdit(QString());
        env.wizard.SetWizardPage(1);
        Insert(MediumKind::DvdPlusR);
        prompt.asked.clear();
        dialogs.RewriteAsked = 0;
        for (int a : k.Answers)
            prompt.Answer(a);
        if (k.Setup)
            k.Setup(*this);
        const int rewriteAnswers = int(dialogs.RewriteAnswers.size());
        EXPECT_EQ(StartAndWait(), k.Started) << k.What;
        EXPECT_EQ(Messages(), k.Messages) << k.What;
        EXPECT_EQ(dialogs.RewriteAsked, rewriteAnswers) << k.What << ": the rewrite question only where answered";
        EXPECT_EQ(env.wizard.WizardPage(), k.Started ? 2 : 1) << k.What;
    }
    EXPECT_EQ(env.wizard.ISPEdit(), env.tmp.File("chosen.iso")) << "the chosen image shows in its box";
}

TEST_F(BurnRoad, DvdFolderTaskMeasuresBothFoldersAgainstTheDisc)
{
    Start(7, MediumKind::None);
    ASSERT_TRUE(Drive().InsertBlank(MediumKind::DvdR, 100));
    src.Write("VIDEO_TS/VTS_01_1.VOB", QByteArray(60 * 2048, 'v'));
    src.Write("AUDIO_TS/a.bin", QByteArray(41 * 2048, 'a'));
    QFile::link(src.File("VIDEO_TS"), src.File("VIDEO_TS/loop")); // a link back up is counted once
    c().Preparation.VideoTSFolder = [&] { return src.File("VIDEO_TS") + QStringLiteral("  "); };
    c().Preparation.AudioTSFolder = [&] { return src.File("AUDIO_TS"); };
    EXPECT_FALSE(StartAndWait());
    EXPECT_EQ(Messages(),
              QStringList{QStringLiteral("Размер выбранных файлов больше размера диска.\n\rВставьте другой диск.")});

    qint64 size = 0;
    TCompilationController::GetFolderSize(src.File("VIDEO_TS"), size);
    EXPECT_EQ(size, 60 * 2048);
    size = 0;
    TCompilationController::GetFolderSize(src.File("missing"), size);
    EXPECT_EQ(size, -1);

    // Both boxes empty: nothing to measure, the start goes on to the video
    // preparation (the video page holds no compilation).
    prompt.asked.clear();
    c().CloseProjectQuery(false);
    int prepared = 0;
    c().Preparation.VideoTSFolder = [] { return QString(); };
    c().Preparation.AudioTSFolder = [] { return QString(); };
    c().Preparation.StartVideoPreparation = [&] { ++prepared; };
    EXPECT_TRUE(StartAndWait());
    EXPECT_EQ(prepared, 1);
    EXPECT_FALSE(c().PreparingFiles) << "the preparation reports its own end";
}

// ---- starting with nothing to burn, and exceptions ---------------------------------------------

TEST_F(BurnRoad, EmptyCompilationOffersToEraseTheDisc)
{
    Start(0, MediumKind::CdRw);
    const QString question = QStringLiteral("Не обнаружено файлов для записи. Хотите стереть диск?");
    {
        prompt.Answer(ModalResult::mrCancel);
        EXPECT_FALSE(StartAndWait());
        EXPECT_EQ(Messages(), QStringList{question});
        EXPECT_TRUE(env.wizard.ButtonNext.Enabled());
    }
    EraseDialog erase(true);
    prompt.asked.clear();
    prompt.Answer(ModalResult::mrOk);
    env.wizard.SetWizardPage(1);
    EXPECT_TRUE(c().BurnStart());
    EXPECT_EQ(erase.Shown, 1);
    EXPECT_TRUE(env.wizard.WriteTimer.isActive());
    EXPECT_TRUE(Only(Log(), MmcOp::Write10).empty());
    env.wizard.WriteTimer.stop();
    EXPECT_EQ(c().CheckFilesToBurn(false), ModalResult::mrYes);
    env.wizard.BurnMode = bumRip;
    EXPECT_EQ(c().CheckFilesToBurn(true), ModalResult::mrNo);
}

TEST_F(BurnRoad, AnAppendThatCannotReadTheDiscSaysWhyAndStepsBack)
{
    Start(2, MediumKind::CdR); // blank: there is no session to read
    src.Write("f.txt", "f");
    Add(src.File("f.txt"));
    EXPECT_FALSE(StartAndWait());
    ASSERT_EQ(Messages().size(), 1);
    EXPECT_TRUE(
        Messages()[0].startsWith(QStringLiteral("EImportSession Не удалось прочитать файлы, уже записанные на диск: ")))
        << Messages()[0].toStdString();
    EXPECT_EQ(env.wizard.WizardPage(), 1);
    EXPECT_TRUE(env.wizard.ButtonNext.Enabled());
    EXPECT_EQ(host->MainEnabled, (std::vector<bool>{false, true}));
    EXPECT_TRUE(Only(Log(), MmcOp::Write10).empty());
}

// ---- faults during the write -----------------------------------------------------------------

TEST_F(BurnRoad, WriteErrorMidwayEndsTheBurnAsFailedWithTheEnginesText)
{
    Start(0, MediumKind::DvdPlusR);
    src.Write("big.bin", PatternBytes(2 * 1024 * 1024, 7));
    Add(src.File("big.bin"));
    vdrive::Fault fault;
    fault.opcode = MmcOp::Write10;
    fault.sense = {0x03, 0x0C, 0x00};
    fault.after = 5;
    ASSERT_TRUE(Drive().AddFault(fault));
    ASSERT_TRUE(StartAndWait());
    EXPECT_TRUE(host->WriteFailed);
    EXPECT_FALSE(host->WriteError.isEmpty());
    EXPECT_NE(host->WriteError, QStringLiteral("Unknown/No Error!"));
}

// ---- a disc of converted music ---------------------------------------------------------------

TEST_F(BurnRoad, ConvertedMusicGoesOnTheDiscAndFailuresAreListed)
{
    Start(4, MediumKind::DvdPlusR);
    QStringList failed;
    for (int i = 1; i <= 10; ++i) {
        const QString name = QStringLiteral("Трек %1.flac").arg(i);
        src.Write(QStringLiteral("music/") + name, "flac");
        Add(src.File(QStringLiteral("music/") + name));
    }
    c().SetAudioFormat(0);
    c().Preparation.ResetConversion = [&] { failed.clear(); };
    c().Preparation.FailedConversions = [&] { return failed; };
    c().Preparation.ConvertFile = [&](const QString& Source, const QString& Target, const QString& UsersName, int) {
        // The first converts, the other nine fail.
        if (UsersName == QStringLiteral("Трек 1.flac"))
            return src.Write(QStringLiteral("out/Трек 1.mp3"), "mp3");
        failed << Source;
        return QString();
    };
    prompt.Answer(ModalResult::mrYes);
    ASSERT_TRUE(StartAndWait());
    ASSERT_EQ(Messages().size(), 1);
    const QStringList lines = Messages()[0].split(QStringLiteral("\n\r"));
    ASSERT_EQ(lines.size(), 10) << Messages()[0].toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("Не удалось подготовить некоторые файлы для записи. Продолжить?"));
    EXPECT_EQ(lines[9], QStringLiteral("И еще 1 файлов"));
    EXPECT_EQ(env.wizard.TempFilesProgress.Position(), 100);
    if (HaveReaders()) {
        EXPECT_EQ(ExtractWithBsdtar(DumpMedium(), env.tmp.File("b")), (Tree{{QStringLiteral("Трек 1.mp3"), "mp3"}}));
    }
}

// ---- capacity under the list -------------------------------------------------------------------

TEST_F(BurnRoad, CapacityFollowsTheDiscTypeBoxAndTheCompilation)
{
    Start(0, MediumKind::None);
    src.Write("f.bin", "x");
    Add(src.File("f.bin"));
    TF_Element* file = Element(src.File("f.bin"));
    ASSERT_TRUE(file);
    const quint32 grey = 0xADADAD, red = 0x4242FF;
    struct Case {
        int Index;
        qint64 Size;
        TDiskTypes Type;
        qint64 Max;
        quint32 Colour;
    } cases[] = {
        {0, 737279999, dtCD_700, 737280000, grey},
        {0, 737280000, dtCD_700, 737280000, red},
        {1, 4700307455, dtDVD4, 4700307456, grey},
        {1, 4700307456, dtDVD4, 4700307456, red},
        {2, 8543666175, dtDVD9, 8543666176, grey},
        {3, 25025314816, dtBR, 25025314816, red},
        {4, 737279999, dtCD_700, 737280000, grey},
        {4, 737280000, dtDVD4, 4700307456, grey},
        {4, 4700307456, dtDVD9, 8543666176, grey},
        {4, 8543666176, dtBR, 25025314816, grey},
        // Beyond the largest disc: Blu-ray, overfilled.
        {4, 25025314817, dtBR, 25025314816, red},
    };
    for (const Case& k : cases) {
        discType.SetItemIndex(k.Index);
        Comp().SetElementSize(file, k.Size);
        c().UpdateDiskProgress();
        EXPECT_EQ(bar.DiskType(), k.Type) << k.Index << " " << k.Size;
        EXPECT_EQ(bar.DiskMax(), k.Max) << k.Index << " " << k.Size;
        EXPECT_EQ(bar.Progress(), k.Size);
        EXPECT_EQ(bar.AutoChangeDiskType, k.Index == 4);
        EXPECT_EQ(page->view.UsedSizeText(), QStringLiteral("Занимаемый объем на диске: ") + FormatSizeText(k.Size));
        EXPECT_EQ(page->view.FreeSizeColor(), k.Colour) << k.Index << " " << k.Size;
        const qint64 capacity = DiskTypeCapacity(k.Type);
        EXPECT_EQ(page->view.FreeSizeText(),
                  k.Colour == grey ? QStringLiteral("Свободного места на диске: ") + FormatSizeText(capacity - k.Size)
                                   : QStringLiteral("Не осталось свободного места на диске"));
    }
    // No disc type chosen: no capacity, an empty bar.
    discType.SetItemIndex(-1);
    c().UpdateDiskProgress();
    EXPECT_EQ(bar.Progress(), 0);
    EXPECT_EQ(c().GetDiscCapacity(), 0);
}

// ---- drives, speeds and media ------------------------------------------------------------------

TEST_F(BurnRoad, DriveDialogOpensOnTheDriveUsedLast)
{
    Start(0, MediumKind::DvdPlusR, bumBurnDisc, 2);
    const QString second = env.wizard.DeviceCB.Text(1);
    ASSERT_TRUE(second.startsWith(QStringLiteral("Drive virtual:writer1: ")));
    {
        TRegistry registry;
        ASSERT_TRUE(OpenAppRegistryKey(&registry));
        registry.WriteString(QStringLiteral("LastActiveDevice"), second);
    }
    dialogs.DeviceAnswer = ModalResult::mrOk;
    EXPECT_TRUE(c().SelectBurnDevice());
    EXPECT_EQ(dialogs.DeviceListShown, env.wizard.DeviceCB.Items());
    EXPECT_EQ(dialogs.DeviceShownSelected, 1) << "the drive used last is preselected";
    EXPECT_EQ(env.wizard.DeviceCB.ItemIndex(), 1);
    TRegistry registry;
    ASSERT_TRUE(registry.OpenKey(AppRegistryKeyPath(), false));
    EXPECT_EQ(registry.ReadString(QStringLiteral("LastActiveDevice")), second);

    dialogs.DevicePick = 0;
    dialogs.DeviceAnswer = ModalResult::mrCancel;
    EXPECT_FALSE(c().SelectBurnDevice());
    EXPECT_EQ(env.wizard.DeviceCB.ItemIndex(), 0) << "the dialog's entry comes back either way";
    EXPECT_EQ(c().DriveBox, &env.wizard.DeviceCB);
    EXPECT_EQ(c().GetSelectedDriveRoot(-1), QStringLiteral("virtual:writer0"));

    // The program's own dialog: it opens on the drive used last (the first
    // one now) and the drive the user picks in it reaches the wizard's list.
    TBurnDialogs shown;
    c().BurnDialogs = &shown;
    testing_support::ScriptedModals modals;
    int openedOn = -1;
    modals.Add([&](QDialog& form) {
        auto* box = form.findChild<QComboBox*>(QStringLiteral("DeviceCB"));
        openedOn = box->currentIndex();
        box->setCurrentIndex(1);
        return ModalResult::mrOk;
    });
    EXPECT_TRUE(c().SelectBurnDevice());
    EXPECT_EQ(modals.shown, QStringList{QStringLiteral("FormSelectDevice")});
    EXPECT_EQ(openedOn, 0);
    EXPECT_EQ(env.wizard.DeviceCB.ItemIndex(), 1);
    EXPECT_EQ(c().GetSelectedDriveRoot(-1), QStringLiteral("virtual:writer1"));
    c().BurnDialogs = &dialogs;
}

TEST_F(BurnRoad, RipSourceIsADriveRootOrAFolder)
{
    Start(12, MediumKind::DvdPlusR, bumRip, 2);
    bool fromFolder = false;
    dialogs.RipAnswer = ModalResult::mrYes;
    EXPECT_TRUE(c().SelectRipSource(fromFolder));
    EXPECT_FALSE(fromFolder);
    EXPECT_EQ(env.wizard.RipFolderInput, QStringLiteral("virtual:writer0"));
    dialogs.RipAnswer = ModalResult::mrAll;
    dialogs.RipFolder = src.Path();
    EXPECT_TRUE(c().SelectRipSource(fromFolder));
    EXPECT_TRUE(fromFolder);
    EXPECT_EQ(env.wizard.RipFolderInput, src.Path());
    dialogs.RipAnswer = ModalResult::mrCancel;
    EXPECT_FALSE(c().SelectRipSource(fromFolder));
    EXPECT_TRUE(fromFolder);
}

TEST_F(BurnRoad, DiscInformationAndTheDiscTypeFollowTheMedium)
{
    const compilationtest::DefaultLocale english(QLocale(QLocale::English, QLocale::UnitedStates));
    Start(0, MediumKind::None);
    struct Case {
        const char* What;
        MediumKind Kind; // None: no disc
        bool Ready;
        QString Type;
        int TypeIndex;
        bool WriteOnce;
    } cases[] = {
        {"no disc", MediumKind::None, false, QStringLiteral("неизвестен."), 1, false},
        {"CD-R", MediumKind::CdR, true, "CDR", 0, true},
        {"DVD+RW", MediumKind::DvdPlusRw, true, "DVDPLUSRW", 1, false},
        {"DVD+R DL", MediumKind::DvdPlusRDl, true, "DVDPLUSRDL", 2, true},
        {"BD-R", MediumKind::BdR, true, "BDRSR", 3, true},
        {"BD-RE", MediumKind::BdRe, true, "BDRE", 3, false},
    };
    for (const Case& k : cases) {
        if (k.Kind == MediumKind::None)
            Drive().RemoveMedium();
        else
            Insert(k.Kind, true);
        EXPECT_EQ(c().UpdateDiscInfo(), k.Ready) << k.What;
        EXPECT_EQ(env.wizard.DiskInfoTag(), k.Ready ? 2 : 1) << k.What;
        EXPECT_EQ(env.wizard.SpeedCB.Enabled(), k.Ready) << k.What;
        EXPECT_EQ(env.wizard.SpeedCB.Count() > 0, k.Ready) << k.What;
        EXPECT_EQ(c().GetDiscTypeText(), k.Type) << k.What;
        EXPECT_EQ(c().IsWriteOnceDisc(), k.WriteOnce) << k.What;
        EXPECT_EQ(c().SelectDiskTypeByMedia(), k.TypeIndex) << k.What;
        EXPECT_EQ(discType.ItemIndex(), k.TypeIndex) << k.What;
        if (k.Ready)
            EXPECT_EQ(env.wizard.DiskInfoText(), QStringLiteral("Диск готов к записи.\nТип диска: ") + k.Type +
                                                     QStringLiteral("\nОбщий объём диска: ") +
                                                     FormatSizeText(qint64(env.burner->TotalBlocksOnDisc()) * 2048))
                << k.What;
        else
            EXPECT_EQ(env.wizard.DiskInfoText(), QStringLiteral("Диск не готов к записи.")) << k.What;
    }
    // Without a disc the stored choice holds, within the box's entries.
    Drive().RemoveMedium();
    c().SaveDiskTypeIndex(4);
    discType.SetItems({"CD", "DVD5", "DVD9", "Blu-ray"});
    EXPECT_EQ(c().SelectDiskTypeByMedia(), 1);
    c().SaveDiskTypeIndex(3);
    EXPECT_EQ(c().SelectDiskTypeByMedia(), 3);
    EXPECT_EQ(c().LoadFirstDVDQuality(), -1);
    c().SaveFirstDVDQuality(7);
    EXPECT_EQ(c().LoadFirstDVDQuality(), 7);
}

// ---- save prompts and tests for files ------------------------------------------------------------

TEST_F(BurnRoad, SavePromptsOnLeavingAPage)
{
    Start(5, MediumKind::None);
    enum Tree { NoTree, Unchanged, Changed };
    const int none = -1;
    struct Case {
        bool Force, Ask;
        Tree State;
        int Answer; // none: no question expected
        bool SaveChosen;
        bool Stay;
        int Code;
    } cases[] = {
        {false, true, NoTree, none, false, true, 6},
        {false, false, NoTree, none, false, false, 7},
        {false, true, Unchanged, none, false, false, 7},
        {false, false, Changed, ModalResult::mrYes, true, false, 6},
        // The save was cancelled: the page stays, the compilation is not lost.
        {false, false, Changed, ModalResult::mrYes, false, true, 2},
        {false, false, Changed, ModalResult::mrNo, false, false, 7},
        {false, false, Changed, ModalResult::mrCancel, false, true, 2},
        {true, false, Changed, none, false, false, 7},
        {true, true, Unchanged, ModalResult::mrYes, true, false, 6},
        {true, true, Changed, ModalResult::mrNo, false, false, 7},
        {true, true, Changed, ModalResult::mrCancel, false, true, 2},
    };
    src.Write("song.mp3", "mp3");
    for (const Case& k : cases) {
        for (bool asInt : {false, true}) {
            c().CloseProjectQuery(false);
            if (k.State != NoTree) {
                c().CreateTreeManager();
                Add(src.File("song.mp3"));
                Comp().PrjChanged = k.State == Changed;
            }
            prompt.asked.clear();
            if (k.Answer != none)
                prompt.Answer(k.Answer);
            if (k.SaveChosen)
                prompt.AnswerFile(env.tmp.File("saved.vlp"));
            QFile::remove(env.tmp.File("saved.vlp"));
            if (asInt) {
                EXPECT_EQ(c().AskSaveProjectOnBackInt(k.Force, k.Ask), k.Code) << k.Force << k.Ask << k.State;
            } else
                EXPECT_EQ(c().AskSaveProjectOnBack(k.Force, k.Ask), k.Stay) << k.Force << k.Ask << k.State;
            EXPECT_EQ(prompt.asked.size(), k.Answer == none ? 0u : 1u);
            if (k.Answer != none) {
                EXPECT_EQ(prompt.asked.front().text, sProjectChangedSaveQuestion);
            }
            EXPECT_EQ(QFileInfo::exists(env.tmp.File("saved.vlp")), k.SaveChosen && k.Answer == ModalResult::mrYes);
        }
    }
}

TEST_F(BurnRoad, NewElementsAreThoseNotFromTheDisc)
{
    Start(1, MediumKind::None);
    const QString need = QStringLiteral("Чтобы продолжить необходимо добавить файлы для записи.");
    EXPECT_FALSE(c().HasNewElements(0));
    EXPECT_FALSE(c().HasFilesToBurn(0, true));
    EXPECT_EQ(Messages(), QStringList{need});
    EXPECT_FALSE(c().HasNewElementsOrWarn(0, QStringLiteral("Для продолжения добавьте файлы.")));
    EXPECT_EQ(Messages().last(), QStringLiteral("Для продолжения добавьте файлы."));
    // An autorun disc whose program exists on disk has something to burn.
    c().AutorunProgramPath = src.Write("setup.exe", "MZ");
    EXPECT_TRUE(c().HasFilesToBurn(1, true));
    EXPECT_FALSE(c().HasFilesToBurn(0, false));
    src.Write("a.txt", "a");
    Add(src.File("a.txt"));
    EXPECT_TRUE(c().HasNewElements(0));
    c().CloseProjectQuery(false);
    EXPECT_FALSE(c().HasNewElements(0));
    EXPECT_TRUE(c().HasFilesToBurn(0, true));
    EXPECT_TRUE(c().HasNewElementsOrWarn(0, "x"));
}

TEST(BurnRoadSetters, TablesRefuseIndexesOutsideThem)
{
    TCompilationController ctl;
    struct Case {
        std::function<void(int)> Set;
        std::function<int()> Get;
        int Index, Expected;
    } cases[] = {
        {[&](int i) { ctl.SetAudioBitRate(i); }, [&] { return ctl.AudioSettings.AudioBitRate; }, 0, 32},
        {[&](int i) { ctl.SetAudioBitRate(i); }, [&] { return ctl.AudioSettings.AudioBitRate; }, 10, 320},
        {[&](int i) { ctl.SetAudioBitRate(i); }, [&] { return ctl.AudioSettings.AudioBitRate; }, 11, 320},
        {[&](int i) { ctl.SetAudioBitRate(i); }, [&] { return ctl.AudioSettings.AudioBitRate; }, -1, 320},
        {[&](int i) { ctl.SetConvertSampleRate(i); }, [&] { return ctl.AudioSettings.AudioSampleRate; }, 5, 48000},
        {[&](int i) { ctl.SetConvertSampleRate(i); }, [&] { return ctl.AudioSettings.AudioSampleRate; }, 6, 48000},
        {[&](int i) { ctl.SetRipSampleRate(i); }, [&] { return ctl.AudioSettings.AudioSampleRate; }, 0, 32000},
        {[&](int i) { ctl.SetRipSampleRate(i); }, [&] { return ctl.AudioSettings.AudioSampleRate; }, 3, 32000},
    };
    for (const Case& k : cases) {
        k.Set(k.Index);
        EXPECT_EQ(k.Get(), k.Expected) << k.Index;
    }
    ctl.SetProjectType(9);
    EXPECT_EQ(ctl.ProjectType, 9);
    EXPECT_EQ(ctl.PreBurner.ProjectType, 9);
    EXPECT_TRUE(ctl.IsElementMissing(0));
    ctl.Controls.ListPopup = true;
    ctl.SetListPopupMode(7);
    EXPECT_FALSE(ctl.ListPopupAuto);
    ctl.SetListPopupMode(0);
    EXPECT_TRUE(ctl.ListPopupAuto);
}

} // namespace
