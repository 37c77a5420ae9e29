#pragma once

// Pages, services and volume bytes for the archive tests.

#include "backup/ArchiverPage.h"
#include "backup/Compressor.h"
#include "platform/DesktopShell.h"
#include "platform/testing/TestSupport.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace archive_test {

// A backup page whose burner copies each volume into a disc folder of its
// own ("<discs>/1/<volume>", "<discs>/2/..."). The burn ends through the event
// loop, as the real burner's write-done event does.
class TestBackupPage final : public IBackupPage {
public:
    explicit TestBackupPage(QString discsFolder) : FDiscs(std::move(discsFolder)) {}

    bool PauseByWrite() const override { return FPause; }
    void SetPauseByWrite(bool value) override { FPause = value; }
    bool PartBurner(const QString& fileName) override;
    bool LastBurnSucceeded() const override { return FSucceeded; }
    bool ScheduleChecked() const override { return scheduleChecked; }
    void ShowBackupImage(TPageImage image) override { backupImages.push_back(image); }
    void ShowWriteImage(TPageImage image) override { writeImages.push_back(image); }

    // The burned copies, in burn order.
    QStringList burned;
    // Burn n (1-based) does not start / fails at its write-done.
    std::optional<int> refuseBurn;
    std::optional<int> failBurn;
    // Called when burn n has started (tests set the archiver's Stopper here).
    std::function<void(int)> onBurnStarted;
    bool scheduleChecked = false;
    std::vector<TPageImage> backupImages;
    std::vector<TPageImage> writeImages;

private:
    QString FDiscs;
    bool FPause = false;
    bool FSucceeded = false;
    int FBurns = 0;
};

// A restore page answering volume requests: first from a script of answers
// (a file, or nullopt for Cancel), then by the part number in the request out
// of the volumes it was given.
class TestRestorePage final : public IRestorePage {
public:
    bool AbortedByUser() const override { return abortedByUser; }
    void SetArchivePath(const QString& path) override { archivePath = path; }
    bool SelectVolumeFile(const QString& message, QString& fileName) override;
    void ShowRestoreBadList(const QStringList& files) override { badLists.push_back(files); }

    // volumes[n] answers "…часть номер n"; the highest answers the request
    // for the last file.
    std::map<int, QString> volumes;
    std::deque<std::optional<QString>> script;
    QStringList requests;
    QString archivePath;
    std::vector<QStringList> badLists;
    bool abortedByUser = false;
};

// A program folder holding an agent program, and a desktop that records the
// programs started instead of starting them.
class AgentLauncher final : public DesktopShell::ILauncher {
public:
    explicit AgentLauncher(const QString& programFolder);
    ~AgentLauncher() override;
    bool OpenUrl(const QUrl&) override { return false; }
    bool ShowItems(const QList<QUrl>&) override { return false; }
    bool StartDetached(const QString& program, const QStringList& args, const QString& folder) override;
    // Program, arguments and working folder of every start.
    std::vector<std::tuple<QString, QStringList, QString>> started;

private:
    QString FPreviousProgramPath;
};

// Removes the volumes earlier tests of this process left in the data folder.
void ClearVolumeFolder();

// The volumes that burned, by volume number (read from their headers).
std::map<int, QString> VolumesByNumber(const QStringList& files);

// Raw volume bytes, for hand-made and golden volumes.
class VolumeBytes {
public:
    VolumeBytes& Header(qint32 id, qint32 volume, bool compressed = true);
    VolumeBytes& I32(qint32 v);
    VolumeBytes& I64(qint64 v);
    VolumeBytes& Byte(quint8 v);
    VolumeBytes& Double(double v);
    VolumeBytes& Text(const QString& s);
    VolumeBytes& Raw(const QByteArray& b);
    // Tag -1 and a piece of raw bytes, compressed when compressed is set.
    VolumeBytes& Piece(const QByteArray& raw, bool compressed = true);
    VolumeBytes& IndexEntry(const TFileBack& e);
    VolumeBytes& Trailer(qint64 indexOffset, qint64 count);
    qint64 Size() const { return bytes.size(); }
    QByteArray bytes;
};

// One item of a hand-made archive.
struct ItemSpec {
    QString storedPath;
    QByteArray content;
    bool isFile = true;
    double dt = 0;
};

// Writes a one-volume archive of items to path, sound unless a test changes
// it afterwards; returns the index entries written.
std::vector<TFileBack> WriteArchive(const QString& path, const std::vector<ItemSpec>& items, qint32 id = 4242);

// The CRC-32 of bytes.
quint32 Crc(const QByteArray& bytes);

QString FolderItem(const QString& path, const QString& parent = QStringLiteral("NONE"));
QString FileItem(const QString& path, const QString& parent = QStringLiteral("NONE"));

// One record of a volume as the tests look at it.
struct Record {
    qint32 tag = 0;
    QString path;        // item records
    qint64 rawSize = -1; // pieces
    qint64 storedSize = -1;
    bool operator==(const Record&) const = default;
};

// The records of a volume after its header, up to and with -2 or -3.
std::vector<Record> ReadRecords(const QString& volume);

// A source tree, a test page burning into a folder, scripted answers, a fast
// clock and an empty data folder.
class ArchiveTest : public ::testing::Test {
protected:
    ArchiveTest();
    ~ArchiveTest() override;

    // Runs StartBackUpData over items with the page and limit given.
    void Backup(const QStringList& items, qint64 maxSize = 0);
    // The index read back from the last burned volume.
    std::vector<TFileBack> BurnedIndex();
    // Restores everything from the burned volumes (or those given) into
    // target (empty: to the original places).
    TArchiver& Restore(const QString& target = QString(), int mode = 0);

    testing_support::TempFolder tmp;
    testing_support::ManualClock clock;
    testing_support::ScriptedPrompt prompt;
    AgentLauncher agent{tmp.File("program")};
    TestBackupPage page{tmp.File("discs")};
    TestRestorePage restorePage;
    std::unique_ptr<TArchiver> archiver;
    std::unique_ptr<TArchiver> reader;
};

} // namespace archive_test
