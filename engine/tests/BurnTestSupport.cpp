/*
 * Builds a source tree on disk, runs a burner component against a virtual writer and reads the
 * burned medium back. WriteFixture returns a Tree, and the extract functions turn a reader
 * program's output into the same form, so a test can compare the two maps directly. BurnFixture
 * needs Insert before BurnAndWait; DumpMedium then gives the image path the readers take.
 * HeldSource and AddMemoryFile serve tests that must act while file data is still being supplied.
 */
#include "engine/tests/BurnTestSupport.h"

#include "engine/tests/ImageTestSupport.h"
#include "platform/testing/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <cstring>
#include <filesystem>

using testing_support::PatternBytes;

namespace burntest {

// File names and pattern seeds depend on Seed, folder names do not: Seed 2 gives "readme2" and
// patterns 21 to 24, while "Music" is common to all seeds. Trees of two seeds therefore meet in
// the same folders without their files colliding.
Tree WriteFixture(const testing_support::TempFolder& Tmp, const QString& Folder, int Seed)
{
    const QString n = QString::number(Seed);
    Tree t;
    t[QStringLiteral("Документы/Отчёт %1.txt").arg(n)] = PatternBytes(5000, quint32(Seed * 10 + 1));
    t[QStringLiteral("Документы/Пусто %1.dat").arg(n)] = QByteArray();
    t[QStringLiteral("Music/Track %1.mp3").arg(n)] = PatternBytes(300000, quint32(Seed * 10 + 2));
    t[QStringLiteral("Music/Deep/leaf %1.bin").arg(n)] = PatternBytes(65536, quint32(Seed * 10 + 3));
    t[QStringLiteral("readme%1").arg(n)] = "x";
    t[QStringLiteral("big %1.bin").arg(n)] = PatternBytes(200000, quint32(Seed * 10 + 4));
    t[QStringLiteral("Empty Folder")] = "<dir>";
    Tree withFolders;
    for (auto it = t.begin(); it != t.end(); ++it) {
        const QString path = Folder + QLatin1Char('/') + it.key();
        if (it.value() == "<dir>")
            QDir().mkpath(Tmp.File(path));
        else
            Tmp.Write(path, it.value());
        withFolders.insert(it.key(), it.value());
        // Readers list parent folders too, so each one is added to the expected tree:
        // "Music/Deep/leaf 1.bin" adds "Music" and then "Music/Deep".
        for (qsizetype slash = it.key().indexOf(QLatin1Char('/')); slash > 0;
             slash = it.key().indexOf(QLatin1Char('/'), slash + 1))
            withFolders.insert(it.key().left(slash), "<dir>");
    }
    return withFolders;
}

namespace {

// Readers restore the disc's read-only permissions; the test's own folder
// must stay removable.
void MakeWritable(const QString& root)
{
    namespace fs = std::filesystem;
    const fs::path top(QFile::encodeName(root).toStdString());
    if (!fs::exists(top))
        return;
    // The top folder needs its rights before the iterator opens it. Below it, a folder is changed
    // when visited, which is before the iterator steps down into it.
    fs::permissions(top, fs::perms::owner_all, fs::perm_options::add);
    for (const auto& e : fs::recursive_directory_iterator(top))
        fs::permissions(e.path(),
                        fs::perms::owner_read | fs::perms::owner_write |
                            (e.is_directory() ? fs::perms::owner_exec : fs::perms::none),
                        fs::perm_options::add);
}

} // namespace

bool HaveReaders()
{
    return imagetest::HaveTool(QStringLiteral("xorriso")) && imagetest::HaveTool(QStringLiteral("bsdtar"));
}

Tree ExtractWithXorriso(const QString& Image, quint32 Session, const QString& Out)
{
    QDir().mkpath(Out);
    QStringList args{QStringLiteral("-osirrox"), QStringLiteral("on")};
    // xorriso applies -load to the -indev that follows, so the order of these arguments matters.
    // Session 0 leaves the choice of session to xorriso.
    if (Session != 0)
        args << QStringLiteral("-load") << QStringLiteral("sbsector") << QString::number(Session);
    args << QStringLiteral("-indev") << Image << QStringLiteral("-extract") << QStringLiteral("/") << Out;
    const imagetest::ProcessResult r = imagetest::RunTool(QStringLiteral("xorriso"), args);
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    MakeWritable(Out);
    return imagetest::ReadTree(Out);
}

Tree ExtractWithBsdtar(const QString& Image, const QString& Out)
{
    QDir().mkpath(Out);
    const imagetest::ProcessResult r =
        imagetest::RunTool(QStringLiteral("bsdtar"), {QStringLiteral("-xf"), Image, QStringLiteral("-C"), Out});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    MakeWritable(Out);
    return imagetest::ReadTree(Out);
}

Tree ExtractWithOsirrox(const QString& Image, const QString& Out)
{
    const imagetest::ProcessResult r =
        imagetest::RunTool(QStringLiteral("osirrox"),
                           {QStringLiteral("-indev"), Image, QStringLiteral("-extract"), QStringLiteral("/"), Out});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    MakeWritable(Out);
    return imagetest::ReadTree(Out);
}

bool HaveUdfReaders()
{
    return imagetest::HaveTool(QStringLiteral("7zz")) && imagetest::HaveTool(QStringLiteral("udfinfo"));
}

// The type is forced to UDF, so 7-Zip cannot fall back to the ISO 9660 view of the same image. A
// non-zero exit code gives no tree and no test failure, unlike the other extract functions.
std::optional<Tree> ExtractWithSevenZip(const QString& Image, const QString& Out)
{
    QDir().mkpath(Out);
    const imagetest::ProcessResult r = imagetest::RunTool(
        QStringLiteral("7zz"), {QStringLiteral("x"), QStringLiteral("-tudf"), QStringLiteral("-o") + Out, Image});
    if (r.exitCode != 0)
        return std::nullopt;
    MakeWritable(Out);
    return imagetest::ReadTree(Out);
}

std::optional<int> UdfInfoFileCount(const QString& Image, QString* Warnings)
{
    const imagetest::ProcessResult r = imagetest::RunTool(QStringLiteral("udfinfo"), {Image});
    // Filled before the result is judged, so the caller gets the warnings even when no count is
    // returned.
    if (Warnings)
        *Warnings = QString::fromUtf8(r.err).trimmed();
    static const QRegularExpression files(QStringLiteral("^numfiles=(\\d+)$"), QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = files.match(QString::fromUtf8(r.out));
    if (r.exitCode != 0 || !m.hasMatch())
        return std::nullopt;
    return m.captured(1).toInt();
}

QMap<QString, quint32> JolietExtents(const QByteArray& Image, quint32 Session)
{
    QMap<QString, quint32> out;
    // Volume descriptors start 16 sectors into the session. The search ends at the terminator
    // (type 255), at a short sector or after 16 sectors, and the map stays empty if no Joliet
    // descriptor was met.
    for (quint32 s = Session + 16; s < Session + 32; ++s) {
        const QByteArray d = imagetest::Sector(Image, s);
        if (d.size() < 2048 || quint8(d[0]) == 255)
            break;
        if (quint8(d[0]) != 2 || d.mid(88, 3) != QByteArray("%/@"))
            continue;
        std::function<void(quint32, quint32, const QString&)> walk = [&](quint32 extent, quint32 size,
                                                                         const QString& prefix) {
            const QList<imagetest::DirRecord> records = imagetest::ReadDirectory(Image, extent, size);
            // The first two records of a directory are the folder itself and its parent; following
            // them would recurse without end.
            for (int i = 2; i < records.size(); ++i) {
                const imagetest::DirRecord& r = records[i];
                const QString name = prefix + imagetest::JolietName(r.name);
                if (r.flags & 2)
                    walk(r.extent, r.size, name + QLatin1Char('/'));
                else
                    out.insert(name, r.extent);
            }
        };
        // The root directory record sits at byte 156 of the descriptor, with its extent at offset
        // 2 and its size at offset 10.
        walk(imagetest::Le32(d, 158), imagetest::Le32(d, 166), QString());
        break;
    }
    return out;
}

// The handler keeps a pointer to this object, which must outlive the burner's use of it. Only the
// start of a request is compared with FHoldAt: with a hold at 100000, a request at 65536 passes
// even if it reaches beyond that. After Release no request waits.
TGetDataEvent HeldSource::Handler()
{
    return [this](QObject*, pFileEntry, qint64 Position, void* Buffer, quint32& Size) {
        std::memset(Buffer, 0x5A, Size);
        if (Position < FHoldAt)
            return;
        std::unique_lock<std::mutex> l(FLock);
        FHeld = true;
        FChanged.notify_all();
        FChanged.wait(l, [&] { return FReleased; });
    };
}

bool HeldSource::Held()
{
    std::lock_guard<std::mutex> g(FLock);
    return FHeld;
}

void HeldSource::Release()
{
    std::lock_guard<std::mutex> g(FLock);
    FReleased = true;
    FChanged.notify_all();
}

pFileEntry AddMemoryFile(TDiscBurner& Burner, qint64 Size, HeldSource& Source)
{
    WIN32_FIND_DATAW fd;
    fd.cFileName = QStringLiteral("stream.bin");
    // A size of 5 GiB splits into high 1 and low 1073741824.
    fd.nFileSizeHigh = quint32(quint64(Size) >> 32);
    fd.nFileSizeLow = quint32(Size);
    return Burner.InsertMemoryFileW(QStringLiteral("\\"), fd, Source.Handler());
}

void BurnFixture::SetUp()
{
    FDrive = drives.Add(QStringLiteral("writer0"));
    FLogPath = tmp.File(QStringLiteral("voduz.log"));
}

void BurnFixture::TearDown()
{
    // The component goes while the counters its write-done handler updates still exist.
    burner.reset();
}

void BurnFixture::Insert(vdrive::MediumKind Kind)
{
    ASSERT_TRUE(FDrive->InsertBlank(Kind));
    NewBurner();
}

void BurnFixture::NewBurner()
{
    burner.reset();
    // Taken after the old component is gone and before the new one starts, so Log() leaves out the
    // old one's closing commands but includes the new one's initialization.
    FMark = FRecorder.Count();
    burner = std::make_unique<TDiscBurner>(&owner);
    ASSERT_TRUE(burner->InitializeASPI(false, QString(), FLogPath));
    ASSERT_TRUE(burner->SelectDevice(0));
    burner->OnWriteDone = [this](QObject* Sender, uint8_t, bool Failed) {
        EXPECT_EQ(Sender, burner.get());
        ++writeDone;
        writeFailed = Failed;
    };
    writeDone = 0;
    writeFailed = false;
}

bool BurnFixture::WaitForWriteDone(int Count)
{
    return testing_support::WaitFor([&] { return writeDone >= Count; });
}

bool BurnFixture::BurnAndWait()
{
    EXPECT_GT(burner->Prepare(), 0u) << burner->CDFiles.LayoutError.toStdString();
    // Read before Burn, so an event that arrives at once still counts towards the wait.
    const int before = writeDone;
    EXPECT_TRUE(burner->Burn());
    EXPECT_TRUE(WaitForWriteDone(before + 1));
    return writeFailed;
}

QString BurnFixture::DumpMedium()
{
    const QString path = tmp.File(QStringLiteral("dump%1.iso").arg(dumps++));
    EXPECT_TRUE(FDrive->DumpImage(path));
    return path;
}

} // namespace burntest
