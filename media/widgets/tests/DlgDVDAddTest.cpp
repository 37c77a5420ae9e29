/*
 * Drives the rip page without the wizard around it: a recording object receives what the page
 * reports, and a real ripper reads the test DVD. RipPage opens the disc, docks the page and lists
 * the titles; tests then tick rows by ListMouseDown, move with NextPage and BackPage, and start
 * the run with StartEncoding. A run works through the event loop, so tests wait for the recorder's
 * count of ends before they look at the result. The files made are then measured from outside with
 * ffprobe and ffmpeg, while other tests feed the page progress reports or titles made up in
 * memory.
 */
#include "media/widgets/DlgDVDAdd.h"
#include "av/FFDecoder.h"
#include "compilation/PreInterfaceUnit.h"
#include "compilation/TreeFileCDManagerUnit.h"
#include "media/qx_DvdRipping.h"
#include "media/qx_Player.h"
#include "media/widgets/FrameEditQuality.h"
#include "media/widgets/FramePresets.h"
#include "media/widgets/PosBar.h"
#include "media/widgets/tests/RipFixture.h"
#include "media/widgets/tests/WidgetTestSupport.h"
#include "shell/ImageButton.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Records what the page asks of the wizard.
struct FakeWizard : IDVDRipWizard {
    QString folder;
    QString current, count;
    // -1 until the first report, so that a reported 0 can be told from no report.
    int gauge = -1;
    int previews = 0;
    // A count and not a flag, so that a run reported as ended twice is noticed.
    int ends = 0;
    bool succeeded = false;
    QString failure;

    QString RipFolder() const override { return folder; }
    void SetSteps(const QString& Current, const QString& Count) override
    {
        current = Current;
        count = Count;
    }
    void SetTempFilesProgress(int Percent) override { gauge = Percent; }
    // Only frames that hold a picture are counted; a null image adds 0.
    void ShowEncoderPreview(const QImage& Frame) override { previews += !Frame.isNull(); }
    void ShowRunEnd(bool Succeeded, const QString& Failure) override
    {
        ++ends;
        succeeded = Succeeded;
        failure = Failure;
    }
    QString Steps() const { return current + u'/' + count; }
};

// The page on the test DVD, docked for mode 12 with a recording wizard.
struct RipPage {
    // The page receives plain pointers to the wizard, the ripper and the controller. They are
    // declared before it, and the destructor drops the page first, so they outlive it even when a
    // conversion is still running.
    widget_test::Places places;
    testing_support::ScriptedPrompt prompt;
    testing_support::TempFolder out;
    TDVDRipper ripper;
    FakeWizard wizard;
    TCompilationController controller;
    std::unique_ptr<TFormDVDAdd> page;

    // List is false for tests that feed the page progress by hand and need no titles in it.
    explicit RipPage(bool List = true)
    {
        TFFPlayer::SetUseAudioDevice(false);
        wizard.folder = out.Path();
        // OpenDVDFolder returns the reason for a failure, so an empty text means the disc was
        // opened.
        EXPECT_TRUE(ripper.OpenDVDFolder(rip_fixture::RipDvd()).isEmpty());
        page = std::make_unique<TFormDVDAdd>(&wizard, &ripper);
        // The application data and the controller are handed over before SetDockMode, because
        // docking prepares the controller for the task; the titles are listed last.
        page->SetAppData(places.AppData.get());
        page->SetController(&controller);
        page->resize(901, 527);
        page->show();
        page->SetDockMode(12);
        if (List)
            page->ShowDVDTitles();
    }
    ~RipPage() { page.reset(); }

    QStringList Rows(QListWidget* List) const
    {
        QStringList rows;
        for (int i = 0; i < List->count(); ++i)
            rows << List->item(i)->text();
        return rows;
    }
    // Chooses a device of the catalogue's telephones and goes to the quality step.
    void ChoosePhone(const QString& Group, const QString& Device)
    {
        // Starts on the titles sheet with something already ticked; otherwise NextPage stays
        // there. The device sheet is reached through the format button, and the second NextPage
        // takes the chosen device on to the quality sheet.
        page->NextPage();
        page->FormatButtonClick(page->ButtonVideoDevices);
        TFramePagePresets* chooser = page->FramePresets();
        ASSERT_NE(chooser, nullptr);
        // FindGroup counts one lower than SelectGroup and GetGroup, hence the added one.
        int g = chooser->DatabasePresets->FindGroup(1, Group) + 1;
        chooser->SelectGroup(g);
        int d = chooser->DatabasePresets->GetGroup(1, g)->FindDevice(Device);
        ASSERT_GE(d, 0);
        chooser->SelectDevice(d);
        page->NextPage();
        ASSERT_EQ(page->PageControlSteps->currentWidget(), page->PageQuality);
    }
    // Starts converting the whole film to a phone; returns once it runs.
    void StartFilm()
    {
        page->ListMouseDown(page->ListBoxTitles, 0, 5);
        ChoosePhone(QStringLiteral("Другие телефоны"), QStringLiteral("Телефон (3GP)"));
        page->StartEncoding();
        // The wait also stops on an ended run, so a film that finished or failed too soon is
        // reported by the next assertion and not by a timeout.
        ASSERT_TRUE(testing_support::WaitFor([this] { return wizard.gauge > 0 || wizard.ends > 0; }));
        ASSERT_EQ(wizard.ends, 0) << "the film converted before it could be stopped";
    }
    bool Convert()
    {
        // True means only that the run ended, in success or failure; callers look at
        // wizard.succeeded themselves. The count of ends must be 0 beforehand, or the wait returns
        // at once.
        page->StartEncoding();
        return testing_support::WaitFor([this] { return wizard.ends > 0; });
    }
    QString Output(const QString& Name) const { return out.File(Name); }
};

// Gives the values of one stream as bare comma-separated text, without section names. Their order
// is ffprobe's own and not that of the request, so expected strings such as "h263,176,144,15/1"
// follow its output.
QString Probe(const QString& File, const QString& Stream, const QString& Entry)
{
    QString text;
    media_fixtures::Run(QStringLiteral("ffprobe"),
                        {"-v", "error", "-select_streams", Stream, "-show_entries", Entry, "-of", "csv=p=0", File},
                        &text);
    return text.trimmed();
}

// ffmpeg writes the volumedetect result to its error output, so both channels are merged before
// the search. When no such line is found the result is 0, which is loud and so fails a test that
// expects silence.
double MaxVolume(const QString& File)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-i", File, "-af", "volumedetect", "-f", "null", "-"});
    p.waitForFinished(300000);
    QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("max_volume: (-?[0-9.]+) dB")).match(QString::fromUtf8(p.readAll()));
    return m.hasMatch() ? m.captured(1).toDouble() : 0;
}

} // namespace

TEST(DvdRipPage, ListsFilmsEpisodesAndBonusesWithRussianChosen)
{
    RipPage r;
    // Docked for its task, the page hands the controller no file list and
    // a fresh compilation that takes any file.
    EXPECT_EQ(r.controller.ProjectType, 12);
    EXPECT_EQ(r.controller.FileListView, nullptr);
    EXPECT_FALSE(r.controller.Controls.PathBox);
    ASSERT_NE(r.controller.CompilationTree, nullptr);
    EXPECT_EQ(r.controller.CompilationTree->ElementAddMode, eamAll);
    // A row's text begins with four characters of key: two for the title and two for the chapter,
    // with -1 for a whole title. "00-1" is title 0 as a whole, "0102" is title 1, chapter 2 (the
    // third episode), and "!!!!" marks a heading.
    EXPECT_EQ(r.Rows(r.page->ListBoxTitles), QStringList{QStringLiteral("00-1Фильм 1")});
    EXPECT_EQ(r.Rows(r.page->ListBoxBonus),
              (QStringList{QStringLiteral("01-1Бонус-видео 1"), QStringLiteral("02-1Бонус-видео 2")}));
    // The one-chapter bonus has no episodes.
    EXPECT_EQ(
        r.Rows(r.page->ListBoxChapters),
        (QStringList{QStringLiteral("!!!!Фильм 1"), QStringLiteral("0000Эпизод 01"), QStringLiteral("0001Эпизод 02"),
                     QStringLiteral("!!!!Бонус-видео 1"), QStringLiteral("0100Эпизод 01"),
                     QStringLiteral("0101Эпизод 02"), QStringLiteral("0102Эпизод 03")}));
    EXPECT_EQ(r.page->PageControl->tabText(0), QStringLiteral("Фильмы"));
    EXPECT_EQ(r.page->PageControl->tabText(1), QStringLiteral("Эпизоды"));
    EXPECT_EQ(r.page->PageControl->tabText(2), QStringLiteral("Бонусы"));
    for (int t = 0; t < 3; ++t)
        EXPECT_TRUE(r.page->PageControl->isTabVisible(t));
    // Nothing chosen at the start, even the film.
    for (const TDVDItem& item : r.ripper.DVDItems())
        EXPECT_FALSE(item.Enabled);
    // The films tab with its first row in the preview.
    EXPECT_EQ(r.page->ActiveList(), r.page->ListBoxTitles);
    // The film is title 0, shown whole, hence chapter -1.
    EXPECT_EQ(r.page->LastDVDParams, r.ripper.GetDVDParams(0, -1));
    EXPECT_TRUE(r.page->PlayButton->isEnabled());
    // Russian is chosen for every title.
    ASSERT_EQ(r.page->ArrLangDVD.size(), 2u);
    // Checked before the value is used as an index: it must point at an entry of ArrLangDVD.
    ASSERT_GE(r.page->LagnDVDIdx, 0);
    EXPECT_EQ(r.page->ArrLangDVD[size_t(r.page->LagnDVDIdx)].LangISO, QStringLiteral("ru"));
    for (const TDVDItem& item : r.ripper.DVDItems())
        EXPECT_EQ(item.Param.AudioID, r.page->ArrLangDVD[size_t(r.page->LagnDVDIdx)].ID);
    EXPECT_EQ(r.page->ButtonLangDVD->text(), QStringLiteral("Язык DVD: Русский (Стерео)"));
    // Thumbnails arrive in the rows while the page shows.
    ASSERT_TRUE(testing_support::WaitFor([&] { return r.ripper.GetPreview(1, 2) != &r.ripper.BlankChapter(); }));
    // Until a thumbnail is made, GetPreview hands out one shared blank picture, so comparing
    // addresses tells whether a real one has arrived. By the time the bonus's third episode has
    // its picture, the film must have one too.
    EXPECT_NE(r.ripper.GetPreview(0, -1), &r.ripper.BlankTitle());
}

TEST(DvdRipPage, DiscOfShortTitlesOpensOnItsBonusTab)
{
    widget_test::Places places;
    testing_support::ScriptedPrompt prompt;
    TDVDRipper ripper;
    ASSERT_TRUE(ripper.OpenDVDFolder(rip_fixture::RipDvd()).isEmpty());
    // Ten minutes make no film: only titles longer than that do.
    TDVDItems items = ripper.DVDItems();
    // 600 seconds is the limit itself, and a title must be longer to count as a film. Capping the
    // film at 600 therefore turns it into a bonus, while shorter titles keep their length.
    for (TDVDItem& item : items)
        item.Title.Length = std::min(item.Title.Length, 600.0);
    ripper.SetDVDItems(items);
    TCompilationController controller;
    // The page is built without a wizard here, so docking and listing have to work with a null
    // one.
    TFormDVDAdd page(nullptr, &ripper);
    page.SetController(&controller);
    page.resize(901, 527);
    page.show();
    page.SetDockMode(12);
    page.ShowDVDTitles();
    EXPECT_EQ(page.ListBoxTitles->count(), 0);
    EXPECT_FALSE(page.PageControl->isTabVisible(0));
    EXPECT_TRUE(page.PageControl->isTabVisible(1));
    EXPECT_TRUE(page.PageControl->isTabVisible(2));
    EXPECT_EQ(page.ActiveList(), page.ListBoxBonus);
    EXPECT_EQ(page.ListBoxBonus->currentRow(), 0);
    // The former film keeps its place as title 0 but is now numbered among the bonuses, so its key
    // "00-1" goes with the first bonus's caption.
    EXPECT_EQ(page.ListBoxBonus->item(0)->text(), QStringLiteral("00-1Бонус-видео 1"));
    EXPECT_EQ(page.LastDVDParams, ripper.GetDVDParams(0, -1)) << "the first bonus is in the preview";
    EXPECT_TRUE(page.PlayButton->isEnabled());
    EXPECT_TRUE(prompt.asked.empty());
}

TEST(DvdRipPage, CheckColumnChoosesTitlesAndEpisodes)
{
    // The check column spans x up to 24: a press at 24 ticks the row, one at 25 does not. In the
    // episodes list row 0 is the film's heading, rows 1 and 2 its episodes, row 3 the bonus's
    // heading and row 4 that bonus's first episode.
    RipPage r;
    QListWidget* chapters = r.page->ListBoxChapters;
    r.page->ListMouseDown(r.page->ListBoxTitles, 0, 10);
    r.page->ListMouseDown(chapters, 2, 24);
    r.page->ListMouseDown(chapters, 4, 25); // beside the column: nothing
    r.page->ListMouseDown(chapters, 0, 5);  // a group row: nothing
    EXPECT_TRUE(r.ripper.DVDItems()[0].Enabled);
    // Row 2 is the film's second episode, so the flag at index 1 is set. The film itself, ticked
    // in the other list, is held separately in Enabled and does not tick its episodes.
    EXPECT_EQ(r.ripper.DVDItems()[0].EncodingChapters, (QVector<bool>{false, true}));
    EXPECT_EQ(r.ripper.DVDItems()[1].EncodingChapters, (QVector<bool>{false, false, false}));
    EXPECT_TRUE(r.page->RowChosen(QStringLiteral("0001Эпизод 02")));
    // A second press in the column clears the tick again.
    r.page->ListMouseDown(chapters, 2, 3);
    EXPECT_FALSE(r.ripper.DVDItems()[0].EncodingChapters[1]);
}

TEST(DvdRipPage, LanguageRussianElseEnglishElseFirst)
{
    // Russian wins wherever it stands in the list, English is next, and otherwise the first stream
    // is taken. The last case shows that three-letter codes in capitals are recognised too, and
    // that the code is kept as the disc spells it.
    struct Case {
        QList<QByteArray> codes;
        QString chosen;
    } cases[] = {
        {{"en", "ru"}, QStringLiteral("ru")},
        {{"en", "fr"}, QStringLiteral("en")},
        {{"de", "fr"}, QStringLiteral("de")},
        {{"RUS", "ENG"}, QStringLiteral("RUS")},
    };
    widget_test::Places places;
    testing_support::ScriptedPrompt prompt;
    for (const Case& c : cases) {
        TDVDRipper ripper;
        TDVDItems items(2);
        // Both titles get the same languages, with stream numbers from 0x80 upwards: for "en",
        // "ru" the Russian stream is 0x81.
        for (int t = 0; t < 2; ++t) {
            items[t].Title.AudioCount = int(c.codes.size());
            for (int a = 0; a < c.codes.size(); ++a) {
                items[t].Title.Audios[a].ID = quint32(0x80 + a);
                items[t].Title.Audios[a].LangCode = c.codes[a];
                items[t].Title.Audios[a].Channels = a == 0 ? 6 : 2;
            }
            items[t].Param.AudioID = 0x80;
        }
        // The second title lacks the first language.
        items[1].Title.Audios[0].ID = 0x82;
        // With its first stream renumbered to 0x82, the second title has no 0x80. A choice of 0x80
        // can thus be applied only to the first title, while 0x81 exists in both.
        ripper.SetDVDItems(items);
        TFormDVDAdd page(nullptr, &ripper);
        page.FillLanguageMenu();
        ASSERT_GE(page.LagnDVDIdx, 0);
        const TRecLangDVD& lang = page.ArrLangDVD[size_t(page.LagnDVDIdx)];
        EXPECT_EQ(lang.LangISO, c.chosen) << c.chosen.toStdString();
        // The difference of the two addresses is the title's index. Titles without the chosen
        // stream are passed over, since the choice cannot be made for them.
        for (const TDVDItem& item : ripper.DVDItems()) {
            if (page.FindAudioInTitle(&item - ripper.DVDItems().data(), lang.ID) >= 0) {
                EXPECT_EQ(item.Param.AudioID, lang.ID) << c.chosen.toStdString();
            }
        }
    }
    // Six channels are named as 5.1 sound, while a single channel adds nothing to the language's
    // name.
    EXPECT_EQ(TFormDVDAdd::LanguageCaption({0x80, 6, "en", "Английский"}), QStringLiteral("Английский (Звук 5.1)"));
    EXPECT_EQ(TFormDVDAdd::LanguageCaption({0x80, 1, "en", "Английский"}), QStringLiteral("Английский"));
}

TEST(DvdRipPage, ChoosingALanguageHoldsForTheDiscAndReopensThePreview)
{
    RipPage r;
    // The disc has two languages, so when English is at index 0 or 1 the other one is at 1 -
    // english.
    const int english = r.page->ArrLangDVD[0].LangISO == QLatin1String("en") ? 0 : 1;
    const QString before = r.page->LastDVDParams;
    r.page->PopupMenuLangClick(english);
    for (const TDVDItem& item : r.ripper.DVDItems())
        EXPECT_EQ(item.Param.AudioID, r.page->ArrLangDVD[size_t(english)].ID);
    // The stream number is part of the parameters the preview is opened with, so a changed string
    // shows that the preview was opened anew with the chosen language.
    EXPECT_NE(r.page->LastDVDParams, before);
    EXPECT_TRUE(
        r.page->LastDVDParams.contains(QStringLiteral("AudioID=%1").arg(r.page->ArrLangDVD[size_t(english)].ID)));
    EXPECT_TRUE(r.page->PopupMenuLanguage->actions()[english]->isChecked());
    EXPECT_FALSE(r.page->PopupMenuLanguage->actions()[1 - english]->isChecked());
}

// NextPage and BackPage return true when the page dealt with the press itself, even if it stayed
// where it was. False hands the press to the wizard: forward from the quality sheet to its folder
// page, or back from the titles and out of the task.
TEST(DvdRipPage, StepsOnEveryPath)
{
    RipPage r;
    r.page->UpdateStepsOnWizard();
    EXPECT_EQ(r.wizard.Steps(), QStringLiteral("1/6"));
    // Nothing chosen: the page stays.
    EXPECT_TRUE(r.page->NextPage());
    EXPECT_EQ(r.page->PageControlSteps->currentWidget(), r.page->PageSelectDVD);
    ASSERT_EQ(r.prompt.asked.size(), 1u);
    EXPECT_EQ(r.prompt.asked[0].text,
              QStringLiteral("Чтобы продолжить, нужно выделить хотя бы один фильм или эпизод."));
    r.page->ListMouseDown(r.page->ListBoxBonus, 1, 5);
    EXPECT_TRUE(r.page->NextPage());
    EXPECT_EQ(r.wizard.Steps(), QStringLiteral("2/6"));
    r.page->FormatButtonClick(r.page->ButtonVideoDevices);
    // The device sheet is an additional step, so the total goes from 6 to 7, and returning to the
    // formats brings it back to 6.
    EXPECT_EQ(r.wizard.Steps(), QStringLiteral("3/7"));
    EXPECT_TRUE(r.page->NextPage());
    EXPECT_EQ(r.wizard.Steps(), QStringLiteral("4/7"));
    EXPECT_FALSE(r.page->NextPage()); // the wizard's folder page comes next
    EXPECT_TRUE(r.page->BackPage());
    EXPECT_EQ(r.wizard.Steps(), QStringLiteral("3/7"));
    EXPECT_TRUE(r.page->BackPage());
    EXPECT_EQ(r.wizard.Steps(), QStringLiteral("2/6"));
    // AVI and HD have no device sheet: the button leads straight to the quality sheet as step 3 of
    // 6, and one step back is the format sheet again.
    for (QCommandLinkButton* b : {r.page->ButtonAVIVideo, r.page->ButtonHDVideo}) {
        r.page->FormatButtonClick(b);
        EXPECT_EQ(r.wizard.Steps(), QStringLiteral("3/6"));
        EXPECT_EQ(r.page->PageControlSteps->currentWidget(), r.page->PageQuality);
        EXPECT_EQ(r.page->BackPage_Int(), 7);
        EXPECT_EQ(r.page->PageControlSteps->currentWidget(), r.page->PageSelectFormat);
        r.page->UpdateStepsOnWizard();
    }
    EXPECT_TRUE(r.page->BackPage());
    EXPECT_EQ(r.wizard.Steps(), QStringLiteral("1/6"));
    EXPECT_FALSE(r.page->BackPage());
}

TEST(DvdRipPage, AverageProgressAndTheRunsEnd)
{
    // The mean of all jobs in whole per cent: 100, 50 and 0 give 150 / 3 = 50, and 33, 33 and 34
    // give 100 / 3, shown as 33. No jobs at all give 0 and must not lead to a division by zero.
    struct Case {
        std::vector<int> parts;
        int percent;
    } cases[] = {{{100, 50, 0}, 50}, {{100}, 100}, {{}, 0}, {{33, 33, 34}, 33}};
    for (const Case& c : cases)
        EXPECT_EQ(TFormDVDAdd::AverageProgress(c.parts), c.percent);

    RipPage r(false);
    // Set by hand in place of a started run: three jobs, each with its own slot, addressed by the
    // first argument of EncodeOnProgress.
    r.page->ProgressArray = {0, 0, 0};
    r.page->EncodeOnProgress(1, TTaskInfo{psFinish, 0, 100, {}});
    r.page->EncodeOnProgress(2, TTaskInfo{psProgress, 0, 49.6, {}});
    // Jobs at 0, 100 and 49.6 average just under 50, and the gauge shows 50. The finish of one job
    // does not end the run; only psFinishAll does, and it also fills the gauge although job 0
    // never reported any progress.
    EXPECT_EQ(r.wizard.gauge, 50);
    EXPECT_EQ(r.wizard.ends, 0);
    r.page->EncodeOnProgress(0, TTaskInfo{psFinishAll, 0, 100, {}});
    EXPECT_EQ(r.wizard.ends, 1);
    EXPECT_TRUE(r.wizard.succeeded);
    EXPECT_EQ(r.wizard.gauge, 100);
}

TEST(DvdRipPage, TenPerCentForwardAndBackStopAtTheEnds)
{
    RipPage r;
    r.page->PageControl->setCurrentWidget(r.page->ListBoxBonus);
    r.page->ListBoxBonus->setCurrentRow(0);
    r.page->ListClick(r.page->ListBoxBonus);
    const qint64 duration = r.page->Player->Duration();
    // Times are in microseconds, so the bonus must be longer than 7 seconds. A tenth of its 8
    // seconds is 0.8 s, more than the distances to either end used below.
    ASSERT_GT(duration, 7000000);
    EXPECT_EQ(r.page->ProgressBar->Max(), duration);
    // 0.3 s before the end, a step of 0.8 s would pass it. The player and the bar are moved
    // together, as they share one scale. The position reached has to be within the last 0.2 s.
    r.page->Player->Seek(duration - 300000, true);
    r.page->ProgressBar->SetPosition(duration - 300000);
    r.page->NextButtonClick();
    ASSERT_TRUE(testing_support::WaitFor([&] { return r.page->Player->Time() >= duration - 200000; }));
    // Half a second in, a tenth back (0.8 s) would pass the start: the title's
    // first picture shows, however late in the title it starts.
    r.page->Player->Seek(500000, true);
    r.page->ProgressBar->SetPosition(500000);
    r.page->BackButtonClick();
    // A second decoder opens the same title and reads up to its first picture, which gives the
    // time the player must show. A picture stamped before zero counts as 0.
    TFFDecoder first;
    ASSERT_TRUE(first.LoadFile(r.page->LastDVDParams));
    ASSERT_TRUE(first.SelectStreams(first.FirstVideoStreamNo(), -1));
    av::FramePtr frame = av::MakeFrame();
    while (first.DecodeNext(frame.get()) != TFFDecoder::fkVideo) {
    }
    EXPECT_EQ(r.page->Player->Time(), std::max<qint64>(first.FrameTimeUs(frame.get(), TFFDecoder::fkVideo), 0));
}

TEST(DvdRipPage, QualityStepCountsAChapterWithItsOwnLength)
{
    RipPage r;
    r.page->ListMouseDown(r.page->ListBoxChapters, 2, 5); // the film's episode 2
    r.ChoosePhone(QStringLiteral("Другие телефоны"), QStringLiteral("Телефон (3GP)"));
    const TDVDTitle& film = r.ripper.DVDItems()[0].Title;
    // Chapter lengths are in seconds and the quality sheet works in milliseconds, so the length is
    // multiplied by 1000 and rounded. Under 10000 means it is the episode's length and not the
    // film's.
    EXPECT_EQ(r.page->FrameQuality()->Duration(), qint64(std::nearbyint(film.ChapterLengths[1] * 1000)));
    EXPECT_LT(r.page->FrameQuality()->Duration(), 10000);
    // The stored picture is 352x288 but is meant to be shown 4:3. The width is kept and the height
    // follows: 352 * 3 / 4 = 264.
    EXPECT_EQ(TFormDVDAdd::SourceSize(r.ripper.DVDItems()[0]), (TPoint{352, 264}));
}

// A whole title and one of its own episodes, both chosen: two files. The 8-s
// bonus shows it as well as the film would, at a seventieth of the work.
TEST(DvdRipPage, TitleAndItsEpisodeBecomeTwoPhoneFilesInRussian)
{
    RipPage r;
    r.page->ListMouseDown(r.page->ListBoxBonus, 0, 5);
    // Rows 0 to 2 are the film's heading and its two episodes, row 3 is the bonus's heading, so
    // row 5 is the bonus's second episode.
    r.page->ListMouseDown(r.page->ListBoxChapters, 5, 5); // the bonus's episode 2
    r.ChoosePhone(QStringLiteral("Другие телефоны"), QStringLiteral("Телефон (3GP)"));
    ASSERT_TRUE(r.Convert());
    EXPECT_TRUE(r.wizard.succeeded) << r.wizard.failure.toStdString();
    EXPECT_EQ(r.wizard.gauge, 100);
    EXPECT_GT(r.wizard.previews, 0) << "the progress page shows the pictures being converted";
    EXPECT_TRUE(r.prompt.asked.empty());
    QStringList files = QDir(r.out.Path()).entryList(QDir::Files);
    // Sorted by character codes, whatever order the folder gives: after "Бонус-видео 1" the space
    // of the episode's name comes before the dot of the title's.
    files.sort();
    EXPECT_EQ(files,
              (QStringList{QStringLiteral("Бонус-видео 1 - Эпизод 2.3gp"), QStringLiteral("Бонус-видео 1.3gp")}));
    const TDVDTitle& bonus = r.ripper.DVDItems()[1].Title;
    struct Want {
        QString file;
        double seconds;
    } wants[] = {{QStringLiteral("Бонус-видео 1.3gp"), bonus.Length},
                 {QStringLiteral("Бонус-видео 1 - Эпизод 2.3gp"), bonus.ChapterLengths[1]}};
    for (const Want& w : wants) {
        const QString f = r.Output(w.file);
        // The telephone's fixed format: H.263 at 176x144 with 15 frames a second, and AMR sound at
        // 8000 Hz.
        EXPECT_EQ(Probe(f, "v:0", "stream=codec_name,width,height,r_frame_rate"), QStringLiteral("h263,176,144,15/1"));
        EXPECT_EQ(Probe(f, "a:0", "stream=codec_name,sample_rate"), QStringLiteral("amr_nb,8000"));
        // Within an output frame of the IFO's time, which counts up to two
        // source frames of the joined clips' gaps more than their pictures.
        EXPECT_NEAR(Probe(f, "v:0", "stream=duration").toDouble(), w.seconds, 1.0 / 15 + 2.0 / 25)
            << w.file.toStdString();
        EXPECT_LT(MaxVolume(f), -50) << "the Russian stream is the silent one";
    }
}

TEST(DvdRipPage, AviAndHdPathsConvert)
{
    RipPage r;
    r.page->ListMouseDown(r.page->ListBoxBonus, 1, 5); // the 2-s bonus
    r.page->NextPage();
    struct Case {
        QCommandLinkButton* format;
        int button;
        QString codec;
        QString size;
        QString ext;
    } cases[] = {
        {r.page->ButtonAVIVideo, 0, QStringLiteral("mpeg4"), QStringLiteral("720,400"), QStringLiteral("avi")},
        {r.page->ButtonAVIVideo, 1, QStringLiteral("mpeg4"), QStringLiteral("720,400"), QStringLiteral("avi")},
        {r.page->ButtonAVIVideo, 2, QStringLiteral("h264"), QStringLiteral("720,400"), QStringLiteral("avi")},
        {r.page->ButtonHDVideo, 0, QStringLiteral("h264"), QStringLiteral("1280,720"), QStringLiteral("mp4")},
        {r.page->ButtonHDVideo, 1, QStringLiteral("h264"), QStringLiteral("1920,1080"), QStringLiteral("mp4")},
    };
    for (const Case& c : cases) {
        // From the second pass on, this leaves the quality sheet of the case before, so that the
        // next format button is pressed from the format sheet.
        r.page->BackPage_Int();
        r.page->FormatButtonClick(c.format);
        TFrameQuality* q = r.page->FrameQuality();
        ASSERT_NE(q, nullptr);
        EXPECT_TRUE(q->updatesEnabled()) << "the page's freeze is released for its frames too";
        if (c.format == r.page->ButtonAVIVideo) {
            // AVI uses the first three of the six codec buttons, and the rest must be hidden. For
            // HD the second button carries the 1080p caption.
            EXPECT_EQ(q->VisibleButtons(), 3);
            for (int i = 3; i < 6; ++i)
                EXPECT_TRUE(q->ButtonCodec[size_t(i)]->isHidden());
        } else {
            EXPECT_EQ(q->ButtonCodec[1]->text(), QStringLiteral("Full HD 1080p"));
        }
        q->ButtonCodec[size_t(c.button)]->click();
        // Several cases write a file of the same name, so the folder is emptied; otherwise a file
        // left by the case before could pass for this one's. The count of ends is reset as well,
        // because Convert waits for it to rise above 0.
        QDir(r.out.Path()).removeRecursively();
        QDir().mkpath(r.out.Path());
        r.wizard.ends = 0;
        ASSERT_TRUE(r.Convert());
        EXPECT_TRUE(r.wizard.succeeded) << r.wizard.failure.toStdString();
        const QString f = r.Output(QStringLiteral("Бонус-видео 2.") + c.ext);
        ASSERT_TRUE(QFileInfo::exists(f)) << f.toStdString();
        EXPECT_EQ(Probe(f, "v:0", "stream=codec_name,width,height"), c.codec + u',' + c.size) << c.button;
        // The disc's 4:3 picture (352x288 stored) is shown 4:3 in the
        // device's frame of square pixels.
        const media_fixtures::Picture p = media_fixtures::MeasurePicture(f);
        EXPECT_EQ(p.sar.toStdString(), "1:1") << c.button;
        // The shown shape is divided by 4:3, so 1.0 is exact; 3 per cent leaves room for measuring
        // the picture's edges inside the black borders.
        EXPECT_NEAR(p.Shown() / (4.0 / 3), 1.0, 0.03) << c.button << ": " << p.pictureWidth << "x" << p.pictureHeight;
    }
}

TEST(DvdRipPage, KilledEncoderShowsTheFailureKeepsWhatWasDoneAndLeavesNoHalfFile)
{
    RipPage r;
    // The 2-s bonus is done first; the film's long first episode is cut short.
    r.page->ListMouseDown(r.page->ListBoxBonus, 1, 5);
    // Row 0 is the film's heading, so row 1 is its first episode. It becomes the second job and
    // has slot 1 in ProgressArray, after the bonus in slot 0.
    r.page->ListMouseDown(r.page->ListBoxChapters, 1, 5);
    r.ChoosePhone(QStringLiteral("Другие телефоны"), QStringLiteral("Телефон (3GP)"));
    r.page->StartEncoding();
    ASSERT_EQ(r.page->ProgressArray.size(), 2u);
    // The moment to strike is when the bonus is done, the episode has begun and an encoder process
    // exists. A handle of 0 passed to kill would signal the test's own process group. An ended run
    // also stops the wait, and the next assertion reports it.
    ASSERT_TRUE(testing_support::WaitFor([&] {
        TEncoder* e = r.page->EncodeManager->EncoderExe1();
        return (r.page->ProgressArray[0] == 100 && r.page->ProgressArray[1] > 0 && e->EncoderHandle() != 0) ||
               r.wizard.ends > 0;
    }));
    ASSERT_EQ(r.wizard.ends, 0) << "the episode converted before it could be stopped";
    ::kill(pid_t(r.page->EncodeManager->EncoderExe1()->EncoderHandle()), SIGKILL);
    ASSERT_TRUE(testing_support::WaitFor([&] { return r.wizard.ends > 0; }));
    EXPECT_FALSE(r.wizard.succeeded);
    // The reason given to the wizard may hold more than the cause, so it is only searched for it,
    // while the error box must show the cause alone.
    EXPECT_TRUE(r.wizard.failure.contains(QStringLiteral("Процесс кодирования видео завершился с ошибкой.")))
        << r.wizard.failure.toStdString();
    ASSERT_EQ(r.prompt.asked.size(), 1u);
    EXPECT_EQ(r.prompt.asked[0].text.toStdString(), "Процесс кодирования видео завершился с ошибкой.");
    EXPECT_EQ(r.prompt.asked[0].flags & 0xF0, unsigned(MessageBoxFlags::MB_ICONERROR));
    EXPECT_EQ(r.page->FilesMade(), 1) << "the folder holds the bonus made before the failure";
    EXPECT_EQ(QDir(r.out.Path()).entryList(QDir::Files), QStringList{QStringLiteral("Бонус-видео 2.3gp")});
    // The run stays ended: a late report changes nothing.
    r.page->EncodeOnProgress(0, TTaskInfo{psFinishAll, 0, 100, {}});
    // The failure has already been reported as the end. If a late psFinishAll were accepted, the
    // wizard would be told of a success after it.
    EXPECT_EQ(r.wizard.ends, 1);
}

TEST(DvdRipPage, CancelStopsAllAndLeavesNoHalfFile)
{
    RipPage r;
    ASSERT_NO_FATAL_FAILURE(r.StartFilm());
    r.page->StopEncoding();
    // Stopping still ends the run through the same report as any other end, but as not succeeded,
    // so the wizard needs no separate path for a cancelled run.
    ASSERT_TRUE(testing_support::WaitFor([&] { return r.wizard.ends > 0; }));
    EXPECT_FALSE(r.wizard.succeeded);
    EXPECT_TRUE(r.page->EncodeManager->RunEnded());
    EXPECT_TRUE(QDir(r.out.Path()).entryList(QDir::Files).isEmpty());
}

TEST(DvdRipPage, PageClosedMidRunLeavesNoHalfFile)
{
    RipPage r;
    ASSERT_NO_FATAL_FAILURE(r.StartFilm());
    // The task is left without a Cancel first: the page goes with its Encoder.
    r.page.reset();
    // Looked at straight after the page is destroyed, with no waiting: its destructor must have
    // stopped the encoder and removed the unfinished file before it returned.
    EXPECT_TRUE(QDir(r.out.Path()).entryList(QDir::Files).isEmpty())
        << QDir(r.out.Path()).entryList(QDir::Files).join(u' ').toStdString();
}

TEST(DvdRipPage, UnreadableEpisodeIsSkippedAndNoJobAtAllEndsTheRun)
{
    {
        RipPage r;
        // Two real episodes of the bonus and one the disc does not have.
        QVector<bool>& chosen = r.ripper.DVDItems()[1].EncodingChapters;
        // The bonus has three episodes, so the flags at 0 and 2 are real and the one at 4 points
        // past the last chapter. That job is dropped and the other two still make a successful run
        // with episodes 1 and 3.
        chosen = {true, false, true, false, true};
        r.ChoosePhone(QStringLiteral("Другие телефоны"), QStringLiteral("Телефон (3GP)"));
        ASSERT_TRUE(r.Convert());
        EXPECT_TRUE(r.wizard.succeeded) << r.wizard.failure.toStdString();
        QStringList files = QDir(r.out.Path()).entryList(QDir::Files);
        files.sort();
        EXPECT_EQ(files, (QStringList{QStringLiteral("Бонус-видео 1 - Эпизод 1.3gp"),
                                      QStringLiteral("Бонус-видео 1 - Эпизод 3.3gp")}));
    }
    {
        RipPage r;
        r.ripper.DVDItems()[1].EncodingChapters = {false, false, false, false, true};
        r.ChoosePhone(QStringLiteral("Другие телефоны"), QStringLiteral("Телефон (3GP)"));
        r.page->StartEncoding();
        // No waiting here: with no job left that can be opened, StartEncoding itself reports the
        // end before it returns.
        EXPECT_EQ(r.wizard.ends, 1);
        EXPECT_FALSE(r.wizard.succeeded);
        ASSERT_EQ(r.prompt.asked.size(), 1u);
        EXPECT_EQ(r.prompt.asked[0].text,
                  QStringLiteral("Не удалось открыть ни один из выбранных фильмов или эпизодов."));
    }
}

TEST(DvdRipPage, ScreenshotsOfEverySheet)
{
    RipPage r;
    // Thumbnails are made while the page shows; waiting for a title's and an episode's keeps blank
    // pictures out of the screenshots.
    ASSERT_TRUE(testing_support::WaitFor([&] {
        return r.ripper.GetPreview(0, -1) != &r.ripper.BlankTitle() &&
               r.ripper.GetPreview(1, 2) != &r.ripper.BlankChapter();
    }));
    r.page->ListMouseDown(r.page->ListBoxTitles, 0, 5);
    // Two rounds, because handling the first round's events can post further ones, such as layout
    // and repaint requests.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    widget_test::Screenshot(*r.page, QStringLiteral("rip-titles"));
    r.page->PageControl->setCurrentWidget(r.page->ListBoxChapters);
    QCoreApplication::processEvents();
    widget_test::Screenshot(*r.page, QStringLiteral("rip-episodes"));
    r.page->NextPage();
    QCoreApplication::processEvents();
    widget_test::Screenshot(*r.page, QStringLiteral("rip-formats"));
    const QString names[] = {QStringLiteral("formats"), QStringLiteral("devices"), QStringLiteral("sites")};
    for (int c = 0; c < 3; ++c) {
        // Opens each of the three preset categories directly, without going back to the format
        // sheet in between. The loop ends on the last one, from which NextPage then goes on to the
        // quality sheet.
        r.page->ShowPagePresets(c, false);
        QCoreApplication::processEvents();
        widget_test::Screenshot(*r.page, QStringLiteral("rip-presets-") + names[c]);
    }
    r.page->NextPage();
    QCoreApplication::processEvents();
    EXPECT_NEAR(r.page->FrameQuality()->width(), 680, 1) << "centred in the page";
    QCoreApplication::processEvents();
    widget_test::Screenshot(*r.page, QStringLiteral("rip-quality-codecs"));
    r.page->FrameQuality()->ButtonSettings->click();
    QCoreApplication::processEvents();
    widget_test::Screenshot(*r.page, QStringLiteral("rip-quality-additional"));
    // Two steps back are needed, from quality to the presets and from there to the formats. After
    // the HD sheet below one is enough, since that path has no preset sheet.
    r.page->BackPage_Int();
    r.page->BackPage_Int();
    r.page->FormatButtonClick(r.page->ButtonHDVideo);
    QCoreApplication::processEvents();
    widget_test::Screenshot(*r.page, QStringLiteral("rip-quality-hd"));
    r.page->BackPage_Int();
    r.page->FormatButtonClick(r.page->ButtonAVIVideo);
    QCoreApplication::processEvents();
    widget_test::Screenshot(*r.page, QStringLiteral("rip-quality-avi"));
}
