// Names of the graphics INI file that differ only in letter case: a load keeps
// them apart (the first of two exactly equal names wins), a save merges them
// into the first, as the system's INI writer does.

#include "graphics/PlxIni.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

using testing_support::ReadAll;
using testing_support::TempFolder;

namespace {

// "section/key=value" of everything the object holds, in list order.
QStringList Contents(const TPlxIni& Ini)
{
    QStringList out;
    for (TPlxObject* s : Ini.Sections()->Items()) {
        auto* section = dynamic_cast<TPlxIniSection*>(s);
        for (TPlxObject* k : section->Keys()->Items()) {
            auto* key = dynamic_cast<TPlxIniKey*>(k);
            out << section->Name() + u'/' + key->Name() + u'=' + key->Value();
        }
    }
    return out;
}

} // namespace

TEST(PlxIni, NamesDifferingInCaseStayApartOnLoadAndMergeOnSave)
{
    TempFolder dir;
    const QString file = dir.Write("a.ini", "[Main]\r\n"
                                            "Size=1\r\n"
                                            "Size=not this\r\n"
                                            "size=2\r\n"
                                            "[main]\r\n"
                                            "Colour=red\r\n"
                                            "[Main]\r\n"
                                            "Later=joins the first Main\r\n");
    auto ini = PlxCreate<TPlxIni>();
    ASSERT_TRUE(ini->Load(file));
    EXPECT_EQ(Contents(*ini),
              (QStringList{"Main/Size=1", "Main/size=2", "Main/Later=joins the first Main", "main/Colour=red"}));

    ASSERT_TRUE(ini->Save(file));
    EXPECT_EQ(ReadAll(file), "[Main]\r\nSize=2\r\nLater=joins the first Main\r\nColour=red\r\n");
}
