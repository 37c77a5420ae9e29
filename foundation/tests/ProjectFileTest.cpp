/*
 * Checks both generations of the project container against bytes composed by hand. LE32, LE64,
 * U16, Str and Container build the expected frame without the stream routines under test, so a
 * mistake shared by a writer and its reader still shows. Files are saved through OpenFile, the
 * element and value calls, FlushXML and CloseFile, then compared whole or read back. The program
 * folder, the locale and the two temporary-file managers are program-wide: the first two are
 * restored by guard objects, and the managers keep their files from test to test.
 */
#include "foundation/ProgramFolder.h"
#include "foundation/ZelProjectFile.h"
#include "foundation/ZelTempManager.h"
#include "foundation/qx_ProjectFile.h"
#include "foundation/qx_StreamUtils.h"
#include "foundation/qx_TempManager.h"
#include "foundation/tests/FileSizeLimit.h"
#include "platform/Exceptions.h"
#include "platform/testing/TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using testing_support::PatternBytes;
using testing_support::ReadAll;
using testing_support::TempFolder;

namespace {

// The declaration each saved document starts with. The text follows the length directly in
// UTF-16LE, with no byte order mark in front of it.
const QString kDecl = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>");

QByteArray LE32(qint32 v)
{
    QByteArray b(4, Qt::Uninitialized);
    // Writes the low byte first on any host, so the expected bytes do not depend on the machine
    // running the test.
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray LE64(qint64 v)
{
    QByteArray b(8, Qt::Uninitialized);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray U16(const QString& s)
{
    // Two bytes for each code unit, so a character outside the basic plane takes four.
    QByteArray b(s.size() * 2, Qt::Uninitialized);
    qToLittleEndian<char16_t>(s.utf16(), s.size(), b.data());
    return b;
}

// The length-prefixed UTF-16LE string of the frame.
QByteArray Str(const QString& s)
{
    // The prefix counts code units and not bytes: "a.ico" gives 5, followed by ten bytes.
    return LE32(qint32(s.size())) + U16(s);
}

// A whole container: records, then the XML record at its offset, then that offset.
QByteArray Container(const QByteArray& records, const QString& xml)
{
    // The XML record starts where the embedded records end, so their total size is its offset, and
    // 0 when there are none.
    return records + Str(xml) + LE64(records.size());
}

// The program folder, moved for one test.
class ProgramFolderAt {
public:
    // FPrevious is initialised before the body runs, so it holds the old folder. The folder is
    // taken as it is given, and the caller adds the closing slash.
    explicit ProgramFolderAt(const QString& folder) : FPrevious(ProgramPath) { ProgramPath = folder; }
    ~ProgramFolderAt() { ProgramPath = FPrevious; }

private:
    QString FPrevious;
};

// The user's locale, switched for one test.
class LocaleAs {
public:
    // QLocale() copies the current default, which has to happen before setDefault replaces it.
    explicit LocaleAs(const QLocale& locale) : FPrevious(QLocale()) { QLocale::setDefault(locale); }
    ~LocaleAs() { QLocale::setDefault(FPrevious); }

private:
    QLocale FPrevious;
};

TDateTime DateTime(int y, int m, int d, int h = 0, int n = 0, int s = 0)
{
    // The last number is the milliseconds. An impossible date fails the test here instead of
    // passing a wrong expected value on.
    TDateTime v = 0;
    EXPECT_TRUE(qx_ProjectFile::TryEncodeDateTime(y, m, d, h, n, s, 0, v));
    return v;
}

// Runs the action and returns the message of the Exception it raises. Derived classes are caught
// too, so className is what tells a plain Exception from, say, an EReadError. Anything that is not
// an Exception passes through to the test.
QString ExceptionMessage(const std::function<void()>& action, QString* className = nullptr)
{
    try {
        action();
    } catch (const Exception& e) {
        if (className)
            *className = e.ClassName();
        return e.Message();
    }
    // A text that no expected message equals, so an action that raises nothing fails the
    // comparison.
    return QStringLiteral("<nothing raised>");
}

} // namespace

// ---------------------------------------------------------------------------
// The frame

TEST(ProjectFileFrame, ContainerWithoutEmbeddedFilesIsTheRecordAndTheOffset)
{
    TempFolder dir;
    const QString path = dir.File(QStringLiteral("p.vlp"));
    qx_ProjectFile::TProjectFile pf;
    pf.SetFileName(path);
    pf.OpenFile(false);
    // A null parent makes the element the root of the document.
    TElementDocXML* root = pf.AddElementXML(QStringLiteral("VLPROJECT"), nullptr);
    // The "<" has to be escaped in the stored text, or the document could not be parsed again.
    pf.WriteString(pf.AddElementXML(QStringLiteral("A"), root), QStringLiteral("X"), QStringLiteral("1<2"));
    pf.AddElementXML(QStringLiteral("B"), root);
    pf.FlushXML();
    pf.CloseFile();
    EXPECT_EQ(pf.FileState(), qx_ProjectFile::pfsClosed);

    // B has no content and is still written as a pair of tags, not in the short form; the byte
    // comparison below depends on it.
    const QString xml = kDecl + QStringLiteral("<VLPROJECT><A><X>1&lt;2</X></A><B></B></VLPROJECT>");
    const QByteArray bytes = ReadAll(path);
    EXPECT_EQ(bytes, Container({}, xml));
    // Two bytes for each character, plus 4 for the length prefix and 8 for the closing offset.
    EXPECT_EQ(bytes.size(), 2 * xml.size() + 12);
    EXPECT_EQ(bytes.right(8), LE64(0));
}

TEST(ProjectFileFrame, TwoEmbeddedFilesReadBackByBothGenerations)
{
    TempFolder dir;
    const QByteArray iconBytes = PatternBytes(1000, 7);
    // More than 65535 bytes, so a size or position cut to 16 bits would not read back.
    const QByteArray picBytes = PatternBytes(70000, 8);
    const QString icon = dir.Write(QStringLiteral("src/a.ico"), iconBytes);
    // Two dots and Cyrillic letters: only ".png" may become the extension of the extracted file.
    const QString pic = dir.Write(QStringLiteral("src/Фото.b.png"), picBytes);
    const QString path = dir.File(QStringLiteral("two.vlp"));

    qx_ProjectFile::TProjectFile writer;
    writer.SetFileName(path);
    writer.OpenFile(false);
    TElementDocXML* root = writer.AddElementXML(QStringLiteral("P"), nullptr);
    writer.WriteFile(root, QStringLiteral("Icon"), icon, false);
    writer.WriteFile(root, QStringLiteral("Pic"), pic, false);
    writer.FlushXML();
    writer.CloseFile();

    // The record takes 4 + 10 bytes for the name, 8 for the size and 1000 for the content, so the
    // second one begins at 1022.
    const QByteArray first = Str(QStringLiteral("a.ico")) + LE64(iconBytes.size()) + iconBytes;
    const QByteArray second = Str(QStringLiteral("Фото.b.png")) + LE64(picBytes.size()) + picBytes;
    // The element keeps the full path of the source, while the record in front of it holds only
    // the bare name.
    const QString xml = kDecl + QStringLiteral("<P><Icon>%1<BeginPos>0</BeginPos></Icon><Pic>%2<BeginPos>%3</BeginPos>"
                                               "</Pic></P>")
                                    .arg(icon, pic)
                                    .arg(first.size());
    EXPECT_EQ(ReadAll(path), Container(first + second, xml));

    qx_ProjectFile::TProjectFile older;
    older.SetFileName(path);
    older.OpenFile(true);
    EXPECT_EQ(older.FileState(), qx_ProjectFile::pfsOpen);
    // The tags were written as "Icon" and "Pic": ReadFile ignores ASCII case, and a null parent
    // means the root.
    const QString olderIcon = older.ReadFile(nullptr, QStringLiteral("ICON"), QString(), false);
    const QString olderPic = older.ReadFile(nullptr, QStringLiteral("pic"), QString(), false);
    // Each generation extracts into the folder of its own manager; the newer one is checked
    // against the other manager below.
    EXPECT_TRUE(olderIcon.startsWith(qx_TempManager::TempManager().TempPath()));
    EXPECT_TRUE(olderIcon.endsWith(QStringLiteral(".ico")));
    EXPECT_TRUE(olderPic.endsWith(QStringLiteral(".png")));
    EXPECT_EQ(ReadAll(olderIcon), iconBytes);
    EXPECT_EQ(ReadAll(olderPic), picBytes);
    // With NoReadFile the stored path comes back and nothing is extracted.
    EXPECT_EQ(older.ReadFile(nullptr, QStringLiteral("Icon"), QString(), true), icon);

    ZelProjectFile::TProjectFile newer;
    newer.SetFileName(path);
    // The false keeps the container open after loading; the embedded files are still to be read
    // from it.
    newer.OpenFile(true, 0, false);
    const QString newerIcon = newer.ReadFile(nullptr, QStringLiteral("Icon"), QString());
    const QString newerPic = newer.ReadFile(nullptr, QStringLiteral("Pic"), QString());
    EXPECT_TRUE(newerIcon.startsWith(ZelTempManager::TempManager().TempPath()));
    EXPECT_EQ(ReadAll(newerIcon), iconBytes);
    EXPECT_EQ(ReadAll(newerPic), picBytes);
}

TEST(ProjectFileFrame, NewerGenerationWritesTheSameFrame)
{
    TempFolder dir;
    const QByteArray content = PatternBytes(300, 3);
    const QString source = dir.Write(QStringLiteral("c.jpg"), content);
    const QString path = dir.File(QStringLiteral("new.vlp"));
    {
        ZelProjectFile::TProjectFile pf;
        pf.SetFileName(path);
        pf.OpenFile(false, 0, false);
        TElementDocXML* root = pf.AddElementXML(QStringLiteral("Preset"), nullptr);
        // Small enough for 32 bits, so the older generation can read it back below.
        pf.WriteInteger(root, QStringLiteral("Small"), -7);
        pf.WriteFile(root, QStringLiteral("Cover"), source);
        pf.FlushXML();
        pf.CloseFile();
    }
    // Built by the same rule as for the older generation; both have to produce the same bytes, or
    // files could not be exchanged between them.
    const QByteArray record = Str(QStringLiteral("c.jpg")) + LE64(content.size()) + content;
    EXPECT_EQ(
        ReadAll(path),
        Container(record, kDecl + QStringLiteral("<Preset><Small>-7</Small><Cover>%1<BeginPos>0</BeginPos></Cover>"
                                                 "</Preset>")
                                      .arg(source)));

    qx_ProjectFile::TProjectFile older;
    older.SetFileName(path);
    older.OpenFile(true);
    EXPECT_EQ(older.ReadInteger(nullptr, QStringLiteral("Small"), 0), -7);
    EXPECT_EQ(ReadAll(older.ReadFile(nullptr, QStringLiteral("Cover"), QString(), false)), content);
}

TEST(ProjectFileFrame, RecordsPastFourGigabytesAreFoundInFull)
{
    // A sparse file: an embedded record beyond 4 GiB, the XML record after it.
    TempFolder dir;
    const QString path = dir.File(QStringLiteral("big.vlp"));
    // Beyond 4,294,967,296, so both BeginPos and the closing offset need 64 bits. Cut to 32 bits
    // the position would be 705,032,704, inside the hole, where only zeros are read.
    const qint64 beginPos = 5'000'000'000LL;
    const QByteArray content = PatternBytes(100, 9);
    const QByteArray record = Str(QStringLiteral("far.bin")) + LE64(content.size()) + content;
    const QString xml = kDecl + QStringLiteral("<P><F>x<BeginPos>%1</BeginPos></F></P>").arg(beginPos);
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Seeking past the end and then writing leaves a hole that takes no disc space on file
        // systems with sparse files; elsewhere the test is skipped.
        if (!f.seek(beginPos) || f.write(record) != record.size())
            GTEST_SKIP() << "no sparse files here";
        // The record is 18 + 8 + 100 bytes long, so the XML record begins at 5,000,000,126.
        const qint64 x = f.pos();
        ASSERT_EQ(f.write(Str(xml) + LE64(x)), 2 * xml.size() + 12);
    }
    qx_ProjectFile::TProjectFile older;
    older.SetFileName(path);
    older.OpenFile(true);
    EXPECT_EQ(ReadAll(older.ReadFile(nullptr, QStringLiteral("F"), QString(), false)), content);

    ZelProjectFile::TProjectFile newer;
    newer.SetFileName(path);
    newer.OpenFile(true, 0, false);
    EXPECT_EQ(ReadAll(newer.ReadFile(nullptr, QStringLiteral("F"), QString())), content);
}

TEST(ProjectFileFrame, DamagedContainersRaiseTheHeaderError)
{
    const QString goodXml = kDecl + QStringLiteral("<P></P>");
    // The text has 46 characters, so the whole container is 4 + 92 + 8 = 104 bytes, from which the
    // cases below are cut or altered.
    const QByteArray good = Container({}, goodXml);
    // With the last 3 bytes gone, the final eight read as 15872, past the end of the remaining
    // 101. The offset into the trailer is 2 * 46 + 4 = 96, exactly where the trailer starts, so no
    // room is left for a record. With bytes appended, the final eight are letters and not an
    // offset.
    struct Case {
        const char* what;
        QByteArray bytes;
        QString textInMessage; // what the newer generation quotes
    } cases[] = {
        {"empty file", {}, {}},
        {"shorter than a trailer", QByteArray("\0\0\0", 3), {}},
        {"truncated: trailer cut off", good.left(good.size() - 3), {}},
        {"truncated: text cut short", good.left(20) + LE64(0), {}},
        {"offset past the end", Str(goodXml) + LE64(1'000'000), {}},
        {"offset into the trailer", Str(goodXml) + LE64(2 * goodXml.size() + 4), {}},
        {"negative offset", Str(goodXml) + LE64(-4), {}},
        {"huge offset", Str(goodXml) + LE64(std::numeric_limits<qint64>::max()), {}},
        {"negative length", LE32(-1) + U16(goodXml) + LE64(0), {}},
        {"huge length", LE32(0x7FFFFFFF) + U16(goodXml) + LE64(0), {}},
        {"length beyond the record", LE32(goodXml.size() + 1) + U16(goodXml) + LE64(0), {}},
        {"empty document (L = 0)", Container({}, {}), {}},
        {"text not beginning <?xml", Container({}, QStringLiteral("<P></P>")), QStringLiteral("<P></P>")},
        {"declaration in another case", Container({}, QStringLiteral("<?XML?><P></P>")),
         QStringLiteral("<?XML?><P></P>")},
        {"bytes appended after the trailer", good + QByteArray(16, 'z'), {}},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        const QString path = dir.Write(QStringLiteral("damaged.vlp"), c.bytes);
        qx_ProjectFile::TProjectFile older;
        older.SetFileName(path);
        QString className;
        // The older generation gives the same text for every kind of damage.
        EXPECT_EQ(ExceptionMessage([&] { older.OpenFile(true); }, &className), QStringLiteral("Invalid file header"))
            << c.what;
        // The class has to be the plain Exception; a stream error raised while reading may not
        // come through as an EReadError.
        EXPECT_EQ(className, QStringLiteral("Exception")) << c.what;
        // A failed open leaves the object closed, so no file handle is kept and the caller has
        // nothing to undo.
        EXPECT_EQ(older.FileState(), qx_ProjectFile::pfsClosed) << c.what;

        ZelProjectFile::TProjectFile newer;
        newer.SetFileName(path);
        // The newer message adds the text it found in brackets. They stay empty when no text could
        // be read, and hold it when the record was sound but did not begin with the declaration.
        EXPECT_EQ(ExceptionMessage([&] { newer.OpenFile(true, 0, false); }),
                  QStringLiteral("Invalid file header (") + c.textInMessage + u')')
            << c.what;
        EXPECT_EQ(newer.FileState(), ZelProjectFile::pfsClosed) << c.what;
        // A negative or oversized distance from the end is no container either.
        EXPECT_THROW(newer.OpenFile(true, -1, false), Exception) << c.what;
        EXPECT_THROW(newer.OpenFile(true, 0x7FFFFFFF, false), Exception) << c.what;
    }
}

TEST(ProjectFileFrame, MissingFileRaisesTheOpenError)
{
    TempFolder dir;
    qx_ProjectFile::TProjectFile older;
    older.SetFileName(dir.File(QStringLiteral("missing.vlp")));
    EXPECT_THROW(older.OpenFile(true), EFOpenError);
    // A folder exists under this name but cannot be read as a file, which counts as a failed open
    // and not as a damaged container.
    older.SetFileName(dir.Path());
    EXPECT_THROW(older.OpenFile(true), EFOpenError);
    // The parent folder is missing, so starting a save already fails in OpenFile, before any value
    // is written.
    older.SetFileName(dir.File(QStringLiteral("no/folder/new.vlp")));
    EXPECT_THROW(older.OpenFile(false), EFCreateError);

    ZelProjectFile::TProjectFile newer;
    newer.SetFileName(dir.File(QStringLiteral("missing.vlp")));
    EXPECT_THROW(newer.OpenFile(true, 0, false), EFOpenError);
}

TEST(ProjectFileFrame, DamagedEmbeddedRecordsRaiseReadErrors)
{
    const QByteArray content("abc");
    // Each case damages one field of a record. The name length 0x40000000 turns negative when
    // doubled in 32 bits, so a check has to widen it first. In the last case only 3 bytes of the
    // size exist; the other five come from the XML record behind it and end in the "<" of the
    // text, which makes a huge number.
    struct Case {
        const char* what;
        QByteArray records;
        QString beginPos;
    } cases[] = {
        {"begin position past the end", Str("a.ico") + LE64(3) + content, QStringLiteral("999999")},
        {"negative begin position", Str("a.ico") + LE64(3) + content, QStringLiteral("-5")},
        {"name length beyond the end", LE32(0x40000000) + U16("a.ico") + LE64(3) + content, QStringLiteral("0")},
        {"negative name length", LE32(-2) + U16("a.ico") + LE64(3) + content, QStringLiteral("0")},
        {"size beyond the end", Str("a.ico") + LE64(0x7FFFFFFFFFFFLL) + content, QStringLiteral("0")},
        {"negative size", Str("a.ico") + LE64(-3) + content, QStringLiteral("0")},
        {"record cut in its size", Str("a.ico") + QByteArray(3, '\0'), QStringLiteral("0")},
    };
    TempFolder dir;
    for (const auto& c : cases) {
        // F refers to an embedded file and S to a raw stream of 2 bytes, both at the same
        // position.
        const QString xml =
            kDecl +
            QStringLiteral("<P><F>x<BeginPos>%1</BeginPos></F><S>2<BeginPos>%1</BeginPos></S></P>").arg(c.beginPos);
        const QString path = dir.Write(QStringLiteral("rec.vlp"), Container(c.records, xml));
        // The manager serves the whole program and may already hold files of other tests, so only
        // the difference counts.
        const int olderHandedOut = qx_TempManager::TempManager().FilesList().size();

        qx_ProjectFile::TProjectFile older;
        older.SetFileName(path);
        // Opening succeeds because the XML record is intact; the damage comes to light only when
        // the embedded file is asked for.
        older.OpenFile(true);
        EXPECT_THROW(older.ReadFile(nullptr, QStringLiteral("F"), QString(), false), EReadError) << c.what;
        // The record has to be checked before a temporary name is taken, so a failed read adds no
        // file to the list.
        EXPECT_EQ(qx_TempManager::TempManager().FilesList().size(), olderHandedOut) << c.what;

        ZelProjectFile::TProjectFile newer;
        newer.SetFileName(path);
        newer.OpenFile(true, 0, false);
        EXPECT_THROW(newer.ReadFile(nullptr, QStringLiteral("F"), QString()), EReadError) << c.what;
        QBuffer sink;
        sink.open(QIODevice::WriteOnly);
        // A raw stream has no name or size in front of its bytes, so of these cases only a wrong
        // position can make it fail.
        if (QString(c.what).contains(QStringLiteral("begin position"))) {
            EXPECT_THROW(newer.ReadStream(nullptr, QStringLiteral("S"), &sink), EReadError) << c.what;
        }
    }
}

TEST(ProjectFileFrame, EmbeddedNamesNeverLeadOutOfTheExtractionFolder)
{
    // Stored names that climb out of a folder, with both kinds of separator, and an absolute one.
    // In the third case the only dots lie in the folder part, so the extracted file gets no
    // extension.
    struct Case {
        QString stored;
        qint64 size;
        QString expectedEnd; // of the result
    } cases[] = {
        {QStringLiteral("../../escape.sh"), 4, QStringLiteral(".sh")},
        {QStringLiteral("..\\..\\escape.ico"), 4, QStringLiteral(".ico")},
        {QStringLiteral("a.dir/../../x"), 4, QString()},
        {QStringLiteral("/etc/passwd"), 0, QStringLiteral("passwd")},
        {QStringLiteral("..\\..\\bare.ico"), 0, QStringLiteral("bare.ico")},
    };
    TempFolder dir;
    const QString outside = QFileInfo(qx_TempManager::TempManager().TempPath()).dir().absolutePath();
    for (const auto& c : cases) {
        // The content is as long as the size says, so the record itself is sound and only the name
        // is unusual.
        const QByteArray records = Str(c.stored) + LE64(c.size) + QByteArray(c.size, 'e');
        const QString path =
            dir.Write(QStringLiteral("names.vlp"),
                      Container(records, kDecl + QStringLiteral("<P><F>x<BeginPos>0</BeginPos></F></P>")));
        qx_ProjectFile::TProjectFile pf;
        pf.SetFileName(path);
        pf.OpenFile(true);
        const QString result = pf.ReadFile(nullptr, QStringLiteral("F"), QString(), false);
        // A record without bytes makes no temporary file; its result is the last part of the
        // stored name.
        if (c.size == 0) {
            EXPECT_EQ(result, c.expectedEnd) << c.stored.toStdString();
            continue;
        }
        // The extracted file lies directly in the manager's folder, neither above it nor in a
        // folder below.
        EXPECT_EQ(QFileInfo(result).absolutePath() + u'/', qx_TempManager::TempManager().TempPath())
            << c.stored.toStdString();
        EXPECT_TRUE(QFileInfo(result).fileName().endsWith(c.expectedEnd)) << result.toStdString();
        EXPECT_FALSE(QFileInfo(result).fileName().contains(u'/'));
        EXPECT_FALSE(QFile::exists(outside + QStringLiteral("/escape.sh")));
    }
}

// ---------------------------------------------------------------------------
// Saving

TEST(ProjectFileSave, FailedWriteRaisesAndKeepsThePreviousProject)
{
    TempFolder dir;
    const QString path = dir.File(QStringLiteral("keep.vlp"));
    // Four times the limit set below, so the save is sure to fail while this file is being
    // embedded.
    const QString big = dir.Write(QStringLiteral("big.bin"), PatternBytes(64 * 1024, 5));
    // One complete save. When a write throws, pf is destroyed on the way out without FlushXML
    // having run, which must discard the unfinished file.
    auto save = [&](int value, bool embed) {
        qx_ProjectFile::TProjectFile pf;
        pf.SetFileName(path);
        pf.OpenFile(false);
        TElementDocXML* root = pf.AddElementXML(QStringLiteral("P"), nullptr);
        pf.WriteInteger(root, QStringLiteral("V"), value);
        if (embed)
            pf.WriteFile(root, QStringLiteral("F"), big, false);
        pf.FlushXML();
        pf.CloseFile();
    };
    save(1, false);
    const QByteArray before = ReadAll(path);
    {
        // The small project saved before lies far below 16 KiB; only the embedded 64 KiB run into
        // the limit. The braces lift it again before the next step.
        FileSizeLimit full(16 * 1024);
        EXPECT_THROW(save(2, true), EWriteError);
    }
    EXPECT_EQ(ReadAll(path), before);
    // The two are keep.vlp and big.bin; a third would be what the failed save left behind.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files).size(), 2); // no temporary file left behind

    // Newer generation, failing in a raw stream.
    {
        QFile source(big);
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        ZelProjectFile::TProjectFile pf;
        pf.SetFileName(path);
        pf.OpenFile(false, 0, false);
        TElementDocXML* root = pf.AddElementXML(QStringLiteral("P"), nullptr);
        // Set after the container has been opened, so that the failure falls into WriteStream.
        // Declared last, it is lifted before pf is destroyed.
        FileSizeLimit full(16 * 1024);
        EXPECT_THROW(pf.WriteStream(root, QStringLiteral("S"), &source), EWriteError);
    }
    EXPECT_EQ(ReadAll(path), before);

    // With the limit gone the same save goes through, so the failures left nothing in its way.
    save(3, true);
    qx_ProjectFile::TProjectFile pf;
    pf.SetFileName(path);
    pf.OpenFile(true);
    EXPECT_EQ(pf.ReadInteger(nullptr, QStringLiteral("V"), 0), 3);
}

TEST(ProjectFileSave, AnUncompletedSaveIsDiscarded)
{
    TempFolder dir;
    // The old project is composed by hand, so the test does not depend on a save having worked
    // before.
    const QString path = dir.Write(QStringLiteral("p.vlp"), Container({}, kDecl + QStringLiteral("<Old></Old>")));
    const QByteArray before = ReadAll(path);
    {
        qx_ProjectFile::TProjectFile pf;
        pf.SetFileName(path);
        pf.OpenFile(false);
        pf.AddElementXML(QStringLiteral("New"), nullptr);
        pf.CloseFile(); // without FlushXML nothing replaces the old file
    }
    EXPECT_EQ(ReadAll(path), before);
    {
        ZelProjectFile::TProjectFile pf;
        pf.SetFileName(path);
        pf.OpenFile(false, 0, false);
        pf.AddElementXML(QStringLiteral("New"), nullptr);
        // The name changes while the container is open and not flushed. The unfinished save must
        // neither replace the old file nor turn up under the new name.
        pf.SetFileName(dir.File(QStringLiteral("other.vlp"))); // closes, discarding
    }
    EXPECT_EQ(ReadAll(path), before);
    EXPECT_FALSE(QFile::exists(dir.File(QStringLiteral("other.vlp"))));
    {
        // Completed but never closed: the destructor still saves it.
        qx_ProjectFile::TProjectFile pf;
        pf.SetFileName(path);
        pf.OpenFile(false);
        pf.AddElementXML(QStringLiteral("New"), nullptr);
        pf.FlushXML();
    }
    // The old document is gone entirely, so a completed save replaces the file and does not add to
    // it.
    EXPECT_EQ(ReadAll(path), Container({}, kDecl + QStringLiteral("<New></New>")));
}

TEST(ProjectFileSave, EmbeddingNeedsAContainerOpenForWriting)
{
    TempFolder dir;
    const QString source = dir.Write(QStringLiteral("a.ico"), "icon");
    qx_ProjectFile::TProjectFile pf;
    // Elements can be built with no file open; only embedding needs one.
    TElementDocXML* root = pf.AddElementXML(QStringLiteral("P"), nullptr);
    EXPECT_THROW(pf.WriteFile(root, QStringLiteral("F"), source, false), EWriteError);
    // The element may not be added before the failure, or the document would point to a record
    // that was never stored.
    EXPECT_TRUE(root->Elements().empty());
    // Writing needs a parent even though a root exists here; a null parent stands for the root
    // only when reading.
    EXPECT_THROW(pf.WriteString(nullptr, QStringLiteral("T"), QStringLiteral("v")), Exception);
}

// ---------------------------------------------------------------------------
// Elements and value forms

TEST(ProjectFileValues, ElementsAreFoundAsTheContainerSays)
{
    qx_ProjectFile::TProjectFile pf;
    // With no document yet, lookups answer as for a missing tag and do not raise.
    EXPECT_EQ(pf.GetRoot(), nullptr);
    EXPECT_EQ(pf.ReadString(nullptr, QStringLiteral("A"), QStringLiteral("def")), QStringLiteral("def"));
    EXPECT_FALSE(pf.TagExists(nullptr, QStringLiteral("A")));

    // Adding another root discards this one with its child, so pointers into the earlier document
    // must not be used afterwards.
    pf.AddElementXML(QStringLiteral("Old"), nullptr)->AddElement(QStringLiteral("Gone"));
    TElementDocXML* root = pf.AddElementXML(QStringLiteral("Root"), nullptr);
    EXPECT_EQ(pf.GetRoot(), root);
    EXPECT_TRUE(root->Elements().empty()); // a new root replaces the whole document

    pf.WriteString(root, QStringLiteral("Name"), QStringLiteral("first"));
    pf.WriteString(root, QStringLiteral("Name"), QStringLiteral("second"));
    pf.WriteString(root, QStringLiteral("Empty"), QString());
    TElementDocXML* sub = pf.AddElementXML(QStringLiteral("Sub"), root);
    pf.WriteInteger(sub, QStringLiteral("N"), 5);

    // Two called Name, then Empty and Sub; N belongs to Sub and is not counted.
    EXPECT_EQ(root->Elements().size(), 4u); // writing a tag twice gives two children
    // Reading ignores ASCII case and takes the first of two namesakes.
    EXPECT_EQ(pf.ReadString(nullptr, QStringLiteral("NAME"), QString()), QStringLiteral("first"));
    EXPECT_EQ(pf.GetElementXML(QStringLiteral("Sub"), nullptr), sub);
    // GetElementXML compares names exactly, unlike the value readers.
    EXPECT_EQ(pf.GetElementXML(QStringLiteral("sub"), nullptr), nullptr);
    // The search covers the children of the root and not the root itself.
    EXPECT_EQ(pf.GetElementXML(QStringLiteral("Root"), nullptr), nullptr);
    EXPECT_EQ(pf.GetElementXML(QString(), nullptr), nullptr);
    EXPECT_TRUE(pf.TagExists(nullptr, QStringLiteral("sUB")));
    EXPECT_TRUE(pf.TagExists(sub, QStringLiteral("n")));
    EXPECT_FALSE(pf.TagExists(sub, QStringLiteral("Name")));
    // Only ASCII letters fold: Cyrillic case still counts.
    pf.WriteString(root, QStringLiteral("Имя"), QStringLiteral("x"));
    EXPECT_FALSE(pf.TagExists(nullptr, QStringLiteral("ИМЯ")));

    // A tag that exists without text is a valid empty string, so the default is not used. Numbers
    // and booleans cannot be made from it and do fall back.
    EXPECT_EQ(pf.ReadString(nullptr, QStringLiteral("Empty"), QStringLiteral("def")), QString());
    EXPECT_EQ(pf.ReadInteger(nullptr, QStringLiteral("Empty"), 42), 42);
    EXPECT_EQ(pf.ReadBoolean(nullptr, QStringLiteral("Empty"), true), true);
    EXPECT_EQ(pf.ReadDouble(nullptr, QStringLiteral("Empty"), 1.5), 1.5);
    EXPECT_EQ(pf.ReadInteger(sub, QStringLiteral("n"), 0), 5);
    EXPECT_EQ(pf.VaravaRER(), pf.XML.get());
}

TEST(ProjectFileValues, TheChildIndexAnswersAsTheWalkThroughTheChildren)
{
    qx_ProjectFile::TProjectFile pf;
    TElementDocXML* root = pf.AddElementXML(QStringLiteral("Root"), nullptr);
    // Each child gets its own position as its text. AddElement runs before the size is taken, so
    // counting starts at 1 and the first "Task1" holds "2".
    for (const char* name : {"Task0", "Task1", "task1", "TASK1", "Task1", "Имя", "ИМЯ", "Task10", "Device0"})
        root->AddElement(QString::fromUtf8(name))->SetText(QString::number(root->Elements().size()));

    // Both indexes are built after the last child has been added, so they describe the finished
    // list.
    const ProjectContainer::TChildIndex exact(root, ProjectContainer::TChildIndex::mExact);
    const ProjectContainer::TChildIndex anyCase(root, ProjectContainer::TChildIndex::mAsciiCase);
    // Besides stored names the list has one that matches only with case ignored ("tAsK1"), a
    // Cyrillic one in a case that was not stored, a missing one and an empty one. Task10 must not
    // answer for Task1.
    for (const char* name : {"Task0", "Task1", "task1", "TASK1", "tAsK1", "Имя", "ИМЯ", "имя", "Task10", "Task2",
                             "Device0", "device0", ""}) {
        const QString n = QString::fromUtf8(name);
        SCOPED_TRACE(name);
        // Compared with the plain walk and not with fixed results, since the index may differ from
        // it only in speed.
        EXPECT_EQ(exact.Find(n), pf.GetElementXML(n, root));
        EXPECT_EQ(anyCase.Find(n), ProjectContainer::FindTag(root, n));
    }
    // Of namesakes, the first is the one found.
    EXPECT_EQ(anyCase.Find(QStringLiteral("TASK1"))->Text(), QStringLiteral("2"));
    EXPECT_EQ(exact.Find(QStringLiteral("Task1"))->Text(), QStringLiteral("2"));

    // An index over no parent is allowed and finds nothing.
    const ProjectContainer::TChildIndex none(nullptr, ProjectContainer::TChildIndex::mExact);
    EXPECT_EQ(none.Find(QStringLiteral("Task0")), nullptr);
}

TEST(ProjectFileValues, IntegersBooleansAndColours)
{
    qx_ProjectFile::TProjectFile pf;
    TElementDocXML* root = pf.AddElementXML(QStringLiteral("R"), nullptr);
    pf.WriteInteger(root, QStringLiteral("Neg"), -123);
    // The top bit is set, so the colour is written as the negative number -16711936; ReadColor32
    // has to bring the same 32 bits back.
    pf.WriteInteger(root, QStringLiteral("Colour"), qint32(0xFF00FF00u));
    pf.WriteBoolean(root, QStringLiteral("T"), true);
    pf.WriteBoolean(root, QStringLiteral("F"), false);
    EXPECT_EQ(pf.ReadString(root, QStringLiteral("Neg"), {}), QStringLiteral("-123"));
    EXPECT_EQ(pf.ReadString(root, QStringLiteral("Colour"), {}), QStringLiteral("-16711936"));
    // True is stored as -1 and not as 1; the reader takes any number other than 0 as True.
    EXPECT_EQ(pf.ReadString(root, QStringLiteral("T"), {}), QStringLiteral("-1"));
    EXPECT_EQ(pf.ReadString(root, QStringLiteral("F"), {}), QStringLiteral("0"));
    EXPECT_EQ(pf.ReadColor32(root, QStringLiteral("Colour"), 0), 0xFF00FF00u);

    // 4294967295 is too large for a qint32 and gives the default, while as a colour it is simply
    // all 32 bits set. The twenty-digit number does not fit 64 bits either, so the colour falls
    // back as well, yet as a boolean it still counts as True.
    struct Case {
        QString text;
        qint32 integer; // default 77 when no number
        quint32 colour; // default 1
        int boolean;    // 0 False, 1 True, 2 no boolean: the default
    } cases[] = {
        {QStringLiteral("-1"), -1, 0xFFFFFFFFu, 1},
        {QStringLiteral("4294967295"), 77, 0xFFFFFFFFu, 1},
        {QStringLiteral("2147483647"), 2147483647, 0x7FFFFFFFu, 1},
        {QStringLiteral("1"), 1, 1, 1},
        {QStringLiteral("0"), 0, 0, 0},
        {QStringLiteral("true"), 77, 1, 1},
        {QStringLiteral("TRUE"), 77, 1, 1},
        {QStringLiteral("False"), 77, 1, 0},
        {QStringLiteral("yes"), 77, 1, 2},
        {QStringLiteral("12abc"), 77, 1, 2},
        {QStringLiteral("99999999999999999999"), 77, 1, 1},
    };
    for (const auto& c : cases) {
        qx_ProjectFile::TProjectFile r;
        TElementDocXML* e = r.AddElementXML(QStringLiteral("R"), nullptr);
        r.WriteString(e, QStringLiteral("V"), c.text);
        EXPECT_EQ(r.ReadInteger(e, QStringLiteral("V"), 77), c.integer) << c.text.toStdString();
        EXPECT_EQ(r.ReadColor32(e, QStringLiteral("V"), 1), c.colour) << c.text.toStdString();
        if (c.boolean == 2) {
            // Asked with both defaults, since one answer alone could not show whether the text or
            // the default decided.
            EXPECT_TRUE(r.ReadBoolean(e, QStringLiteral("V"), true)) << c.text.toStdString();
            EXPECT_FALSE(r.ReadBoolean(e, QStringLiteral("V"), false)) << c.text.toStdString();
        } else {
            // The default passed is the opposite of the expected answer, so falling back to it
            // cannot pass unnoticed.
            EXPECT_EQ(r.ReadBoolean(e, QStringLiteral("V"), c.boolean == 0), c.boolean == 1) << c.text.toStdString();
        }
    }
}

TEST(ProjectFileValues, DoublesUseTheUserSeparatorAndReadEither)
{
    // Values are written with at most 15 significant digits: 0.1 + 0.2 becomes "0,3", and the
    // sixteen digits of 1234567890123456 are rounded into the exponent form. Small numbers stay
    // plain down to 0.0001 and take an exponent below that.
    struct Case {
        double value;
        const char* text; // with "," as separator
    } cases[] = {
        {2.5, "2,5"},
        {-2.5, "-2,5"},
        {0, "0"},
        {100, "100"},
        {0.1 + 0.2, "0,3"},
        {1.0 / 3, "0,333333333333333"},
        {123456789012345.0, "123456789012345"},
        {1234567890123456.0, "1,23456789012346E15"},
        {1e20, "1E20"},
        {0.0001, "0,0001"},
        {0.00001234, "1,234E-5"},
        {-1.5e-300, "-1,5E-300"},
    };
    for (const bool comma : {true, false}) {
        LocaleAs locale(comma ? QLocale(QLocale::Russian, QLocale::Russia)
                              : QLocale(QLocale::English, QLocale::UnitedStates));
        // Stops here if the locale does not bring the expected separator, since every text
        // compared below depends on it.
        ASSERT_EQ(qx_ProjectFile::DecimalSeparator(), comma ? u',' : u'.');
        for (const auto& c : cases) {
            QString expected = QString::fromLatin1(c.text);
            // One table serves both locales; only the separator differs.
            if (!comma)
                expected.replace(u',', u'.');
            qx_ProjectFile::TProjectFile pf;
            TElementDocXML* root = pf.AddElementXML(QStringLiteral("R"), nullptr);
            pf.WriteDouble(root, QStringLiteral("D"), c.value);
            EXPECT_EQ(pf.ReadString(root, QStringLiteral("D"), {}), expected);
            // None of the values is -99, so a text that cannot be read back shows at once.
            const double back = pf.ReadDouble(root, QStringLiteral("D"), -99);
            // Rounding to 15 digits loses at most about 5e-15 of the value, which this margin
            // covers. For 0 the margin is 0 and the result must be exact.
            EXPECT_NEAR(back, c.value, std::fabs(c.value) * 1e-14) << c.text;
        }
        // Both separators read back, whatever the locale.
        ZelProjectFile::TProjectFile pf;
        TElementDocXML* root = pf.AddElementXML(QStringLiteral("R"), nullptr);
        pf.WriteString(root, QStringLiteral("Comma"), QStringLiteral("2,5"));
        pf.WriteString(root, QStringLiteral("Point"), QStringLiteral("2.5"));
        // Two separators make no number, so the default has to come back and not the 2.5 at the
        // front.
        pf.WriteString(root, QStringLiteral("Bad"), QStringLiteral("2,5,1"));
        EXPECT_EQ(pf.ReadDouble(root, QStringLiteral("Comma"), 0), 2.5);
        EXPECT_EQ(pf.ReadDouble(root, QStringLiteral("Point"), 0), 2.5);
        EXPECT_EQ(pf.ReadDouble(root, QStringLiteral("Bad"), 7.25), 7.25);
        EXPECT_EQ(pf.ReadDouble(root, QStringLiteral("Absent"), 7.25), 7.25);
    }
}

TEST(ProjectFileValues, DatesAreWrittenWithTimeAndReadAsDates)
{
    qx_ProjectFile::TProjectFile pf;
    TElementDocXML* root = pf.AddElementXML(QStringLiteral("R"), nullptr);
    // Written as "5.3.2015 9:7:0": day first and no leading zeros in the date or the time.
    pf.WriteDateTime(root, QStringLiteral("When"), DateTime(2015, 3, 5, 9, 7, 0));
    pf.WriteDateTime(root, QStringLiteral("Old"), DateTime(1800, 1, 1, 10, 30, 5));
    pf.WriteDateTime(root, QStringLiteral("Late"), DateTime(2024, 12, 31, 23, 59, 59));
    EXPECT_EQ(pf.ReadString(root, QStringLiteral("When"), {}), QStringLiteral("5.3.2015 9:7:0"));
    EXPECT_EQ(pf.ReadString(root, QStringLiteral("Old"), {}), QStringLiteral("1.1.1800 10:30:5"));
    EXPECT_EQ(pf.ReadString(root, QStringLiteral("Late"), {}), QStringLiteral("31.12.2024 23:59:59"));

    // The default has a date and a time that no case contains, so each part taken from it can be
    // recognised in the result.
    const TDateTime def = DateTime(2001, 7, 9, 12, 0, 0);
    // The stored time is dropped, so a valid text gives midnight. A missing year or an unreadable
    // day is taken from the default: "x.3.2015" becomes 9.3.2015. An impossible date such as
    // 31.2.2015 gives the whole default with its 12:00, whereas "no date" gives only the default's
    // day, at midnight.
    struct Case {
        const char* text;
        TDateTime expected;
    } cases[] = {
        {"5.3.2015 9:7:0", DateTime(2015, 3, 5)},
        {"1.1.1800 10:30:5", DateTime(1800, 1, 1)},
        {"5.3", DateTime(2001, 3, 5)},
        {"5.3.", DateTime(2001, 3, 5)},
        {"x.3.2015", DateTime(2015, 3, 9)},
        {"1.2.2003.4 5:6:7", DateTime(2003, 2, 1)},
        {"31.2.2015", def},
        {"5.", def},
        {"", def},
        {"no date", DateTime(2001, 7, 9)},
    };
    for (const auto& c : cases) {
        qx_ProjectFile::TProjectFile r;
        TElementDocXML* e = r.AddElementXML(QStringLiteral("R"), nullptr);
        r.WriteString(e, QStringLiteral("D"), QString::fromLatin1(c.text));
        EXPECT_EQ(r.ReadDateTime(e, QStringLiteral("D"), def), c.expected) << c.text;
        // The newer class has to read every text the same way, as the two share their files.
        ZelProjectFile::TProjectFile z;
        TElementDocXML* ze = z.AddElementXML(QStringLiteral("R"), nullptr);
        z.WriteString(ze, QStringLiteral("D"), QString::fromLatin1(c.text));
        EXPECT_EQ(z.ReadDateTime(ze, QStringLiteral("D"), def), c.expected) << c.text;
    }
    EXPECT_EQ(pf.ReadDateTime(root, QStringLiteral("Absent"), def), def);
}

// ---------------------------------------------------------------------------
// Files by reference

TEST(ProjectFileFiles, FilesOfTheProgramFolderStayOutside)
{
    TempFolder dir;
    // Declared after the folder, so the old program folder is back before dir is destroyed.
    ProgramFolderAt program(dir.Path() + QStringLiteral("/prog/"));
    const QString inProgram = dir.Write(QStringLiteral("prog/Data/a.ico"), "icon");
    const QString path = dir.File(QStringLiteral("p.vlp"));
    {
        qx_ProjectFile::TProjectFile pf;
        pf.SetFileName(path);
        pf.OpenFile(false);
        TElementDocXML* root = pf.AddElementXML(QStringLiteral("P"), nullptr);
        // A file below the program folder is not embedded. Its element holds the path from there,
        // with backslashes, and a BeginPos of -1 in place of a record position.
        pf.WriteFile(root, QStringLiteral("Rel"), inProgram, false);
        pf.WriteFile(root, QStringLiteral("Path"), QStringLiteral("/any/where.txt"), true);
        // A name starting with a dot, like the empty one below, writes no element at all.
        pf.WriteFile(root, QStringLiteral("Dot"), QStringLiteral("./local.ico"), false);
        pf.WriteFile(root, QStringLiteral("Empty"), QString(), false);
        pf.WriteFile(root, QStringLiteral("Missing"), dir.File(QStringLiteral("gone.png")), false);
        pf.FlushXML();
        pf.CloseFile();
    }
    // A missing source does not stop the save: it is stored as a record with its name and no
    // bytes.
    const QByteArray missingRecord = Str(QStringLiteral("gone.png")) + LE64(0);
    EXPECT_EQ(ReadAll(path),
              Container(missingRecord, kDecl + QStringLiteral("<P><Rel>\\Data\\a.ico<BeginPos>-1</BeginPos></Rel>"
                                                              "<Path>/any/where.txt</Path>"
                                                              "<Missing>%1<BeginPos>0</BeginPos></Missing></P>")
                                                   .arg(dir.File(QStringLiteral("gone.png")))));

    qx_ProjectFile::TProjectFile pf;
    pf.SetFileName(path);
    pf.OpenFile(true);
    // The separator doubles at the seam, as it always did; the file system takes it.
    const QString rel = pf.ReadFile(nullptr, QStringLiteral("Rel"), QString(), false);
    // ProgramPath ends in a slash and the stored text begins with a separator, so two slashes meet
    // here.
    EXPECT_EQ(rel, ProgramPath + QStringLiteral("/Data/a.ico"));
    EXPECT_EQ(ReadAll(rel), QByteArray("icon"));
    EXPECT_EQ(pf.ReadFile(nullptr, QStringLiteral("Path"), QString(), true), QStringLiteral("/any/where.txt"));
    EXPECT_EQ(pf.ReadFile(nullptr, QStringLiteral("Dot"), QStringLiteral("def"), false), QStringLiteral("def"));
    // The record has no bytes, so the result is the stored bare name and not the path of a
    // temporary file.
    EXPECT_EQ(pf.ReadFile(nullptr, QStringLiteral("Missing"), QString(), false), QStringLiteral("gone.png"));

    // A file written on Windows reads from our program folder.
    ZelProjectFile::TProjectFile z;
    z.SetFileName(
        dir.Write(QStringLiteral("win.vlp"),
                  Container({}, kDecl + QStringLiteral("<P><I>\\Data\\a.ico<BeginPos>-1</BeginPos></I></P>"))));
    // The container is closed again right after loading. A file with BeginPos -1 is still found,
    // because nothing has to be read from the container.
    z.OpenFile(true, 0, true);
    EXPECT_EQ(ReadAll(z.ReadFile(nullptr, QStringLiteral("I"), QString())), QByteArray("icon"));
}

// ---------------------------------------------------------------------------
// Newer generation

TEST(ZelProjectFile, OffsetFromEndSkipsForeignBytes)
{
    TempFolder dir;
    const QByteArray container = Container({}, kDecl + QStringLiteral("<P><V>1</V></P>"));
    const QString path = dir.Write(QStringLiteral("tail.bin"), container + QByteArray(16, '\x7F'));
    ZelProjectFile::TProjectFile pf;
    pf.SetFileName(path);
    // The 16 is the number of bytes behind the container, so the closing offset is looked for
    // ahead of them.
    pf.OpenFile(true, 16, false);
    EXPECT_EQ(pf.ReadInteger(nullptr, QStringLiteral("V"), 0), 1);
    pf.CloseFile();
    // Without the distance the last eight foreign bytes would be taken as the offset, which lies
    // far beyond the end.
    EXPECT_THROW(pf.OpenFile(true, 0, false), Exception);

    qx_ProjectFile::TProjectFile older;
    older.SetFileName(path);
    // The older OpenFile takes no distance, so such a file cannot be opened with it.
    EXPECT_THROW(older.OpenFile(true), Exception);
}

TEST(ZelProjectFile, SixtyFourBitIntegersAndAutoClose)
{
    TempFolder dir;
    const QString path = dir.File(QStringLiteral("p.vlp"));
    const QString source = dir.Write(QStringLiteral("e.bin"), "embedded");
    {
        ZelProjectFile::TProjectFile pf;
        pf.SetFileName(path);
        pf.OpenFile(false, 0, false);
        TElementDocXML* root = pf.AddElementXML(QStringLiteral("P"), nullptr);
        // Just below the largest 64-bit value of about 9.22e18, so a detour through a double or 32
        // bits would show.
        pf.WriteInteger(root, QStringLiteral("Big"), 9'000'000'000'000'000'000LL);
        pf.WriteInteger(root, QStringLiteral("Neg"), -5'000'000'000LL);
        pf.WriteFile(root, QStringLiteral("E"), source);
        pf.FlushXML();
        pf.CloseFile();
    }
    ZelProjectFile::TProjectFile pf;
    pf.SetFileName(path);
    // The last argument closes the file once the document is loaded.
    pf.OpenFile(true, 0, true);
    EXPECT_EQ(pf.FileState(), ZelProjectFile::pfsClosed);
    // Values stay readable after closing, because they come from the document in memory.
    EXPECT_EQ(pf.ReadString(nullptr, QStringLiteral("Big"), {}), QStringLiteral("9000000000000000000"));
    EXPECT_EQ(pf.ReadInteger(nullptr, QStringLiteral("Big"), 0), 9'000'000'000'000'000'000LL);
    EXPECT_EQ(pf.ReadInteger(nullptr, QStringLiteral("Neg"), 0), -5'000'000'000LL);
    // Closed again: embedded data can no longer be reached.
    EXPECT_THROW(pf.ReadFile(nullptr, QStringLiteral("E"), QString()), EReadError);

    // The older generation keeps its 32-bit integers.
    qx_ProjectFile::TProjectFile older;
    older.SetFileName(path);
    older.OpenFile(true);
    // The text does not fit a qint32, so ReadInteger returns the default and not a cut-off number.
    EXPECT_EQ(older.ReadInteger(nullptr, QStringLiteral("Big"), 3), 3);
}

TEST(ZelProjectFile, RawStreamsRoundTrip)
{
    TempFolder dir;
    const QString path = dir.File(QStringLiteral("s.vlp"));
    // Three whole MiB and 17 bytes, so a copy in pieces of 1 MiB also has to handle a short last
    // one.
    const QByteArray payload = PatternBytes(3 * 1024 * 1024 + 17, 11);
    {
        QBuffer data;
        data.setData(payload);
        data.open(QIODevice::ReadOnly);
        data.seek(100); // the whole stream is stored, from its start
        QBuffer empty;
        empty.open(QIODevice::ReadOnly);

        ZelProjectFile::TProjectFile pf;
        pf.SetFileName(path);
        pf.OpenFile(false, 0, false);
        TElementDocXML* root = pf.AddElementXML(QStringLiteral("P"), nullptr);
        pf.WriteStream(root, QStringLiteral("Data"), &data);
        pf.WriteStream(root, QStringLiteral("Empty"), &empty);
        // A null stream is accepted and leaves no element, unlike the empty stream above, which is
        // stored with size 0.
        pf.WriteStream(root, QStringLiteral("None"), nullptr);
        pf.FlushXML();
        pf.CloseFile();
    }
    // The payload starts at the first byte of the file: a raw stream is stored with neither name
    // nor size.
    EXPECT_EQ(ReadAll(path).left(payload.size()), payload); // no header before the bytes

    ZelProjectFile::TProjectFile pf;
    pf.SetFileName(path);
    pf.OpenFile(true, 0, false);
    // BeginPos is a child of the Data element, so that element has to be fetched first and passed
    // as the parent.
    EXPECT_EQ(pf.ReadString(pf.GetElementXML(QStringLiteral("Data"), nullptr), QStringLiteral("BeginPos"), {}),
              QStringLiteral("0"));
    // The text of a stream element is its size in bytes.
    EXPECT_EQ(pf.ReadString(nullptr, QStringLiteral("Empty"), {}), QStringLiteral("0"));
    EXPECT_FALSE(pf.TagExists(nullptr, QStringLiteral("None")));

    QBuffer out;
    out.open(QIODevice::ReadWrite);
    out.write("prefix");
    // The bytes go in at the current position, behind the 6 already there, and the result is the
    // size of the whole target, not of the part copied.
    EXPECT_EQ(pf.ReadStream(nullptr, QStringLiteral("Data"), &out), payload.size() + 6);
    EXPECT_EQ(out.data(), QByteArray("prefix") + payload);

    QBuffer kept;
    kept.open(QIODevice::ReadWrite);
    kept.write("12345");
    // Nothing is added for an empty stream, so the result is the 5 bytes the target already had.
    EXPECT_EQ(pf.ReadStream(nullptr, QStringLiteral("Empty"), &kept), 5);
    EXPECT_EQ(pf.ReadStream(nullptr, QStringLiteral("data"), &kept), 0); // exact names here
    EXPECT_EQ(pf.ReadStream(nullptr, QStringLiteral("Data"), nullptr), 0);
    // Neither the unknown name nor the null target may have changed the buffer.
    EXPECT_EQ(kept.data(), QByteArray("12345"));
}

TEST(ZelProjectFile, FilesNeedTheContainerOnDisc)
{
    TempFolder dir;
    const QString source = dir.Write(QStringLiteral("x.png"), "png");
    ZelProjectFile::TProjectFile pf;
    // The name is set but the container is never opened, so no such file exists.
    pf.SetFileName(dir.File(QStringLiteral("never-written.vlp")));
    TElementDocXML* root = pf.AddElementXML(QStringLiteral("P"), nullptr);
    pf.WriteFile(root, QStringLiteral("F"), source);
    // The newer WriteFile skips the file silently here, where the older one raises EWriteError.
    EXPECT_TRUE(root->Elements().empty());
    pf.WriteString(root, QStringLiteral("F"), QStringLiteral("text"));
    // The tag F exists and has a text, yet without a container on disc the default is returned.
    EXPECT_EQ(pf.ReadFile(nullptr, QStringLiteral("F"), QStringLiteral("def")), QStringLiteral("def"));
}

TEST(ZelProjectFile, StreamRoutinesAreTwinsOfTheOlderOnes)
{
    QBuffer a, b;
    a.open(QIODevice::ReadWrite);
    b.open(QIODevice::ReadWrite);
    qx_StreamUtils::WriteStreamString(a, QStringLiteral("Ключ"));
    ZelProjectFile::WriteStreamString(b, QStringLiteral("Ключ"));
    // The first result is held against bytes composed by hand and the second against the first, so
    // two equal mistakes would still be found.
    EXPECT_EQ(a.data(), Str(QStringLiteral("Ключ")));
    EXPECT_EQ(b.data(), a.data());

    // With fewer than 2 bytes left the string stays as it was.
    QBuffer tiny;
    // One byte is too short even to begin a length, and must be left without an error.
    tiny.setData(QByteArray(1, '\0'));
    tiny.open(QIODevice::ReadOnly);
    QString s = QStringLiteral("kept");
    ZelProjectFile::ReadStreamString(tiny, s);
    EXPECT_EQ(s, QStringLiteral("kept"));

    // Writing left the position at the end, where the reader would find nothing and keep the old
    // string.
    b.seek(0);
    ZelProjectFile::ReadStreamString(b, s);
    EXPECT_EQ(s, QStringLiteral("Ключ"));
}
