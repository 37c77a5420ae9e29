// The volume request and the damaged-files list, driven without clicking.

#include "backup/DlgRestoreBadList.h"
#include "backup/DlgSelectLastArchive.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

// Checks two restore dialogs by setting their data and calling their handlers directly. The file
// request takes its path from the replaceable ChooseFile callback, so no real file dialog opens:
// an empty path leaves it unaccepted, a path closes it as accepted and lands in BackupFile. The
// list dialog gets its paths through SetFiles and shows them in a read-only text.
TEST(TFormOpenLastFile, ClosesWithTheChosenFileAndStaysOpenWithout)
{
    TFormOpenLastFile form;
    EXPECT_EQ(form.LabelMSG->text(), "Для продолжения, выберите последний файл данных");
    EXPECT_EQ(form.BtnOpen->text(), "Выбрать файл");
    EXPECT_TRUE(form.BtnOpen->isDefault());
    EXPECT_EQ(form.ButtonCancel->text(), "Отменить");

    form.ChooseFile = [](QWidget*) { return QString(); };
    form.BtnOpenClick();
    // A new QDialog already has the result Rejected, so this shows that the empty choice did not
    // accept the dialog.
    EXPECT_EQ(form.result(), QDialog::Rejected);
    EXPECT_TRUE(form.BackupFile.isEmpty());

    form.ChooseFile = [](QWidget*) { return QStringLiteral("/media/disc/Backup 5-3-2015.p_2.Holvane"); };
    form.BtnOpenClick();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    EXPECT_EQ(form.BackupFile, "/media/disc/Backup 5-3-2015.p_2.Holvane");
}

TEST(TFormRestoreBagList, ShowsOnePathPerLineReadOnly)
{
    TFormRestoreBagList form;
    EXPECT_EQ(form.windowTitle(), "Восстановление из резервной копии");
    // The second path has spaces and Cyrillic letters, and must still take exactly one line.
    form.SetFiles({"/home/u/a.txt", "/home/u/Мои документы/b c.txt"});
    EXPECT_EQ(form.Memo->toPlainText(), "/home/u/a.txt\n/home/u/Мои документы/b c.txt");
    EXPECT_TRUE(form.Memo->isReadOnly());
    EXPECT_EQ(form.ButtonCancel->text(), "Закрыть");
    bool found = false;
    for (const QLabel* label : form.findChildren<QLabel*>())
        found |= label->text() == "Некоторые файлы могли быть повреждены.\n"
                                  "Во время восстановления не совпала контрольная сумма для следующих файлов:";
    EXPECT_TRUE(found);
}
