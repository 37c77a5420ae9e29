// What the engine sets up at start: the registry table, the globals and the
// clipboard formats.

#include "graphics/PlxStartup.h"
#include "foundation/ProgramFolder.h"
#include "graphics/PlxLang.h"
#include "graphics/PlxManagerFolder.h"
#include "graphics/PlxObject.h"
#include "graphics/PlxUtils.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

// Checks that starting the engine fills the class registry and makes the global objects, that
// shutting it down removes them, and that document bytes pass through the clipboard under their
// own format name. Engine state is shared by the whole process, so the tests that need it call
// PlxEngineStartup themselves and do not rely on the order in which tests run.
TEST(PlxStartup, StartingRegistersTheCoreAndMakesTheGlobals)
{
    PlxEngineStartup();
    PlxEngineStartup(); // once only
    ASSERT_TRUE(PlxEngineStarted());
    for (const char* name : {"TPlxPacked",    "TPlxPackedBlock", "TPlxPackedBlockFile", "TPlxObject2",
                             "TPlxObject3",   "TPlxObjectList2", "TPlxHistoryNote",     "TPlxHistory",
                             "TPlxObject",    "TPlxObjectList",  "TPlxIniKey",          "TPlxIniSection",
                             "TPlxIni",       "TPlxLang",        "TPlxGraphic",         "TPlxGraphicList",
                             "TPlxGraphic1",  "TPlxGraphic2",    "TPlxGraphic3",        "TPlxGridRect",
                             "TPlxGridAngle", "TPlxFormat",      "TPlxFormatPage",      "TPlxFormatPrint"})
        EXPECT_NE(PlxObject::FindClass(QString::fromLatin1(name)), nullptr) << name;
    ASSERT_NE(Lang(), nullptr);
    EXPECT_EQ(Lang()->Owner(), nullptr);
    EXPECT_EQ(ManagerFolder().FolderBase(), QStringList({ProgramPath + QStringLiteral("Data/")}));
    EXPECT_EQ(PlxUtils::FontListCharset(), 204);
}

TEST(PlxStartup, ShuttingDownFreesTheGlobalsAndALookupStartsAgain)
{
    PlxEngineStartup();
    PlxEngineShutdown();
    EXPECT_FALSE(PlxEngineStarted());
    EXPECT_EQ(Lang(), nullptr);
    // No start is called here: the class lookup itself has to bring the engine back, and the next
    // two checks see the result.
    EXPECT_NE(PlxObject::FindClass(QStringLiteral("TPlxObjectList2")), nullptr);
    EXPECT_TRUE(PlxEngineStarted());
    EXPECT_NE(Lang(), nullptr);
}

TEST(PlxStartup, ClipboardFormatsCarryDocumentsAsTheirOwnTypes)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    auto* data = new QMimeData;
    data->setData(PlxClipboard::LayerCollection, "<TPlxLayerCollection/>");
    // The clipboard takes ownership of the data object, so it must not be deleted here.
    clipboard->setMimeData(data);
    const QMimeData* back = clipboard->mimeData();
    ASSERT_NE(back, nullptr);
    // The name is spelled out instead of taken from the constant, so a changed constant fails
    // here; other programs and saved clipboards know the format by this text.
    EXPECT_TRUE(back->hasFormat(QStringLiteral("PlxExt - Layer Collection")));
    EXPECT_FALSE(back->hasFormat(QStringLiteral("PlxExt - Page Collection")));
    EXPECT_EQ(back->data(PlxClipboard::LayerCollection), QByteArray("<TPlxLayerCollection/>"));
}
