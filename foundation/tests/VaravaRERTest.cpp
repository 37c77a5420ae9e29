/*
 * Builds small element trees, writes them with AsString or SaveAsFile, reads them back and
 * compares the results as text. Dump turns a tree into one line for comparison, and LoadCounter
 * counts error events, so it has to be attached before the load it watches. The string tests pin
 * down the reader's loose grammar, its entry limit and the replacement of angle brackets; the file
 * tests add encodings, line breaks and what a failure leaves behind. A failed load empties the
 * tree, while a failed save leaves the old file as it was.
 */
#include "foundation/VaravaRER.h"
#include "foundation/VaravaRERUtils.h"
#include "foundation/tests/FileSizeLimit.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

using testing_support::ReadAll;
using testing_support::TempFolder;

namespace {

// AsString puts this exact text before the root, so expected output is built as kDecl plus the
// markup. Its encoding name is fixed text and does not describe the bytes that SaveAsFile writes.
const QString kDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>");

// name='text'(children...) for a compact picture of a tree.
QString Dump(const TElementDocXML* e)
{
    if (!e)
        return QStringLiteral("<none>");
    QString out = e->Name();
    if (!e->Text().isEmpty())
        out += QStringLiteral("='") + e->Text() + u'\'';
    if (!e->Elements().empty()) {
        out += u'(';
        for (size_t i = 0; i < e->Elements().size(); ++i) {
            if (i)
                out += u',';
            out += Dump(e->Elements()[i].get());
        }
        out += u')';
    }
    return out;
}

QString DumpTags(const TTagList& tags)
{
    QStringList parts;
    for (const auto& t : tags)
        parts << (t.IsTag ? QStringLiteral("<%1>") : QStringLiteral("'%1'")).arg(t.Text);
    return parts.join(u' ');
}

struct LoadCounter {
    int errors = 0;
    void Attach(TVaravaRER& x)
    {
        x.OnXMLError = [this, &x](QObject* sender) {
            EXPECT_EQ(sender, &x);
            ++errors;
        };
    }
};

} // namespace

TEST(VaravaRER, WritesTheExampleDocumentByteForByte)
{
    TVaravaRER x;
    x.CreateRoot(QStringLiteral("VLPROJECT"));
    x.Root()->AddElement(QStringLiteral("A"))->SetText(QStringLiteral("1<2"));
    x.Root()->AddElement(QStringLiteral("B"));
    // B has no text and no children, yet it is written as a pair of tags: a self-closing tag would
    // be read back as an element named B/ that is still open.
    EXPECT_EQ(x.AsString(), kDecl + QStringLiteral("<VLPROJECT><A>1&lt;2</A><B></B></VLPROJECT>"));

    TTagList tags;
    // The declaration gives no entry, and the bracket in 1<2 is already restored here without
    // splitting the text, so entities are replaced after the tags have been told apart.
    StringToTagList(tags, x.AsString());
    EXPECT_EQ(DumpTags(tags), QStringLiteral("<VLPROJECT> <A> '1<2' </A> <B> </B> </VLPROJECT>"));

    TVaravaRER back;
    ASSERT_TRUE(back.LoadFromString(x.AsString()));
    EXPECT_EQ(Dump(back.Root()), QStringLiteral("VLPROJECT(A='1<2',B)"));
    EXPECT_EQ(back.AsString(), x.AsString());
}

TEST(VaravaRER, DocumentWithoutRootIsEmptyText)
{
    TVaravaRER x;
    EXPECT_EQ(x.AsString(), QString());
    x.CreateRoot(QStringLiteral("r"));
    x.Clear();
    EXPECT_EQ(x.Root(), nullptr);
    EXPECT_EQ(x.AsString(), QString());
}

TEST(VaravaRER, EscapesOnlyAngleBracketsInNamesAndTexts)
{
    TVaravaRER x;
    x.CreateRoot(QStringLiteral("a<b>"));
    x.Root()->SetText(QStringLiteral("x>y & \"q\" &amp; \r\n\x01"));
    // The ampersand is left alone, so an existing &amp; is not doubled, and quotes, line breaks
    // and control characters go out raw. The name is escaped the same way in the opening and the
    // closing tag.
    EXPECT_EQ(x.AsString(), kDecl + QStringLiteral("<a&lt;b&gt;>x&gt;y & \"q\" &amp; \r\n\x01</a&lt;b&gt;>"));
}

TEST(VaravaRER, TextsAndNamesSurviveARoundTrip)
{
    const QString samples[] = {
        QStringLiteral("1<2>3"),           QStringLiteral("<<>>"),
        QStringLiteral("  padded \r\n"),   QStringLiteral("Проект «Лето» №5"),
        QStringLiteral("a & b \"c\" 'd'"), QStringLiteral("]]> and <![CDATA[ as text"),
    };
    for (const QString& s : samples) {
        TVaravaRER x;
        x.CreateRoot(QStringLiteral("r"));
        x.Root()->AddElement(s)->SetText(s);
        TVaravaRER back;
        ASSERT_TRUE(back.LoadFromString(x.AsString()));
        ASSERT_EQ(back.Root()->Elements().size(), 1u) << s.toStdString();
        EXPECT_EQ(back.Root()->Elements()[0]->Name(), s);
        EXPECT_EQ(back.Root()->Elements()[0]->Text(), s);
    }
    // Entities other than the two pass as they stand; a literal "&lt;" comes back as "<".
    TVaravaRER x;
    x.CreateRoot(QStringLiteral("r"));
    x.Root()->SetText(QStringLiteral("&lt; &amp; &quot;"));
    TVaravaRER back;
    ASSERT_TRUE(back.LoadFromString(x.AsString()));
    EXPECT_EQ(back.Root()->Text(), QStringLiteral("< &amp; &quot;"));
}

// Odd markup is not an error here: every row loads with True and no event, and the tree shows how
// it was read. A closing tag closes an element when it repeats the whole text of the opening tag;
// in the rows where it does not, it opens a child named with the slash. With A for a, /A becomes a
// child of a, and /r, which does not match /A, lands below it.
TEST(VaravaRER, ReadsTheGrammarAsItStands)
{
    struct Case {
        const char* what;
        QString text;
        // The tree as Dump prints it. In the mixed-content row t1 is replaced by t2, as an element
        // has one text, whereas the CDATA row gives abc because pieces with no tag between them
        // are joined first.
        QString tree;
    } cases[] = {
        {"attributes make part of the name, the closing tag a child", kDecl + R"(<a x="1">t</a>)",
         R"(a x="1"='t'(/a))"},
        {"self-closing tag is an element named a/", "<r><a/><b>x</b></r>", "r(a/(b='x',/r))"},
        {"comment reads as an element", "<r><!-- c --></r>", "r(!-- c --(/r))"},
        {"other processing instructions read as elements", "<r><?pi x?></r>", "r(?pi x?(/r))"},
        {"CDATA keeps brackets, passes the entity replacement", "<r><![CDATA[a<b>&lt;]]></r>", "r='a<b><'"},
        {"CDATA marker in any case", "<r><![cdata[x<y]]></r><s/>", "r='x<y'"},
        {"CDATA joins the other text", "<r>a<![CDATA[b]]>c</r>", "r='abc'"},
        {"CDATA without end loses its <!", "<r><![CDATA[abc</r>", "r='[CDATA[abc'"},
        {"every CDATA without end loses its <!", "<r><![CDATA[a<![CDATA[b</r>", "r='[CDATA[a[CDATA[b'"},
        {"an ended CDATA, then one without end", "<r><![CDATA[x]]><![CDATA[y</r>", "r='x[CDATA[y'"},
        {"closing tag in another case does not close", "<r><a>x</A></r>", "r(a='x'(/A(/r)))"},
        {"whitespace alone between tags is dropped", "<r>\r\n  <a>1</a>\r\n\t</r>", "r(a='1')"},
        {"whitespace around other text stays", "<a>  x \r\n</a>", "a='  x \r\n'"},
        {"blanks and control characters only read empty", "<a> \t\x01\x1f </a>", "a"},
        {"a text beginning ?xml reads empty", "<a>?xml is here</a>", "a"},
        {"two top-level elements: the second is ignored", "<a>1</a><b>2</b>", "a='1'"},
        {"text before the root and after the last tag is ignored", "junk<a>1</a>tail", "a='1'"},
        {"a > inside a tag ends it", R"(<a b=">">x</a>)", R"(a b="='">x'(/a))"},
        {"mixed content: the last text before closing wins", "<a>t1<b></b>t2</a>", "a='t2'(b)"},
        {"an unfinished tag at the end is dropped, built elements stay", "<a><b>1</b", "a(b='1')"},
        {"a closing tag with an empty name closes the document", "</><a>1</a>", "<none>"},
        {"a stray closing tag first becomes the root", "</x><a>1</a>", "/x(a='1')"},
        {"text without any tag is an empty document", "just text", "<none>"},
        {"the declaration alone is an empty document", kDecl, "<none>"},
    };
    for (const auto& c : cases) {
        TVaravaRER x;
        LoadCounter counter;
        counter.Attach(x);
        // True does not promise a root: the rows that end without a tree return it as well.
        EXPECT_TRUE(x.LoadFromString(c.text)) << c.what;
        EXPECT_EQ(Dump(x.Root()), c.tree) << c.what;
        EXPECT_EQ(counter.errors, 0) << c.what;
    }
}

TEST(VaravaRER, IndentedFileReadsLikeOneLine)
{
    TVaravaRER indented, flat;
    ASSERT_TRUE(
        indented.LoadFromString(kDecl + "\r\n<r>\r\n  <a>\r\n    <b>x</b>\r\n  </a>\r\n  <c>y</c>\r\n</r>\r\n"));
    ASSERT_TRUE(flat.LoadFromString(kDecl + "<r><a><b>x</b></a><c>y</c></r>"));
    EXPECT_EQ(indented.AsString(), flat.AsString());
}

TEST(VaravaRER, LoadReplacesTheTree)
{
    TVaravaRER x;
    ASSERT_TRUE(x.LoadFromString("<a><b>1</b></a>"));
    ASSERT_TRUE(x.LoadFromString("<c>2</c>"));
    EXPECT_EQ(Dump(x.Root()), QStringLiteral("c='2'"));
}

TEST(VaravaRER, EmptyTextFailsWithOneEvent)
{
    TVaravaRER x;
    LoadCounter counter;
    counter.Attach(x);
    x.CreateRoot(QStringLiteral("old"));
    // An empty string is refused, unlike text without tags, which loads with no root. The old root
    // is gone all the same, since the tree is dropped even when the load fails.
    EXPECT_FALSE(x.LoadFromString(QString()));
    EXPECT_EQ(counter.errors, 1);
    EXPECT_EQ(x.Root(), nullptr);
    // Without a handler the failure is the result alone.
    TVaravaRER quiet;
    EXPECT_FALSE(quiet.LoadFromString(QString()));
}

TEST(VaravaRER, EntryLimitIsEnforcedCleanly)
{
    // Every element gives two entries: exactly the limit loads...
    const int pairs = kMaxTagEntries / 2;
    QString text;
    text.reserve(pairs * 8);
    // All opening tags come before the first closing one, which makes a single chain nested pairs
    // levels deep.
    for (int i = 0; i < pairs; ++i)
        text += QLatin1String("<a>");
    for (int i = 0; i < pairs; ++i)
        text += QLatin1String("</a>");
    TVaravaRER x;
    LoadCounter counter;
    counter.Attach(x);
    ASSERT_TRUE(x.LoadFromString(kDecl + text));
    EXPECT_EQ(counter.errors, 0);

    // ...and the nesting, as deep as the limit allows, is written and freed
    // without exhausting the stack.
    const QString written = x.AsString();
    EXPECT_EQ(written, kDecl + text);
    TVaravaRER again;
    ASSERT_TRUE(again.LoadFromString(written));
    again.Clear();

    // One entry more is refused: False, one event, an empty tree.
    EXPECT_FALSE(x.LoadFromString(kDecl + text + QLatin1String("tail<b>")));
    EXPECT_EQ(counter.errors, 1);
    EXPECT_EQ(x.Root(), nullptr);
}

TEST(VaravaRER, AReaderMaySetItsOwnEntryLimit)
{
    // <a><b>t</b></a> yields five entries.
    const QString text = kDecl + QStringLiteral("<a><b>t</b></a>");
    TVaravaRER x;
    // The five entries are the tags a, b, /b, /a and the text t; the declaration does not count.
    // So 4 refuses the document and 5 just admits it. The same object can load again after the
    // refusal.
    x.SetMaxEntries(4);
    EXPECT_FALSE(x.LoadFromString(text));
    x.SetMaxEntries(5);
    ASSERT_TRUE(x.LoadFromString(text));
    EXPECT_EQ(x.AsString(), text);
}

TEST(VaravaRER, DeepUnclosedNestingStaysSafe)
{
    QString text;
    for (int i = 0; i < kMaxTagEntries; ++i)
        text += QLatin1String("<a>");
    TVaravaRER x;
    ASSERT_TRUE(x.LoadFromString(text));
    int depth = 0;
    // Follows the first child in a loop, as recursion this deep could exhaust the stack.
    for (const TElementDocXML* e = x.Root(); e; e = e->Elements().empty() ? nullptr : e->Elements()[0].get())
        ++depth;
    EXPECT_EQ(depth, kMaxTagEntries);
    // The writer supplies the missing closing tags, so each level takes 3 + 4 = 7 characters after
    // the declaration. The cast makes the product a qsizetype rather than an int.
    EXPECT_EQ(x.AsString().size(), kDecl.size() + qsizetype(kMaxTagEntries) * 7);
}

TEST(ElementDocXML, ChildrenAreAddedFoundAndDeleted)
{
    TElementDocXML e(QStringLiteral("root"));
    e.SetText(QStringLiteral("t"));
    e.AddElement(QStringLiteral("a"))->SetText(QStringLiteral("1"));
    e.AddElement(QStringLiteral("A"))->SetText(QStringLiteral("2"));
    TElementDocXML* third = e.AddElement(QStringLiteral("a"));
    third->SetText(QStringLiteral("3"));
    third->AddElement(QStringLiteral("deep"));

    // Names match by case, so A is left out, and the matches come in the order they were added.
    const TBlockDocXML as = e.ElementsByName(QStringLiteral("a"));
    ASSERT_EQ(as.size(), 2u);
    EXPECT_EQ(as[0]->Text(), QStringLiteral("1"));
    EXPECT_EQ(as[1]->Text(), QStringLiteral("3"));
    EXPECT_TRUE(e.ElementsByName(QStringLiteral("b")).empty());

    EXPECT_FALSE(e.Delete(-1));
    // Three children have the indices 0 to 2, so 3 is the first one past the end; a refused index
    // changes nothing.
    EXPECT_FALSE(e.Delete(3));
    EXPECT_EQ(Dump(&e), QStringLiteral("root='t'(a='1',A='2',a='3'(deep))"));
    EXPECT_TRUE(e.Delete(1));
    EXPECT_EQ(Dump(&e), QStringLiteral("root='t'(a='1',a='3'(deep))"));

    // Clear removes the children and leaves the element's own name and text.
    e.Clear();
    EXPECT_EQ(Dump(&e), QStringLiteral("root='t'"));
}

TEST(VaravaRER, CreateRootReplacesTheDocument)
{
    TVaravaRER x;
    x.CreateRoot(QStringLiteral("first"));
    x.Root()->AddElement(QStringLiteral("child"));
    x.CreateRoot(QStringLiteral("second"));
    EXPECT_EQ(Dump(x.Root()), QStringLiteral("second"));
}

TEST(VaravaRERFiles, SavesInWindows1251WithCrLfLines)
{
    TempFolder dir;
    TVaravaRER x;
    x.CreateRoot(QStringLiteral("Проект"));
    // Holds three kinds of line break and a character that Windows-1251 lacks. Saving turns each
    // break into CR LF, adds one at the end and writes the missing character as a question mark, a
    // loss that shows again in the text read back.
    x.Root()->SetText(QStringLiteral("a\nb\r\nc\rd 日"));
    const QString path = dir.File(QStringLiteral("doc.xml"));
    ASSERT_TRUE(x.SaveAsFile(path));
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><\xCF\xF0\xEE\xE5\xEA\xF2>a\r\nb\r\nc\r\nd ?"
        "</\xCF\xF0\xEE\xE5\xEA\xF2>\r\n";
    EXPECT_EQ(ReadAll(path), expected);

    TVaravaRER back;
    // The declaration in this file names UTF-16 while the bytes are Windows-1251. With no byte
    // order mark the reader takes Windows-1251, whatever the declaration says.
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(back.Root()->Name(), QStringLiteral("Проект"));
    EXPECT_EQ(back.Root()->Text(), QStringLiteral("a\r\nb\r\nc\r\nd ?"));
}

TEST(VaravaRERFiles, EmptyDocumentGivesEmptyFileThatDoesNotLoad)
{
    TempFolder dir;
    const QString path = dir.File(QStringLiteral("empty.xml"));
    TVaravaRER x;
    ASSERT_TRUE(x.SaveAsFile(path));
    EXPECT_EQ(ReadAll(path), QByteArray());
    LoadCounter counter;
    counter.Attach(x);
    EXPECT_FALSE(x.LoadFromFile(path));
    EXPECT_EQ(counter.errors, 1);
}

TEST(VaravaRERFiles, LoadDetectsByteOrderMarks)
{
    TempFolder dir;
    const QString text = QStringLiteral("<r>Ёлка</r>");
    struct Case {
        const char* what;
        // The UTF-16 rows contain zero bytes, so their lengths are given: the text has 11
        // characters, hence 22 bytes, plus 2 for the mark. The UTF-16LE row copies the characters
        // as they lie in memory, which suits a little-endian machine. The last row has no mark and
        // is read as Windows-1251.
        QByteArray bytes;
    } cases[] = {
        {"UTF-8", QByteArray("\xEF\xBB\xBF") + text.toUtf8()},
        {"UTF-16LE",
         QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(u"<r>Ёлка</r>"), text.size() * 2)},
        {"UTF-16BE", QByteArray("\xFE\xFF\0<\0r\0>\x04\x01\x04\x3B\x04\x3A\x04\x30\0<\0/\0r\0>", 2 + text.size() * 2)},
        {"Windows-1251", QByteArray("<r>\xA8\xEB\xEA\xE0</r>")},
    };
    for (const auto& c : cases) {
        const QString path = dir.Write(QString::fromLatin1(c.what), c.bytes);
        TVaravaRER x;
        ASSERT_TRUE(x.LoadFromFile(path)) << c.what;
        ASSERT_NE(x.Root(), nullptr) << c.what;
        EXPECT_EQ(x.Root()->Text(), QStringLiteral("Ёлка")) << c.what;
    }
}

TEST(VaravaRERFiles, LoadJoinsLinesWithCrLf)
{
    TempFolder dir;
    struct Case {
        // LF, CR and CR LF each count as one break, but LF followed by CR counts as two, which
        // leaves an empty line before e. The break after the root in the second row is outside the
        // tree, and the lone break in the third is dropped as whitespace.
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"<r>a\nb\rc\r\nd\n\re</r>", QStringLiteral("a\r\nb\r\nc\r\nd\r\n\r\ne")},
        {"<r>a\r\nb</r>\n", QStringLiteral("a\r\nb")},
        {"<r>\r\n</r>", QString()},
    };
    for (const auto& c : cases) {
        TVaravaRER x;
        ASSERT_TRUE(x.LoadFromFile(dir.Write(QStringLiteral("lines.xml"), c.bytes)));
        EXPECT_EQ(x.Root()->Text(), c.text) << c.bytes.toStdString();
    }
    // A file of line breaks alone holds no document, but it is a text.
    TVaravaRER x;
    EXPECT_TRUE(x.LoadFromFile(dir.Write(QStringLiteral("blank.xml"), "\n")));
    EXPECT_EQ(x.Root(), nullptr);
}

TEST(VaravaRERFiles, FailuresAreReported)
{
    TempFolder dir;
    TVaravaRER x;
    LoadCounter counter;
    counter.Attach(x);
    x.CreateRoot(QStringLiteral("kept?"));
    // The root is dropped even though there is no file to read, so a caller cannot fall back on
    // the old document.
    EXPECT_FALSE(x.LoadFromFile(dir.File(QStringLiteral("missing.xml"))));
    EXPECT_EQ(counter.errors, 1);
    EXPECT_EQ(x.Root(), nullptr);
    EXPECT_FALSE(x.LoadFromFile(dir.Path()));
    EXPECT_EQ(counter.errors, 2);

    x.CreateRoot(QStringLiteral("r"));
    EXPECT_FALSE(x.SaveAsFile(dir.File(QStringLiteral("no/such/folder/doc.xml"))));
    EXPECT_EQ(counter.errors, 2); // saving reports by its result only
}

TEST(VaravaRERFiles, FailedSaveKeepsThePreviousFile)
{
    TempFolder dir;
    const QString path = dir.Write(QStringLiteral("doc.xml"), "old");
    TVaravaRER x;
    x.CreateRoot(QStringLiteral("r"));
    x.Root()->SetText(QString(4096, u'x'));
    bool saved = true;
    {
        // The text alone has 4096 characters against the 1024 passed to FileSizeLimit, so the save
        // cannot finish. The inner block ends the limit before the checks run.
        FileSizeLimit full(1024);
        saved = x.SaveAsFile(path);
    }
    EXPECT_FALSE(saved);
    // The old bytes must still be whole, which rules out a save that empties the target before the
    // new content is complete.
    EXPECT_EQ(ReadAll(path), QByteArray("old"));
}
