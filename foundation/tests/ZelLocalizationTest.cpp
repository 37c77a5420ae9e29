/*
 * Pins user-visible texts, web addresses, file-extension lists and enumeration numbers to literal
 * expected values, so an accidental edit to one of them fails a test. The three tests share no
 * state: the first two walk a local table that pairs each constant with its expected content, and
 * the third flattens each list into one string and compares it whole. Only EXPECT checks are used,
 * so a mismatch is reported and the remaining rows still run.
 */
#include "foundation/ZelLocalization.h"
#include "foundation/VLTypes.h"

#include <QStringList>

#include <gtest/gtest.h>

// Each text as the message tables give it, character for character.
TEST(ZelLocalization, TextsAreExactlyAsWritten)
{
    // The reference member ties a row to the constant itself, so the table copies no QString and
    // the comparison reads the very object the program uses.
    struct Case {
        const QString& constant;
        // Held as UTF-8 bytes and decoded only at the comparison, so this source has to be saved
        // and compiled as UTF-8 or the Cyrillic rows fail.
        const char* text;
    } cases[] = {
        {sProductName, "Велмора"},
        {sCompanyFolderName, "Zel Software"},
        {sProductFolderName, "Velmora"},
        {sVersionText, "2.0"},
        {sClose, "Закрыть"},
        {sDone, "Готово"},
        {sNext, "Далее"},
        {sAutorunInfFileName, "Autorun.inf"},
        {sDiscTotalSize, "Общий объём диска: "},
        {sSpareDeleteSuffix, " (удалить)"},
        {sSpareExit, "Выход"},
        {sSpareCancel, "Отменить"},
        {sAttention, "Внимание!"},
        {sEmptyMark, "(пусто)"},
        {sLoadingMark, "(загружаю)"},
        {sTimeElapsed, "Прошло времени"},
        {sVersionCaption, "Версия"},
        {sCopyrightCaption, "Авторские права"},
        {sNewFolder, "Новая папка"},
        {sAbortOperationQuestion, "Вы действительно хотите прервать текущую операцию?"},
        {sProjectChangedSaveQuestion, "Текущий проект был изменён. Хотите сохранить его?"},
        {sOperationAbortedByUser, "Операция прервана пользователем."},
        {sNoDiscInDrive,
         "Диск отсутствует в приводе. Пожалуйста, вставьте диск и через несколько секунд нажмите кнопку снова."},
        {sDiscNotWritable, "Этот диск не подходит для записи."},
        {sDiscEraseProtected, "Этот диск защищён от стирания. Операция отменена."},
        {sNoIsoFileChosen, "Вы не выбрали ISO-файл."},
        {sSelectAtLeastOneTrack, "Чтобы продолжить, нужно выделить хотя бы один трек."},
        {sBluRayNotFoundInFolder, "Не удалось найти Blu-ray в указанной папке."},
        {sExitAndAbortBurnQuestion,
         "Вы действительно хотите выйти из программы и прервать запись?\n\rДиск может быть испорчен."},
        {sDvdChapterLimit, "На диск DVD нельзя добавить более 99 глав с видео."},
        {sBackupNotFinishedExitQuestion, "Резервное копирование файлов не завершено! Хотите прервать и выйти?"},
        {sRestoreNotFinishedExitQuestion, "Восстановление файлов не завершено! Хотите прервать и выйти?"},
        {sItemsAddedBefore, "Некоторые элементы не удалось добавить, так как они были добавлены ранее \r\n"},
        {sAndMore, "И еще: "},
        {sItemsSuffix, " элементов"},
        {sSomeItemsNotAdded, "Некоторые элементы не удалось добавить\r\n"},
        {sDownloadUpdate, "Скачать обновление"},
        {sLearnMore, "Узнать больше"},
        {sVideoStreamCreateError, "Ошибка создания видео потока!"},
        {sTempFolderCreateError, "Не удалось создать папку для временных файлов"},
        {sGrayscaleEffect, "Оттенки серого"},
        {sAppDataPathError, "Ошибка при получении пути к папке \"Application Data\""},
        {sDiscNoun1, "диск"},
        {sDiscNoun2to4, "диска"},
        {sDiscNoun5, "дисков"},
        {sSizeTB, "ТБ"},
        {sSizeGB, "ГБ"},
        {sSizeMB, "МБ"},
        {sSizeKB, "КБ"},
        {sSizeBytes, "байт"},
    };
    // The rows share one source line, so the streamed text is what tells which of them failed.
    for (const auto& c : cases)
        EXPECT_EQ(c.constant, QString::fromUtf8(c.text)) << c.text;

    // The line feed stands before the carriage return in this one.
    EXPECT_TRUE(sExitAndAbortBurnQuestion.contains(QStringLiteral("?\n\rДиск")));
    // The check above would still pass if an ordinary line break were added elsewhere in the text;
    // this one rules that out.
    EXPECT_FALSE(sExitAndAbortBurnQuestion.contains(QStringLiteral("\r\n")));
    // The spaces around the number belong to the two fragments, one ending and the other beginning
    // with a space, so callers add none. Trimming either constant would run the words together.
    EXPECT_EQ(sAndMore + QString::number(12) + sItemsSuffix, QStringLiteral("И еще: 12 элементов"));
}

TEST(ZelLocalization, WebAddressesAreHttpsPagesOfTheTwoSites)
{
    // The site is kept per row because the first eight pages hang off the product site and the
    // last two off the news site.
    struct Case {
        const QString& address;
        const QString& site;
        const char* path;
    } cases[] = {
        {sUrlHome, sProductSite, "/"},
        {sUrlDownload, sProductSite, "/download.html"},
        {sUrlSupport, sProductSite, "/support.html"},
        {sUrlUpdate, sProductSite, "/update.html"},
        {sUrlUpdatesText, sProductSite, "/updates.txt"},
        {sUrlWelcome, sProductSite, "/welcome.html"},
        {sUrlNewFeatures, sProductSite, "/new-features.html"},
        {sUrlTutorial, sProductSite, "/tutorial.html"},
        {sUrlNewsData, sNewsSite, "/news/news.dat"},
        {sUrlNewsPicture, sNewsSite, "/news/news.png"},
    };
    for (const auto& c : cases) {
        // Each path begins with a slash, so the site constants must not end in one; the home page
        // is the site plus a bare slash.
        EXPECT_EQ(c.address, c.site + QString::fromLatin1(c.path));
        // The equality above builds its expected value from the site constant, so it would still
        // hold if that constant lost its secure scheme. The scheme therefore needs a check of its
        // own.
        EXPECT_TRUE(c.address.startsWith(QStringLiteral("https://"))) << c.path;
    }
}

TEST(ZelLocalization, ExtensionListsAndEnumerations)
{
    // Generic, so that lists of different types or lengths can pass through it as long as their
    // elements convert to QStringView.
    const auto joined = [](const auto& list) {
        QStringList parts;
        for (QStringView e : list)
            parts << e.toString();
        // A single joined string lets one comparison cover spelling, order and number of entries,
        // and a failure prints the whole list.
        return parts.join(u' ');
    };
    EXPECT_EQ(joined(ProgramExtensions), QStringLiteral(".exe .bat .com"));
    EXPECT_EQ(joined(PictureExtensions), QStringLiteral(".jpg .bmp .ico .jpeg"));
    EXPECT_EQ(joined(AudioExtensions), QStringLiteral(".mp3 .mp2 .wav .ogg .flac .aac .wma .ac3 .m4r .m4a"));
    // This list is in upper case while the three above are in lower case. QString equality
    // respects case, so changing it fails here.
    EXPECT_EQ(joined(VideoExtensions), QStringLiteral(".3GP .ASF .AVI .AVM .AVS .DAT .FLV .MKV .MOV .MP4 .MPEG .MPG "
                                                      ".NSV .OGM .RM .RMVB .TP .TS .VOB .WMV .VRO .MTS .M2TS"));

    // Inserting an enumerator in the middle would renumber the later ones without a compile error,
    // so each number is fixed by hand.
    EXPECT_EQ(int(eamAll), 0);
    EXPECT_EQ(int(eamImages), 1);
    EXPECT_EQ(int(eamIco), 2);
    EXPECT_EQ(int(eamMusic), 3);
    EXPECT_EQ(int(eamVideo), 4);
    // Guards the storage size separately, since a wider underlying type would leave the numbers
    // below correct.
    EXPECT_EQ(sizeof(TBurnMode), 1u);
    EXPECT_EQ(int(bumBurnDisc), 0);
    EXPECT_EQ(int(bumCreateISO), 1);
    EXPECT_EQ(int(bumBurnISO), 2);
    EXPECT_EQ(int(bumRip), 3);
}
