// Qt's own dialogs and file views in the program's language: the texts Qt
// brings (from its Russian translation) and the sizes, dates and type names
// of its file lists (from the default locale).

#include "platform/RussianQt.h"
#include "platform/FileViewTexts.h"
#include "platform/Prompt.h"
#include "platform/testing/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QTranslator>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The program's start for the length of a test: Qt's translation and the
// Russian default locale, taken away again at the end.
class RussianQt : public ::testing::Test {
protected:
    // The members are set up in declaration order, so QLocale() copies the default locale before
    // InstallRussianQtTexts() can change it. Declared the other way round, the fixture would save
    // the changed locale and put that one back.
    RussianQt() : FOldLocale(QLocale()), FTranslator(InstallRussianQtTexts()) {}
    ~RussianQt() override
    {
        // The translator is null when Qt's translation is not installed; the locale is put back in
        // either case.
        if (FTranslator) {
            QCoreApplication::removeTranslator(FTranslator);
            delete FTranslator;
        }
        QLocale::setDefault(FOldLocale);
    }

    QLocale FOldLocale;
    QTranslator* FTranslator;
};

QString ScreenshotFolder()
{
    // The folder lies next to the test program and not in a temporary folder, so the pictures
    // outlast the run. mkpath() also succeeds when the folder is already there.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

// Every text a user reads on a widget and its children.
QStringList VisibleTexts(const QWidget& Widget)
{
    // The search covers nested children too. A widget counts as visible only while its window is
    // shown, so a dialog must be read before it closes. The window title is not among the texts;
    // the caller adds it.
    QStringList texts;
    for (const QLabel* label : Widget.findChildren<QLabel*>())
        if (label->isVisible())
            texts << label->text();
    for (const QAbstractButton* button : Widget.findChildren<QAbstractButton*>())
        if (button->isVisible())
            texts << button->text();
    return texts;
}

TEST_F(RussianQt, StandardButtonsDatesAndTypeNamesAreRussian)
{
    ASSERT_TRUE(FTranslator) << "Qt's Russian translation (qt6-translations-l10n) is not installed";
    // The box is never shown: its buttons get their texts when they are made, so the translator
    // has to be installed by then.
    QDialogButtonBox box(QDialogButtonBox::Open | QDialogButtonBox::Save | QDialogButtonBox::Cancel);
    EXPECT_EQ(box.button(QDialogButtonBox::Open)->text(), QStringLiteral("Открыть"));
    EXPECT_EQ(box.button(QDialogButtonBox::Save)->text(), QStringLiteral("Сохранить"));
    EXPECT_EQ(box.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("Отмена"));

    const QDate date(2026, 12, 17);
    EXPECT_EQ(QLocale().toString(date, QLocale::ShortFormat), QStringLiteral("17.12.2026"));
    // Only the month in its inflected form is looked for, which leaves the rest of the long format
    // free.
    EXPECT_TRUE(QLocale().toString(date, QLocale::LongFormat).contains(QStringLiteral("декабря")))
        << QLocale().toString(date, QLocale::LongFormat).toStdString();
    EXPECT_EQ(QMimeDatabase().mimeTypeForName(QStringLiteral("text/plain")).comment(),
              QStringLiteral("Текстовый документ"));
}

TEST_F(RussianQt, FileSizesReadInBytesUpToAKibibyteThenInTheLargestUnit)
{
    // Below 1024 the plain byte count is shown; 1536 / 1024 gives 1.5, written with the Russian
    // decimal comma. 3LL is needed because 3 << 30 is 3221225472, too large for a 32-bit int.
    const struct {
        qint64 size;
        const char* text;
    } cases[] = {
        {0, "0 байт"},         {1, "1 байт"},    {1023, "1023 байт"},
        {1024, "1,0 кБ"},      {1536, "1,5 кБ"}, {5 * 1024 * 1024, "5,0 МБ"},
        {3LL << 30, "3,0 ГБ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TFileViewTexts::SizeText(c.size), QString::fromUtf8(c.text)) << c.size;
}

TEST_F(RussianQt, TheDesktopFileDialogSpeaksRussianInItsLabelsButtonsAndFileList)
{
    testing_support::TempFolder folder;
    QDir().mkpath(folder.File(QStringLiteral("Фото")));
    // 1536 bytes and the fixed time below make the size and date columns predictable: "1,5 кБ" and
    // "17.12.2026 10:05".
    const QString file = folder.Write(QStringLiteral("заметка.txt"), QByteArray(1536, 'x'));
    const QDateTime modified(QDate(2026, 12, 17), QTime(10, 5));
    {
        QFile f(file);
        // setFileTime() needs an open file, and ReadWrite opens it without cutting its content, so
        // the size stays 1536. The block closes the file before the dialog lists it.
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(modified, QFileDevice::FileModificationTime));
    }

    QStringList texts;
    QStringList header;
    QStringList rows;
    // ChooseSaveFile() below blocks, so the look into the dialog is queued first and runs in the
    // dialog's own event loop. The captured locals outlive it, because the call returns only after
    // reject().
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        QTreeView* list = nullptr;
        for (QTreeView* view : dialog->findChildren<QTreeView*>())
            if (view->isVisible())
                list = view;
        if (list) {
            // The file model fills in the background, so the rows are read once both entries have
            // arrived. The wait's result is dropped because the row count is asserted after the
            // dialog closes.
            QAbstractItemModel* model = list->model();
            (void)testing_support::WaitFor([&] { return model->rowCount(list->rootIndex()) == 2; });
            for (int column = 0; column < model->columnCount(list->rootIndex()); ++column)
                header << model->headerData(column, Qt::Horizontal).toString();
            for (int r = 0; r < model->rowCount(list->rootIndex()); ++r) {
                QStringList cells;
                for (int column = 0; column < model->columnCount(list->rootIndex()); ++column)
                    cells << model->index(r, column, list->rootIndex()).data().toString();
                // A row becomes one string such as "заметка.txt|1,5 кБ|Текстовый
                // документ|17.12.2026 10:05"; an empty cell shows as two bars in a row.
                rows << cells.join(u'|');
            }
        }
        texts = VisibleTexts(*dialog);
        texts << dialog->windowTitle();
        // The picture and the texts are taken before reject(), which hides the dialog and lets the
        // blocked call return.
        dialog->grab().save(ScreenshotFolder() + QStringLiteral("/file-dialog-save.png"));
        dialog->reject();
    });
    EXPECT_TRUE(Prompt().ChooseSaveFile(QString(), folder.File(QStringLiteral("новый.txt")), QString()).isEmpty());

    // contains() on the list compares whole texts, so the "&" of a keyboard shortcut has to be
    // part of the string.
    for (const char* english : {"Look in:", "File &name:", "Files of type:", "&Save", "Cancel", "Save As"})
        EXPECT_FALSE(texts.contains(QString::fromUtf8(english))) << english;
    EXPECT_TRUE(texts.contains(QStringLiteral("&Сохранить"))) << texts.join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Отмена")));
    EXPECT_EQ(header, QStringList({QStringLiteral("Имя"), QStringLiteral("Размер"), QStringLiteral("Тип"),
                                   QStringLiteral("Дата изменения")}));
    ASSERT_EQ(rows.size(), 2);
    const std::string shown = rows.join(QStringLiteral(" / ")).toStdString();
    EXPECT_TRUE(rows.contains(QStringLiteral("заметка.txt|1,5 кБ|Текстовый документ|17.12.2026 10:05"))) << shown;
    // The folder's time is that of the test run, so only the shape of its date is matched. The
    // empty field between the bars is its size.
    EXPECT_EQ(rows.filter(QRegularExpression(QStringLiteral("^Фото\\|\\|Папка\\|\\d\\d\\.\\d\\d\\.\\d{4} "))).size(), 1)
        << shown;
}

} // namespace
