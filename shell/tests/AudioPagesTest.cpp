// The music tasks from the main window to the disc and to the rip folder:
// the audio-files page (MP3/WMA disc and music disc), the audio-CD rip page,
// and the disc-copy dialog opened from the main window.

#include "WizardTestSupport.h"

#include "ShellTestSupport.h"
#include "backup/DlgInsertBackDataDisk.h"
#include "compilation/AudioCDUnit.h"
#include "compilation/PreInterfaceUnit.h"
#include "compilation/widgets/DlgCloneData.h"
#include "engine/dbeCDReader.h"
#include "engine/tests/ImageTestSupport.h"
#include "foundation/ZelLocalization.h"
#include "platform/VirtualAudioCd.h"
#include "shell/AudioPages.h"
#include "shell/CompilationListSheet.h"
#include "shell/DlgRipAudio.h"
#include "shell/DlgSelectAudio.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using vdrive::MediumKind;

// Compared with the recorded messages as a whole string, so it has to match the program's wording
// exactly.
const QString sSuccess = QStringLiteral("Запись завершена успешно.");

// Adds the music pages and the copy dialog to the wizard fixture. Page registry, dialog opener and
// insert prompt are global settings, so the destructor takes back what the constructor or a test
// put there.
class AudioRoad : public wizardtest::WizardRoad {
public:
    AudioRoad()
    {
        RegisterAudioPages();
        TMainForm::SetDialogOpener(TMainDialog::CopyDisc, &ShowCloneDataDialog);
    }
    ~AudioRoad() override
    {
        // The hosting goes before the form, because its destructor still works on the main window.
        // The pages are unregistered after both are gone.
        hosting.reset();
        form.reset();
        for (int mode : {4, 5, 11})
            UnregisterWizardPage(mode);
        TMainForm::SetDialogOpener(TMainDialog::CopyDisc, nullptr);
        SetCloneInsertDiscPrompt({});
    }

    // The cast to a reference throws std::bad_cast when another kind of page is docked. Call it
    // only while a task with a docked page is open.
    TFormSelectAudio& AudioPage() { return dynamic_cast<TFormSelectAudio&>(*W().DockForm); }
    TFormRipAudio& RipPage() { return dynamic_cast<TFormRipAudio&>(*W().DockForm); }

    // A short tone made by ffmpeg in the test's source folder.
    QString Song(const QString& Name, int Channels = 2)
    {
        const QString path = src.File(Name);
        QProcess p;
        // A 440 Hz sine of two seconds at 44100 Hz. ffmpeg picks the container from the extension
        // of Name, so the same call makes FLAC and WAV files.
        p.start(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                                           "-ac", QString::number(Channels), "-ar", "44100", path});
        p.waitForFinished(-1);
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return path;
    }

    // An ISO image of a fixture tree, as a pressed data CD in Drive; the tree it holds.
    burntest::Tree InsertDataCd(const vdrive::VirtualDrive& Drive, int Seed)
    {
        // The seed names both the folder and the image, so discs made with different seeds in one
        // test do not overwrite each other.
        const QString folder = QStringLiteral("Диск%1").arg(Seed);
        const burntest::Tree tree = burntest::WriteFixture(src, folder, Seed);
        const QString iso = out.File(folder + QStringLiteral(".iso"));
        QProcess mk;
        // -J adds Joliet names, which carry long and non-Latin file names that plain ISO 9660
        // names cannot.
        mk.start(QStringLiteral("xorriso"),
                 {"-as", "mkisofs", "-quiet", "-J", "-V", "COPYME", "-o", iso, src.File(folder)});
        mk.waitForFinished(-1);
        EXPECT_EQ(mk.exitCode(), 0) << mk.readAllStandardError().toStdString();
        EXPECT_TRUE(Drive.InsertImage(MediumKind::CdRom, iso));
        return tree;
    }

    // Joins the lines ffprobe prints into one, such as "codec_name=mp3 sample_rate=48000
    // channels=2". The exit code is not looked at: an unreadable file yields a text that fails the
    // caller's comparison.
    static QString Probe(const QString& Path)
    {
        QProcess p;
        p.start(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels",
                                            "-of", "default=noprint_wrappers=1", Path});
        p.waitForFinished(-1);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed().replace(QLatin1Char('\n'), QLatin1Char(' '));
    }
};

} // namespace

TEST_F(AudioRoad, TheMusicTasksAreOfferedAndTheirPagesStartWithTheirDefaults)
{
    AddDrive(QStringLiteral("writer0"), MediumKind::CdR);
    MakeWindow();
    for (QToolButton* b :
         {form->ButtonBurnMP3, form->ButtonBurnMusicFiles, form->ButtonRippingAudio, form->BtnDiscCopy})
        EXPECT_TRUE(b->isEnabled()) << b->text().toStdString();

    // Task 5 shows only its list; its popup offers nothing to remove or rename without a selection.
    ASSERT_TRUE(Open(&TMainForm::ButtonBurnMusicFiles));
    EXPECT_EQ(AudioPage().InnerIndex(), TFormSelectAudio::SheetSelectAudio);
    EXPECT_EQ(W().LabelCategoryHint1->text(), QStringLiteral("Добавьте музыку, для записи на диск"));
    // The signal is emitted by hand, so the menu updates its entries without being popped up on
    // screen.
    emit AudioPage().PageSelectAudio->ListPopup->aboutToShow();
    // The actions are looked up by object name, so these names have to match the ones the list
    // sheet gives them.
    for (const char* name : {"MIDel", "MIRename"})
        EXPECT_FALSE(
            AudioPage().PageSelectAudio->ListPopup->findChild<QAction*>(QString::fromLatin1(name))->isEnabled())
            << name;
    EXPECT_FALSE(AudioPage().NextPage()); // the wizard goes on from the list
    EXPECT_FALSE(AudioPage().BackPage()); // and Back leaves the page to the wizard
    shell_testing::SaveScreenshot(*form, QStringLiteral("audio-files-5"));
    W().ButtonCancel->click();
    // Cancel frees the wizard later, through the event loop. Opening the next task before that
    // would mix the two closings.
    ASSERT_TRUE(testing_support::WaitFor([&] { return !hosting->Wizard(); }));

    // Task 4 asks for the conversion first; untouched it is MP3, 256 kbit/s, 44100 Hz.
    ASSERT_TRUE(Open(&TMainForm::ButtonBurnMP3));
    TFormSelectAudio& page = AudioPage();
    EXPECT_EQ(page.InnerIndex(), TFormSelectAudio::SheetConvertParams);
    EXPECT_EQ(page.AudioExtCB->currentText(), QStringLiteral("MP3"));
    EXPECT_EQ(page.BitRateCB->currentText(), QStringLiteral("256 Кбит"));
    EXPECT_EQ(page.SampleRateCB->currentText(), QStringLiteral("44100 Гц"));
    shell_testing::SaveScreenshot(*form, QStringLiteral("audio-params-4"));
    Next();
    EXPECT_EQ(page.InnerIndex(), TFormSelectAudio::SheetSelectAudio);
    const TAudioSettings& s = W().Controller().AudioSettings;
    // Next has to carry the box texts into the controller's settings: MP3, 256 and 44100 arrive as
    // 0, 256 and 44100.
    EXPECT_EQ(std::tuple(int(s.AudioOutputFormat), s.AudioBitRate, s.AudioSampleRate), std::tuple(0, 256, 44100));
    EXPECT_EQ(W().LabelCategoryHint1->text(), QStringLiteral("Добавьте файлы и папки для записи"));
    // An empty list goes no further.
    Next();
    EXPECT_EQ(W().WizardPage(), 0);
    // Back returns to the parameters with the boxes as the controller holds them.
    page.BitRateCB->setCurrentIndex(0);
    W().ButtonBack->click();
    EXPECT_EQ(page.InnerIndex(), TFormSelectAudio::SheetConvertParams);
    // The entry at index 0 was picked on the list sheet, after the parameters had been stored, so
    // it must not survive the way back.
    EXPECT_EQ(page.BitRateCB->currentText(), QStringLiteral("256 Кбит"));
}

TEST_F(AudioRoad, AnMp3DiscConvertsTheSongsAndBurnsThem)
{
    if (const QString missing = imagetest::MissingTools({"bsdtar"}); !missing.isEmpty())
        GTEST_SKIP() << missing.toStdString();
    const auto drive = AddDrive(QStringLiteral("writer0"), MediumKind::CdR);
    // Two sources differ only in their extension and would both become "Песня.mp3", which forces a
    // rename. The third has six channels, so the conversion also has to mix down.
    const QStringList songs = {Song(QStringLiteral("Песня.flac")), Song(QStringLiteral("Песня.wav")),
                               Song(QStringLiteral("surround.wav"), 6)};
    MakeWindow();
    ASSERT_TRUE(Open(&TMainForm::ButtonBurnMP3));
    TFormSelectAudio& page = AudioPage();
    // Both values differ from the defaults of 256 and 44100, so a conversion that ignored the
    // sample rate box would show in the probe below.
    page.BitRateCB->setCurrentText(QStringLiteral("128 Кбит"));
    page.SampleRateCB->setCurrentText(QStringLiteral("48000 Гц"));
    Next();
    Drop(songs);
    EXPECT_EQ(page.PageSelectAudio->FileList.Count(), 3) << Messages().join(QStringLiteral(" | ")).toStdString();
    shell_testing::SaveScreenshot(*form, QStringLiteral("audio-files-4"));
    Next();
    // An assertion that ends the test, since waiting for a burn makes no sense if the wizard never
    // left the list.
    ASSERT_EQ(W().WizardPage(), 1) << Messages().join(QStringLiteral(" | ")).toStdString();
    NextAndWaitForFinish();
    // Exactly one success message; the other messages are printed to explain a failure.
    EXPECT_EQ(Messages().count(sSuccess), 1) << Messages().join(QStringLiteral(" | ")).toStdString();

    const burntest::Tree disc = burntest::ExtractWithBsdtar(Dump(drive), out.File(QStringLiteral("x")));
    // The order is by character code: Latin "s" comes before Cyrillic "П", and the space in "Песня
    // (2).mp3" before the dot in "Песня.mp3".
    QStringList names = disc.keys();
    names.sort();
    // Both songs named "Песня" reach the disc.
    EXPECT_EQ(names, QStringList({QStringLiteral("surround.mp3"), QStringLiteral("Песня (2).mp3"),
                                  QStringLiteral("Песня.mp3")}));
    // Each file must carry the chosen 48000 Hz and two channels, the surround source included.
    for (const QString& name : names)
        EXPECT_EQ(Probe(out.File(QStringLiteral("x/") + name)),
                  QStringLiteral("codec_name=mp3 sample_rate=48000 channels=2"))
            << name.toStdString();
}

TEST_F(AudioRoad, AnAudioCdIsRippedFromItsPageIntoTheChosenFolder)
{
    auto drive = AddDrive(QStringLiteral("reader"), MediumKind::None);
    const vdrive::AudioCdSpec spec = compilationtest::TestAudioCd();
    // The disc has to be in the drive before the task is opened, because the hosting gives the rip
    // task up when it finds none.
    ASSERT_TRUE(vdrive::InsertAudioCd(drive, spec));
    MakeWindow();
    ASSERT_TRUE(Open(&TMainForm::ButtonRippingAudio)) << Messages().join(QStringLiteral(" | ")).toStdString();
    TFormRipAudio& page = RipPage();
    // Ends the test on a wrong count, since the rows are accessed by index below.
    ASSERT_EQ(page.FilesLV->topLevelItemCount(), 4);
    // Covers both forms of a row name: with a text in front of the track number and without one.
    EXPECT_EQ(page.FilesLV->topLevelItem(0)->text(0), QStringLiteral("Звезда_Ночь - Track 01"));
    EXPECT_EQ(page.FilesLV->topLevelItem(1)->text(0), QStringLiteral("Track 02"));
    EXPECT_EQ(page.AudioExtCB->currentText(), QStringLiteral("MP3"));
    EXPECT_EQ(page.BitRateCB->currentText(), QStringLiteral("256 Кбит"));
    EXPECT_EQ(page.SampleRateCB->currentText(), QStringLiteral("44100 Гц"));
    shell_testing::SaveScreenshot(*form, QStringLiteral("audio-rip"));

    // Nothing ticked: the message, and the page stays.
    for (int i = 0; i < 4; ++i)
        page.FilesLV->topLevelItem(i)->setCheckState(0, Qt::Unchecked);
    Next();
    EXPECT_EQ(W().WizardPage(), 0);
    // Compares the whole message list, so this also shows that opening the task brought up no
    // message.
    EXPECT_EQ(Messages(), QStringList({sSelectAtLeastOneTrack}));

    // Rows count from zero: rows 1 and 2 are tracks 02 and 03, the two files expected in the
    // folder.
    page.FilesLV->topLevelItem(1)->setCheckState(0, Qt::Checked);
    page.FilesLV->topLevelItem(2)->setCheckState(0, Qt::Checked);
    // WAV keeps the samples uncompressed, which allows the byte comparison at the end of the test.
    page.AudioExtCB->setCurrentText(QStringLiteral("WAV"));
    Next();
    ASSERT_EQ(W().WizardPage(), 1);
    // The target is set in the wizard's state directly, without going through a folder dialog.
    W().State.SetRipSelectEdit(out.File(QStringLiteral("rip")));
    QDir().mkpath(out.File(QStringLiteral("rip")));
    shell_testing::SaveScreenshot(*form, QStringLiteral("audio-rip-folder"));
    Next();
    // The rip goes on after Next returns; page 3 is the finish page, reached when it is done.
    ASSERT_TRUE(testing_support::WaitFor([&] { return W().WizardPage() == 3; }))
        << Messages().join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(W().ButtonNext->text(), QStringLiteral("Готово"));
    shell_testing::SaveScreenshot(*form, QStringLiteral("audio-rip-finish"));

    QStringList files = QDir(out.File(QStringLiteral("rip"))).entryList(QDir::Files, QDir::Name);
    EXPECT_EQ(files, QStringList({QStringLiteral("Op. 2. Live - Track 03.wav"), QStringLiteral("Track 02.wav")}));
    // tracks[1] is track 02. An audio sector holds 2352 bytes and the track's last one is short by
    // 700, so the ripped file has that many zero bytes more than the source samples.
    QByteArray second = spec.tracks[1].pcm;
    second.append(QByteArray(700, '\0')); // the disc pads the odd track to its last sector
    // The first 44 bytes are the WAV header; the rest must equal the samples bit for bit.
    EXPECT_EQ(testing_support::ReadAll(out.File(QStringLiteral("rip/Track 02.wav"))).mid(44), second);
}

TEST_F(AudioRoad, TheCopyDialogOpensFromTheMainWindowAndCopiesADiscIntoAFile)
{
    auto reader = AddDrive(QStringLiteral("reader"), MediumKind::None);
    const burntest::Tree tree = InsertDataCd(reader, 3);
    MakeWindow();

    // The handler is queued before the click at the end, since the click does not return until the
    // dialog is closed. It plays the user and returns the dialog's result.
    modals.Add([&](QDialog& Dialog) {
        auto& f = dynamic_cast<TFormCloneData&>(Dialog);
        // Shown explicitly, because isVisible() is false for every child of a window that is not
        // on screen.
        f.show();
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Копирование дисков"));
        EXPECT_TRUE(f.CheckBoxIgnoreReadErr->isChecked());
        EXPECT_EQ(f.ComboBoxDataTo->itemText(f.ComboBoxDataTo->count() - 1),
                  QStringLiteral("Копировать диск в ISO-файл"));
        EXPECT_TRUE(f.SpeedCB->isVisible());
        shell_testing::SaveScreenshot(f, QStringLiteral("copy-select"));
        f.ComboBoxDataTo->setCurrentIndex(f.ComboBoxDataTo->count() - 1);
        // setCurrentIndex does not emit activated, which Qt keeps for choices made by the user, so
        // the signal is sent by hand.
        emit f.ComboBoxDataTo->activated(f.ComboBoxDataTo->currentIndex());
        EXPECT_FALSE(f.SpeedCB->isVisible());
        shell_testing::SaveScreenshot(f, QStringLiteral("copy-select-file"));
        // The answer is prepared first: the click on Next asks for the file name before it moves
        // on.
        prompt.AnswerFile(out.File(QStringLiteral("copy.iso")));
        {
            // The manual clock covers only the click; the waits below run after it has been
            // destroyed.
            testing_support::ManualClock settle; // the drive's moment to settle
            f.BtnNext->click();
        }
        EXPECT_EQ(f.PageControlEraseSteeps->currentWidget(), f.TabProcess);
        EXPECT_FALSE(f.BtnNext->isVisible());
        EXPECT_FALSE(f.ProgressWrite->isVisible()); // a copy into a file has no write row
        EXPECT_TRUE(f.TimerStartRec->isActive());
        shell_testing::SaveScreenshot(f, QStringLiteral("copy-progress"));
        EXPECT_TRUE(testing_support::WaitFor([&] { return bool(f.Data.CreateImage->Done); }));
        // The timer handlers are called directly instead of waiting for their intervals. The first
        // sees the finished image and arms TimerChangePage, the second turns to the result page.
        f.TimerStartRecTimer();
        EXPECT_TRUE(f.TimerChangePage->isActive());
        f.TimerChangePageTimer();
        EXPECT_EQ(f.PageControlEraseSteeps->currentWidget(), f.TabOK);
        EXPECT_EQ(f.BtnCancel->text(), QStringLiteral("Закрыть"));
        shell_testing::SaveScreenshot(f, QStringLiteral("copy-done"));
        f.BtnCancel->click();
        return f.result();
    });
    form->BtnDiscCopy->click();
    // A copy into a file needs no blank disc, so the insert prompt must not appear in this list.
    EXPECT_EQ(modals.shown, QStringList({QStringLiteral("FormCloneData")}));
    // The trees are compared, not the image bytes: what counts is that the copy holds the same
    // files.
    EXPECT_EQ(burntest::ExtractWithBsdtar(out.File(QStringLiteral("copy.iso")), out.File(QStringLiteral("b"))), tree);
}

TEST_F(AudioRoad, TheCopySpeedsAreReadAgainWhenTheListDropsDown)
{
    auto reader = AddDrive(QStringLiteral("reader"), MediumKind::None);
    auto writer = AddDrive(QStringLiteral("writer"), MediumKind::None);
    InsertDataCd(reader, 6);
    TFormCloneData f;
    f.show();
    // Entry 1 is the second drive added, the writer; the reader is entry 0.
    f.ComboBoxDataTo->setCurrentIndex(1);
    emit f.ComboBoxDataTo->activated(1);
    // The DVD base speed is 1385 KB/s, so 4x gives 4 x 1385 = 5540. A CD speed list has no such
    // entry.
    const QString dvd4x = QStringLiteral("4x (5,540 KB/s)");
    EXPECT_EQ(f.SpeedCB->findText(dvd4x), -1) << "no DVD in the writer yet";
    // A blank DVD goes in after the page opened; the list drops down.
    ASSERT_TRUE(writer.InsertBlank(MediumKind::DvdPlusR));
    // Opening the list is what makes the dialog read the speeds again; the disc change alone is
    // not relied on.
    f.SpeedCB->showPopup();
    EXPECT_EQ(f.SpeedCB->itemText(0), QStringLiteral("Max"));
    // findText gives -1 for a missing text and entry 0 is "Max", so at least 1 means the speed was
    // found behind it.
    EXPECT_GE(f.SpeedCB->findText(dvd4x), 1);
    shell_testing::SaveScreenshot(f, QStringLiteral("copy-speeds-dropped"));
    f.SpeedCB->hidePopup();
}

TEST_F(AudioRoad, ACopyWithinOneDriveAsksForTheBlankDiscWithTheInsertPrompt)
{
    auto drive = AddDrive(QStringLiteral("only"), MediumKind::None);
    const burntest::Tree tree = InsertDataCd(drive, 4);
    // Supplies the dialog that asks for the blank disc; the fixture's destructor removes it again.
    SetCloneInsertDiscPrompt(InsertDiscPromptOf<TFormInsertnNewDataDisk>());
    MakeWindow();

    modals.Add([&](QDialog& Dialog) {
        auto& f = dynamic_cast<TFormCloneData&>(Dialog);
        f.show();
        // One drive: it is the source and the target.
        EXPECT_EQ(f.DeviceCB->count(), 1);
        EXPECT_EQ(f.ComboBoxDataTo->currentIndex(), 0);
        // The progress page is on screen while the drive settles, before reading.
        QWidget* settling = nullptr;
        // Fires when the click below pumps messages while the drive settles, and notes which page
        // is on screen then. If nothing were pumped, settling would still be null at the check.
        QTimer::singleShot(0, &f, [&] {
            settling = f.PageControlEraseSteeps->currentWidget();
            shell_testing::SaveScreenshot(f, QStringLiteral("copy-settling"));
        });
        {
            testing_support::ManualClock settle;
            f.BtnNext->click();
        }
        EXPECT_EQ(settling, f.TabProcess);
        // Unlike the copy into a file, this one has a write stage and therefore shows its progress
        // row.
        EXPECT_TRUE(f.ProgressWrite->isVisible());
        EXPECT_TRUE(testing_support::WaitFor([&] { return bool(f.Data.CreateImage->Done); }));
        // The insert prompt opens inside this call, so the second handler has already run when it
        // returns.
        f.TimerStartRecTimer(); // the tray opens and the prompt asks for the disc
        EXPECT_TRUE(f.TimerWrite->isActive());
        // PostWriteMode stays 0 until the write is over, so the result page is not asked for too
        // early.
        EXPECT_TRUE(testing_support::WaitFor([&] { return f.Data.PostWriteMode != 0; }));
        f.TimerChangePageTimer();
        EXPECT_EQ(f.PageControlEraseSteeps->currentWidget(), f.TabOK) << f.LabelErrText->text().toStdString();
        return ModalResult::mrCancel;
    });
    // Added second because the prompt opens second, while the copy dialog's handler is still
    // running.
    modals.Add([&](QDialog& Dialog) {
        auto& prompt = dynamic_cast<TFormInsertnNewDataDisk&>(Dialog);
        prompt.show();
        EXPECT_EQ(prompt.LabelMSG->text(), QStringLiteral("Для продолжения записи вставьте диск в дисковод"));
        EXPECT_EQ(prompt.BtnOpen->text(), QStringLiteral("Продолжить"));
        shell_testing::SaveScreenshot(prompt, QStringLiteral("copy-insert-prompt"));
        // Behind the prompt the image row reads as full as its bar is.
        auto& copy = dynamic_cast<TFormCloneData&>(*prompt.parentWidget());
        EXPECT_EQ(copy.LabelP1->text(), QStringLiteral("100%"));
        EXPECT_EQ(copy.TempFilesProgress->value(), copy.TempFilesProgress->maximum());
        shell_testing::SaveScreenshot(copy, QStringLiteral("copy-behind-prompt"));
        // The user swaps the disc in the open tray; nobody pushes the tray in.
        EXPECT_TRUE(drive.InsertBlank(MediumKind::CdR));
        // 1 is QDialog::Accepted: the user pressed the button to go on.
        return 1;
    });
    form->BtnDiscCopy->click();
    // Two dialogs in this order: the copy asked for the blank disc once and did not ask again.
    EXPECT_EQ(modals.shown, QStringList({QStringLiteral("FormCloneData"), QStringLiteral("FormInsertnNewDataDisk")}));
    // Reads back what the drive now holds, the burned blank, and compares it with the tree of the
    // source disc.
    EXPECT_EQ(burntest::ExtractWithBsdtar(Dump(drive), out.File(QStringLiteral("b"))), tree);
}
