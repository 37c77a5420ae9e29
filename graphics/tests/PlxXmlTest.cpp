// The engine's XML: typed attribute text forms under a Russian and a C locale,
// the reader's refusals, and document loading and saving through objects.

#include "graphics/PlxXml.h"
#include "graphics/PlxObjectEx.h"
#include "graphics/PlxPacked.h"
#include "graphics/PlxStartup.h"
#include "graphics/tests/PlxTestClasses.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <limits>

using testing_support::ReadAll;
using testing_support::TempFolder;

namespace {

QString Written(float value, float def = 0)
{
    TPlxXmlNote note(QStringLiteral("N"));
    note.SetProperty(QStringLiteral("F"), value, def);
    const QString* text = note.FindProperty(QStringLiteral("F"));
    return text ? *text : QStringLiteral("<none>");
}

// Puts raw text in without the typed setter, so that the reader can be given forms the writer does
// not produce. No value expected in the tables below is -1, so a refused text shows up as a
// mismatch.
float ReadFloat(const QString& text, float def = -1)
{
    TPlxXmlNote note(QStringLiteral("N"));
    note.SetPropertyText(QStringLiteral("F"), text);
    return note.GetProperty(QStringLiteral("F"), def);
}

// The type of def picks the GetProperty overload, which is why callers name T: Read<TColor32> with
// 0u has to reach the colour reader and not an integer one.
template <class T> T Read(const QString& text, T def)
{
    TPlxXmlNote note(QStringLiteral("N"));
    note.SetPropertyText(QStringLiteral("A"), text);
    return note.GetProperty(QStringLiteral("A"), def);
}

} // namespace

// The digits are those of the single widened to double and cut to fifteen: 0.3f is written as
// 0.300000011920929, not as 0.3. The writer follows the locale's separator, while the reader must
// take both separators under either locale, so that a file saved on one system opens on another.
TEST(PlxXml, SinglesAreWrittenWithFifteenDigitsAndTheLocalesSeparator)
{
    struct Case {
        float value;
        const char* russian;
        const char* c;
    };
    // 1e15f is in truth 999999986991104, which has fifteen digits and so stays plain. 0.0001f lies
    // slightly below 0.0001 and therefore turns scientific, although the double 0.0001 further
    // down does not.
    const Case cases[] = {
        {0.5f, "0,5", "0.5"},
        {0.3f, "0,300000011920929", "0.300000011920929"},
        {-2.25f, "-2,25", "-2.25"},
        {100.0f, "100", "100"},
        {1e20f, "1,00000002004088E20", "1.00000002004088E20"},
        {1e15f, "999999986991104", "999999986991104"},
        {123456.0f, "123456", "123456"},
        {0.0001f, "9,99999974737875E-5", "9.99999974737875E-5"},
        {0.001f, "0,00100000004749745", "0.00100000004749745"},
        {1.5e-7f, "1,50000005305628E-7", "1.50000005305628E-7"},
        {std::numeric_limits<float>::max(), "3,40282346638529E38", "3.40282346638529E38"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        {
            // Each locale has its own block, so that the first scope has ended before the second
            // one begins.
            LocaleScope ru(RussianLocale());
            EXPECT_EQ(Written(c.value), QString::fromLatin1(c.russian));
            EXPECT_EQ(ReadFloat(QString::fromLatin1(c.russian)), c.value);
            EXPECT_EQ(ReadFloat(QString::fromLatin1(c.c)), c.value);
        }
        {
            LocaleScope plain(QLocale::c());
            EXPECT_EQ(Written(c.value), QString::fromLatin1(c.c));
            EXPECT_EQ(ReadFloat(QString::fromLatin1(c.russian)), c.value);
            EXPECT_EQ(ReadFloat(QString::fromLatin1(c.c)), c.value);
        }
    }
    // Scientific below 0.0001 in the exponent of 0.ddd.
    EXPECT_EQ(PlxXml::FloatToStr(0.0001), QStringLiteral("0.0001"));
    // As 0.ddd these are 0.1E-3 and 0.1E-4: the first is still written plainly, the second is not.
    EXPECT_EQ(PlxXml::FloatToStr(0.00001), QStringLiteral("1E-5"));
    EXPECT_EQ(PlxXml::FloatToStr(123456789012345.0), QStringLiteral("123456789012345"));
    // Sixteen whole digits no longer fit into fifteen, so the form turns scientific and the last
    // digit kept is rounded: ...3456 ends as ...346.
    EXPECT_EQ(PlxXml::FloatToStr(1234567890123456.0), QStringLiteral("1.23456789012346E15"));
    EXPECT_EQ(Written(0.5f, 0.5f), QStringLiteral("<none>"));
    // Negative zero compares equal to zero, so it counts as the default and its sign is not
    // stored.
    EXPECT_EQ(Written(-0.0f, 0.0f), QStringLiteral("<none>"));
}

// A text that is no finite single gives the caller's default, not zero or infinity. 1e39 would fit
// a double but is above the largest single, about 3.4E38. Hexadecimal is refused here although the
// integer reader takes it.
TEST(PlxXml, MalformedAndNonFiniteSinglesReadAsTheDefault)
{
    for (const char* text : {"", "abc", "1,2,3", "nan", "NAN", "inf", "-INF", "1e39", "1 000", "0x10"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ReadFloat(QString::fromLatin1(text), 7.0f), 7.0f);
    }
    // Blanks around the number are allowed, unlike the blank inside "1 000".
    EXPECT_EQ(ReadFloat(QStringLiteral(" 2.5 ")), 2.5f);
    EXPECT_EQ(ReadFloat(QStringLiteral("-1E3")), -1000.0f);
}

// Words are matched without regard to case, and a number is true when it is not zero. Under the
// Russian locale "2,5" is true but "2.5" is not read as true, so this reader is stricter about the
// separator than the one for singles.
TEST(PlxXml, BooleansReadNumbersAndWords)
{
    LocaleScope ru(RussianLocale());
    struct Case {
        const char* text;
        bool def;
        bool result;
    };
    // "yes" appears with both defaults to show that an unknown word returns the default and not a
    // fixed value.
    const Case cases[] = {
        {"false", true, false}, {"FALSE", true, false}, {"0", true, false},    {"True", false, true},
        {"-1", false, true},    {"2", false, true},     {"2,5", false, true},  {"0,0", true, false},
        {"yes", true, true},    {"yes", false, false},  {"2.5", false, false}, {"", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Read<bool>(QString::fromLatin1(c.text), c.def), c.result);
    }
    // True is written as -1 and false as 0. "Same" equals its default and leaves no attribute.
    TPlxXmlNote note(QStringLiteral("N"));
    note.SetProperty(QStringLiteral("On"), false, true);
    note.SetProperty(QStringLiteral("Off"), true, false);
    note.SetProperty(QStringLiteral("Same"), true, true);
    EXPECT_EQ(note.Properties(), (QList<QPair<QString, QString>>{{"On", "0"}, {"Off", "-1"}}));
}

// Hexadecimal may start with $ or 0x and may carry a sign. It fills all 32 bits, so $FFFFFFFF is
// -1, whereas the decimal 2147483648 is out of range and gives the default.
TEST(PlxXml, IntegersReadDecimalAndHexadecimal)
{
    struct Case {
        const char* text;
        qint32 result;
    };
    // Leading blanks are skipped, but a trailing one spoils the number. $1FFFFFFFF needs 33 bits
    // and is refused. No valid row yields 99, so 99 can only be the default.
    const Case cases[] = {
        {"42", 42},
        {"-5", -5},
        {"+7", 7},
        {"$FF", 255},
        {"0x10", 16},
        {"0X1f", 31},
        {"$FFFFFFFF", -1},
        {"-$10", -16},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"  12", 12},
        {"2147483648", 99},
        {"12 ", 99},
        {"", 99},
        {"$", 99},
        {"1.5", 99},
        {"$1FFFFFFFF", 99},
        {"abc", 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Read<qint32>(QString::fromLatin1(c.text), 99), c.result);
    }
}

// The writer pads to eight digits, so 0x0000000A becomes $0000000A. The reader is looser: it takes
// either case, both prefixes and plain decimal, 4278255360 being 0xFF00FF00.
TEST(PlxXml, ColoursAreEightUpperCaseDigits)
{
    TPlxXmlNote note(QStringLiteral("N"));
    note.SetProperty(QStringLiteral("Color"), TColor32(0xFF00FF00), TColor32(0xFF000000));
    note.SetProperty(QStringLiteral("Dark"), TColor32(0x0000000A), TColor32(0));
    note.SetProperty(QStringLiteral("Same"), TColor32(0xFF000000), TColor32(0xFF000000));
    EXPECT_EQ(note.Properties(), (QList<QPair<QString, QString>>{{"Color", "$FF00FF00"}, {"Dark", "$0000000A"}}));
    // In the last text the ninth digit is dropped and the low 32 bits are kept. The qint32 reader
    // refuses a number of that length.
    for (const char* text : {"$FF00FF00", "$ff00ff00", "4278255360", "0xFF00FF00", "$1FF00FF00"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Read<TColor32>(QString::fromLatin1(text), 0u), 0xFF00FF00u);
    }
    EXPECT_EQ(Read<TColor32>(QStringLiteral("green"), 7u), 7u);
}

// Each coordinate is an attribute of its own, named after the property with a suffix, and is
// compared with the same coordinate of the default. A rectangle that differs only in its bottom
// edge writes Loc.Y2 alone.
TEST(PlxXml, PointsAndRectanglesWriteOnlyTheirChangedParts)
{
    LocaleScope ru(RussianLocale());
    const TFloatRect def{0, 0, 100, 100};
    struct Case {
        TFloatRect value;
        QList<QPair<QString, QString>> written;
    };
    const Case cases[] = {
        {def, {}},
        {TFloatRect{0, 0, 100, 50.5f}, {{"Loc.Y2", "50,5"}}},
        {TFloatRect{-3, 0, 100, 100}, {{"Loc.X1", "-3"}}},
        {TFloatRect{1, 2, 3, 4}, {{"Loc.X1", "1"}, {"Loc.Y1", "2"}, {"Loc.X2", "3"}, {"Loc.Y2", "4"}}},
    };
    // The round trip works because reading uses the same default as writing: parts that were left
    // out are filled in from it.
    for (const Case& c : cases) {
        TPlxXmlNote note(QStringLiteral("N"));
        note.SetProperty(QStringLiteral("Loc"), c.value, def);
        EXPECT_EQ(note.Properties(), c.written);
        EXPECT_EQ(note.GetProperty(QStringLiteral("Loc"), def), c.value);
    }
    TPlxXmlNote note(QStringLiteral("N"));
    note.SetProperty(QStringLiteral("P"), TPoint{5, 0}, TPoint{0, 0});
    note.SetProperty(QStringLiteral("F"), TFloatPoint{0, 0.5f}, TFloatPoint{0, 0});
    note.SetProperty(QStringLiteral("R"), TRect{0, 0, 0, -9}, TRect{});
    EXPECT_EQ(note.Properties(), (QList<QPair<QString, QString>>{{"P.X", "5"}, {"F.Y", "0,5"}, {"R.Y2", "-9"}}));
    // Reading with another default shows the merge. P.Y was 0 and so was not written, and it now
    // comes from the new default: {5, 0} is read as {5, 2}. Changing a default in the code thus
    // changes what older files mean.
    EXPECT_EQ(note.GetProperty(QStringLiteral("P"), TPoint{1, 2}), (TPoint{5, 2}));
    EXPECT_EQ(note.GetProperty(QStringLiteral("F"), TFloatPoint{1, 2}), (TFloatPoint{1, 0.5f}));
    EXPECT_EQ(note.GetProperty(QStringLiteral("R"), TRect{1, 1, 1, 1}), (TRect{1, 1, 1, -9}));
}

// The comparison respects case, so "ABC" is written against the default "abc".
TEST(PlxXml, StringsAreComparedExactly)
{
    TPlxXmlNote note(QStringLiteral("N"));
    note.SetProperty(QStringLiteral("Same"), QStringLiteral("abc"), QStringLiteral("abc"));
    note.SetProperty(QStringLiteral("Case"), QStringLiteral("ABC"), QStringLiteral("abc"));
    // An empty string that differs from the default must be written as an empty attribute; if it
    // were left out, reading would bring "x" back.
    note.SetProperty(QStringLiteral("Empty"), QString(), QStringLiteral("x"));
    EXPECT_EQ(note.Properties(), (QList<QPair<QString, QString>>{{"Case", "ABC"}, {"Empty", ""}}));
    EXPECT_EQ(note.GetProperty(QStringLiteral("Empty"), QStringLiteral("x")), QString());
    EXPECT_EQ(note.GetProperty(QStringLiteral("Missing"), QStringLiteral("x")), QStringLiteral("x"));
}

// The names Z, A, M are in no sorted order, so a container that sorts attributes would fail the
// comparison of the two property lists.
TEST(PlxXml, DocumentsKeepAttributeOrderTextAndCharacters)
{
    TPlxXml xml;
    TPlxXmlNote* root = xml.Root();
    root->SetName(QStringLiteral("TDoc"));
    root->SetPropertyText(QStringLiteral("Z"), QStringLiteral("1"));
    // An XML parser turns raw line breaks and tabs in an attribute into spaces. They survive only
    // if the writer puts them out as character references, just as it has to escape the markup
    // characters and the quote.
    root->SetPropertyText(QStringLiteral("A"), QStringLiteral("строка <&> \"'\r\n\t"));
    root->SetPropertyText(QStringLiteral("M"), QStringLiteral("3"));
    root->CreateNote(QStringLiteral("Child"))->SetValue(QStringLiteral("Имя=Значение"));
    const QByteArray bytes = xml.SaveToBytes();
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));

    TPlxXml back;
    // The assertion stops the test here on failure, as the lines below would otherwise look into a
    // document that was not loaded.
    ASSERT_TRUE(back.LoadFromBytes(bytes)) << back.ErrorString().toStdString();
    EXPECT_EQ(back.Root()->Properties(), root->Properties());
    ASSERT_EQ(back.Root()->NoteCount(), 1);
    EXPECT_EQ(back.Root()->Note(0)->Value(), QStringLiteral("Имя=Значение"));

    // UTF-16 with a byte order mark is read as well.
    QByteArray utf16("\xFF\xFE", 2);
    const QString text = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?><TDoc A=\"ё\"/>");
    // size() counts UTF-16 units, so the byte length is twice that.
    utf16.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    TPlxXml wide;
    ASSERT_TRUE(wide.LoadFromBytes(utf16)) << wide.ErrorString().toStdString();
    EXPECT_EQ(wide.Root()->GetProperty(QStringLiteral("A"), QString()), QStringLiteral("ё"));
}

// A refused document must leave the object as it was, which the root's name shows. The cases cover
// a document type even with one small entity, nested and external entities, an undefined entity, a
// repeated attribute, wrong nesting, no element at all, two roots and too much depth.
TEST(PlxXml, TheReaderRefusesDangerousAndBrokenDocuments)
{
    // One level more than the reader allows; the counterpart after the loop has exactly MaxDepth
    // levels and must load, so the limit is inclusive and counts the root.
    const QByteArray deep =
        QByteArray("<a>").repeated(TPlxXml::MaxDepth + 1) + QByteArray("</a>").repeated(TPlxXml::MaxDepth + 1);
    const QByteArray cases[] = {
        "<!DOCTYPE a [<!ENTITY x \"yy\">]><a b=\"&x;\"/>",
        "<!DOCTYPE a [<!ENTITY a \"&b;&b;\"><!ENTITY b \"&c;&c;\"><!ENTITY c \"x\">]><a>&a;</a>",
        "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>",
        "<a b=\"&undefined;\"/>",
        "<a b=\"1\" b=\"2\"/>",
        "<a><b></a>",
        "",
        "just text",
        "<a/><b/>",
        deep,
    };
    for (const QByteArray& bytes : cases) {
        // Only the first 60 bytes go into the trace, since the deep case is long.
        SCOPED_TRACE(bytes.left(60).toStdString());
        TPlxXml xml;
        xml.Root()->SetName(QStringLiteral("Kept"));
        EXPECT_FALSE(xml.LoadFromBytes(bytes));
        EXPECT_EQ(xml.Root()->Name(), QStringLiteral("Kept"));
    }
    const QByteArray fits =
        QByteArray("<a>").repeated(TPlxXml::MaxDepth) + QByteArray("</a>").repeated(TPlxXml::MaxDepth);
    TPlxXml xml;
    EXPECT_TRUE(xml.LoadFromBytes(fits));
}

// An element the list cannot turn into an item is passed over without failing the load. Class
// names respect case, so tTestItem with the value 3 is left out along with the unknown class, the
// comment and TPlxHistory.
TEST(PlxXml, ListsSkipUnknownElementsAndLoadTheRest)
{
    RegisterTestClasses();
    TPlxXml xml;
    ASSERT_TRUE(xml.LoadFromBytes("<TPlxObjectList2>"
                                  "<TTestItem Value=\"1\"/>"
                                  "<TPlxLayerUnknown Value=\"2\"/>"
                                  "<!-- a comment -->"
                                  "<TPlxHistory/>"
                                  "<tTestItem Value=\"3\"/>"
                                  "<TTestOther Value=\"4\" Visible=\"0\"/>"
                                  "<TTestItem Value=\"5\" Explode=\"-1\"/>"
                                  "<TPlxObjectList2><TTestItem/></TPlxObjectList2>"
                                  "<TTestItem Value=\"6\"/>"
                                  "</TPlxObjectList2>"));
    auto list = PlxCreate<TPlxObjectList2>();
    ASSERT_TRUE(list->Load(&xml, nullptr));
    QStringList classes;
    QList<int> values;
    for (TPlxObject* item : list->Items()) {
        classes << item->ClassName();
        // The cast also succeeds for TTestOther, which is why its value 4 is among the expected
        // ones.
        if (auto* test = dynamic_cast<TTestItem*>(item))
            values << test->Value();
    }
    // The item that raised while loading stays with what it read; the
    // nested list is recreated with its defaults.
    EXPECT_EQ(classes, QStringList({"TTestItem", "TTestOther", "TTestItem", "TPlxObjectList2", "TTestItem"}));
    EXPECT_EQ(values, QList<int>({1, 4, 5, 6}));
    EXPECT_FALSE(dynamic_cast<TTestOther*>(list->Item(1))->Visible());
    // The nested list had a TTestItem in the document, yet it comes back empty: its children are
    // not loaded along with it.
    EXPECT_EQ(dynamic_cast<TPlxObjectList2*>(list->Item(3))->Count(), 0);

    TPlxXml empty;
    ASSERT_TRUE(empty.LoadFromBytes("<TPlxObjectList2/>"));
    // Loading replaces the items and does not add to them, so an empty element empties a list that
    // was full.
    ASSERT_TRUE(list->Load(&empty, nullptr));
    EXPECT_EQ(list->Count(), 0);
}

// The element's name has to be the object's own class. TTestOther is refused by a TTestItem
// although its objects are TTestItem objects too, as the list test shows.
TEST(PlxXml, AnElementOfAnotherClassLoadsNothing)
{
    auto item = PlxCreate<TTestItem>();
    item->SetValue(3);
    TPlxXmlNote note(QStringLiteral("TTestOther"));
    note.SetPropertyText(QStringLiteral("Value"), QStringLiteral("9"));
    // SetValue may have counted an update already, so the counter is reset to measure LoadNote
    // alone: a refusal must not report a change.
    item->updates = 0;
    EXPECT_FALSE(item->LoadNote(&note, nullptr));
    EXPECT_EQ(item->Value(), 3);
    EXPECT_EQ(item->updates, 0);
    EXPECT_FALSE(item->LoadNoteChild(&note, nullptr));
}

// An item marked by SetDelete stays out of the saved list, so the document writes one element for
// its two items.
TEST(PlxXml, DeletedItemsAreNotSaved)
{
    auto document = PlxCreate<TTestDocument>();
    auto* kept = TPlxObject::Create<TTestItem>(document->Items());
    auto* cut = TPlxObject::Create<TTestItem>(document->Items());
    kept->SetValue(1);
    cut->SetValue(2);
    cut->SetDelete(true);
    TPlxXmlNote note;
    ASSERT_TRUE(document->SaveNote(&note, nullptr));
    TPlxXmlNote* items = note.FindNote(QStringLiteral("TPlxObjectList2"));
    ASSERT_NE(items, nullptr);
    ASSERT_EQ(items->NoteCount(), 1);
    // The value 1 tells that the item left is the one that was kept; the cut one would give 2.
    EXPECT_EQ(items->Note(0)->GetProperty(QStringLiteral("Value"), 0), 1);
}

// The Cyrillic title and the fractional coordinate must survive the way through the file as well
// as through memory.
TEST(PlxXml, FilesRoundTripAndAFailedLoadChangesNothing)
{
    RegisterTestClasses();
    TempFolder folder;
    auto document = PlxCreate<TTestDocument>();
    auto* item = TPlxObject::Create<TTestItem>(document->Items());
    item->SetTitle(QStringLiteral("Меню"));
    item->SetBox(TFloatRect{0.5f, 0, 10, 20});
    const QString file = folder.File(QStringLiteral("sub/dir/Project.xml"));
    ASSERT_TRUE(document->Save(file));

    auto loaded = PlxCreate<TTestDocument>();
    ASSERT_TRUE(loaded->Load(file));
    ASSERT_EQ(loaded->Items()->Count(), 1);
    auto* back = dynamic_cast<TTestItem*>(loaded->Items()->Item(0));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Title(), QStringLiteral("Меню"));
    EXPECT_EQ(back->Box(), (TFloatRect{0.5f, 0, 10, 20}));

    // Missing, malformed, or of another class: False, and the document
    // stays as it was.
    const QString broken = folder.Write(QStringLiteral("broken.xml"), "<TTestDocument><TPlxObjectList2>");
    const QString other = folder.Write(QStringLiteral("other.xml"), "<TTestItem/>");
    // The last path is a folder, which exists but cannot be read as a document. All four loads go
    // to the same object, so damage done by one would also show in the next.
    for (const QString& path : {folder.File(QStringLiteral("missing.xml")), broken, other, folder.Path()}) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_FALSE(loaded->Load(path));
        ASSERT_EQ(loaded->Items()->Count(), 1);
        // The item is fetched anew on each pass instead of through the earlier pointer, since a
        // load may replace the objects in the list.
        EXPECT_EQ(dynamic_cast<TTestItem*>(loaded->Items()->Item(0))->Title(), QStringLiteral("Меню"));
    }
}

// At the root a load is all or nothing: both properties return to their earlier values. An item
// inside a list is treated otherwise and keeps what it read, like the one with the value 5 in the
// list test.
TEST(PlxXml, ALoadThatRaisesHalfwayIsRolledBack)
{
    // The root class itself raises after its list was cleared and refilled.
    auto item = PlxCreate<TTestItem>();
    item->SetValue(4);
    item->SetTitle(QStringLiteral("до"));
    TPlxXml xml;
    ASSERT_TRUE(xml.LoadFromBytes("<TTestItem Value=\"9\" Title=\"после\" Explode=\"-1\"/>"));
    EXPECT_FALSE(item->Load(&xml, nullptr));
    EXPECT_EQ(item->Value(), 4);
    EXPECT_EQ(item->Title(), QStringLiteral("до"));
}

// Saving the same file twice must leave one block in the pack, or the file would be packed twice.
// The block keeps the full path as its source and the bare file name as its destination.
TEST(PlxXml, SavingWithAPackQueuesTheFileOnce)
{
    TempFolder folder;
    auto pack = PlxCreate<TPlxPacked>();
    auto item = PlxCreate<TTestItem>();
    const QString file = folder.File(QStringLiteral("Project.xml"));
    ASSERT_TRUE(item->Save(file, pack.get()));
    ASSERT_TRUE(item->Save(file, pack.get()));
    ASSERT_EQ(pack->Count(), 1);
    auto* block = dynamic_cast<TPlxPackedBlockFile*>(pack->Item(0));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->SrcName(), file);
    EXPECT_EQ(block->DstName(), QStringLiteral("Project.xml"));
    // With every property at its default the saved element has no attributes.
    EXPECT_TRUE(ReadAll(file).contains("<TTestItem/>"));
}

// Bad input may be refused or replaced by defaults, but it must not crash, leave numbers that are
// not finite or fail the whole element over one attribute.
TEST(PlxXml, HostileDocumentsLoadOrFailWithoutHarm)
{
    RegisterTestClasses();
    // Extreme numbers in every typed attribute.
    const QString extremes[] = {
        QStringLiteral("1e999999"),
        QStringLiteral("-1e-999999"),
        QStringLiteral("NaN"),
        QStringLiteral("-2147483649"),
        QStringLiteral("$FFFFFFFFFFFFFFFFFFFF"),
        QString(5000, u'9'),
        QStringLiteral("0x"),
        QStringLiteral("--1"),
        QStringLiteral("1e"),
        QString(QChar(0x2212)) + QStringLiteral("1"),
    };
    for (const QString& value : extremes) {
        SCOPED_TRACE(value.left(20).toStdString());
        TPlxXmlNote note(QStringLiteral("TTestItem"));
        for (const char* name : {"Value", "Box.X1", "Box.Y2", "Visible", "Enable"})
            note.SetPropertyText(QString::fromLatin1(name), value);
        auto item = PlxCreate<TTestItem>();
        // The load succeeds because an unreadable attribute only falls back to its default.
        ASSERT_TRUE(item->LoadNote(&note, nullptr));
        EXPECT_EQ(item->Value(), 0);
        // Only finiteness is checked here, since a text such as -2147483649 is a proper number for
        // a coordinate.
        EXPECT_TRUE(std::isfinite(item->Box().Left));
        EXPECT_TRUE(std::isfinite(item->Box().Bottom));
    }

    // Mutated bytes of a real document: every outcome is a clean True or False.
    auto document = PlxCreate<TTestDocument>();
    for (int i = 0; i < 6; ++i) {
        auto* item = TPlxObject::Create<TTestItem>(document->Items());
        item->SetValue(i * 1000);
        item->SetBox(TFloatRect{float(i), 0.25f, 100, 200});
        item->SetTitle(QStringLiteral("Кнопка %1 <&>").arg(i));
    }
    TPlxXml xml;
    ASSERT_TRUE(document->Save(&xml, nullptr));
    const QByteArray good = xml.SaveToBytes();
    const QByteArray noise = testing_support::PatternBytes(8192, 5);
    int loaded = 0;
    for (int round = 0; round < 500; ++round) {
        QByteArray bytes = good;
        // One to three bytes are replaced, depending on the round.
        for (int k = 0; k <= round % 3; ++k) {
            // The cast to quint8 keeps the offset from going negative. The sum is at most 255 * 31
            // + 499 * 17 = 16388, and the remainder brings it inside the document.
            const int at = int(quint8(noise[(round * 3 + k) % noise.size()]) * 31 + round * 17) % int(bytes.size());
            bytes[at] = noise[(round * 11 + k * 7) % noise.size()];
        }
        // Every seventh round also inserts an opening tag without its end, which upsets the
        // nesting and not just single characters.
        if (round % 7 == 0)
            bytes.insert(int(round % bytes.size()), "<TTestItem>");
        TPlxXml hostile;
        auto target = PlxCreate<TTestDocument>();
        if (hostile.LoadFromBytes(bytes) && target->Load(&hostile, nullptr))
            ++loaded;
    }
    // At least one damaged document has to get through the parser, or the rounds would not test
    // the loading of objects at all. The exact number does not matter.
    EXPECT_GT(loaded, 0);

    // Many siblings and an element nested as deep as allowed.
    const QByteArray many =
        "<TPlxObjectList2>" + QByteArray("<TTestItem Value=\"1\"/>").repeated(20000) + "</TPlxObjectList2>";
    TPlxXml wide;
    ASSERT_TRUE(wide.LoadFromBytes(many));
    auto list = PlxCreate<TPlxObjectList2>();
    ASSERT_TRUE(list->Load(&wide, nullptr));
    EXPECT_EQ(list->Count(), 20000);
    // The list itself takes one level, which leaves MaxDepth - 1 for the items.
    const QByteArray nested = "<TPlxObjectList2>" + QByteArray("<TTestItem>").repeated(TPlxXml::MaxDepth - 1) +
                              QByteArray("</TTestItem>").repeated(TPlxXml::MaxDepth - 1) + "</TPlxObjectList2>";
    TPlxXml deep;
    ASSERT_TRUE(deep.LoadFromBytes(nested));
    ASSERT_TRUE(list->Load(&deep, nullptr));
    // The 20000 earlier items are gone, and only the outermost TTestItem counts as an item of the
    // list.
    EXPECT_EQ(list->Count(), 1);
}
