#include "foundation/AnsiCodePage.h"
#include "foundation/AppRegistry.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(AppRegistry, OpensTheSharedSettingsKey)
{
    EXPECT_FALSE(OpenAppRegistryKey(nullptr));
    {
        TRegistry reg;
        ASSERT_TRUE(OpenAppRegistryKey(&reg));
        EXPECT_EQ(reg.CurrentPath(), QStringLiteral("Software/Zel Software/Velmora"));
        reg.WriteInteger(QStringLiteral("FirstRun"), 1);
    }
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(QStringLiteral("Software/Zel Software/Velmora"), false));
    EXPECT_EQ(reg.ReadInteger(QStringLiteral("FirstRun")), 1);
}

TEST(AppRegistry, FormatLogDateHasNoLeadingZeros)
{
    struct Case {
        QDate date;
        const char* text;
    } cases[] = {
        {QDate(2015, 3, 5), "5.3.2015"},
        {QDate(2024, 12, 31), "31.12.2024"},
        {QDate(2001, 10, 1), "1.10.2001"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatLogDate(c.date), QString::fromLatin1(c.text));
}

TEST(AppRegistry, DebugLogWritesOnlyWhenSwitchedOn)
{
    const QString data = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    const QString folder = data + QStringLiteral("/Zel Software/Velmora/");
    QDir(data + QStringLiteral("/Zel Software")).removeRecursively();

    ASSERT_FALSE(DebugLogEnabled);
    WriteDebugLog(QStringLiteral("RunBurner - Start"));
    EXPECT_FALSE(QFileInfo::exists(data + QStringLiteral("/Zel Software")));

    DebugLogEnabled = true;
    WriteDebugLog(QStringLiteral("PrepareFiles Start"));
    WriteDebugLog(QStringLiteral("EXCEPT TF LoadProj Ошибка"));
    DebugLogEnabled = false;
    EXPECT_EQ(GetLogFolder(), folder);
    const QStringList logs = QDir(folder).entryList({QStringLiteral("_log_*.txt")}, QDir::Files);
    ASSERT_EQ(logs.size(), 1);
    EXPECT_TRUE(QDir::match(QStringLiteral("_log_*.*.*.txt"), logs[0]));
    const QStringList lines =
        AnsiToUnicode(testing_support::ReadAll(folder + logs[0])).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("_:PrepareFiles Start"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral("_:EXCEPT TF LoadProj Ошибка")));
}
