#pragma once

// Helpers of the burn-road tests: a burner component on a virtual writer
// with the commands it sent recorded, and the dumped medium read by the
// reader programs.

#include "engine/dbeDiscBurner.h"
#include "engine/tests/DriveFixture.h"
#include "platform/testing/CommandRecorder.h"
#include "platform/testing/TestSupport.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace burntest {

using RecordedCommand = testing_support::TRecordedCommand;
using testing_support::Only;

// A name of the tree on disk -> content ("<dir>" for folders).
using Tree = QMap<QString, QByteArray>;

// Writes the fixture tree of the burn tests under Folder; Seed varies the contents.
Tree WriteFixture(const testing_support::TempFolder& Tmp, const QString& Folder, int Seed);

// The tree a reader program extracts from an image: xorriso (osirrox) reads
// the session whose volume starts at Session; bsdtar reads the one at 0.
Tree ExtractWithXorriso(const QString& Image, quint32 Session, const QString& Out);
Tree ExtractWithBsdtar(const QString& Image, const QString& Out);
// The same through the osirrox program (package xorriso).
Tree ExtractWithOsirrox(const QString& Image, const QString& Out);
bool HaveReaders();

// The UDF view of an image as 7-Zip extracts it; none when 7-Zip finds no
// UDF volume there.
std::optional<Tree> ExtractWithSevenZip(const QString& Image, const QString& Out);
// The file count udfinfo reads from the volume's integrity descriptor; none
// when udfinfo finds no UDF volume. Warnings gets what it warns of.
std::optional<int> UdfInfoFileCount(const QString& Image, QString* Warnings = nullptr);
bool HaveUdfReaders();

// Joliet path -> extent of every file of the session whose volume starts at
// Session, read straight from the image's directory records.
QMap<QString, quint32> JolietExtents(const QByteArray& Image, quint32 Session);

// A memory file whose data source holds the cache thread at a chosen offset
// until the test lets it go.
class HeldSource {
public:
    explicit HeldSource(qint64 HoldAt) : FHoldAt(HoldAt) {}

    TGetDataEvent Handler();
    bool Held();
    void Release();

private:
    qint64 FHoldAt;
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FHeld = false;
    bool FReleased = false;
};

// Adds a memory file "stream.bin" of Size bytes fed by Source to the root.
pFileEntry AddMemoryFile(TDiscBurner& Burner, qint64 Size, HeldSource& Source);

// A burner component with an owner (so with its hidden window) on one virtual
// writer, its command log in a file and its commands recorded, the program's
// clock in manual mode.
class BurnFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Puts a blank disc of that kind in and makes a fresh component for it.
    void Insert(vdrive::MediumKind Kind);
    // A fresh component on the drive (Log starts anew).
    void NewBurner();

    // Lays the tree out and burns it; waits for the end. Returns the WriteFailed flag.
    bool BurnAndWait();
    // Waits until Count write-done events have arrived.
    bool WaitForWriteDone(int Count = 1);

    // The commands sent to the drive since the component was made.
    std::vector<RecordedCommand> Log() const { return FRecorder.CommandsFrom(FMark); }
    QString DumpMedium();
    std::optional<vdrive::Medium> MediumNow() const { return FDrive->LoadMedium(); }

    drivetest::VirtualDrives drives;
    testing_support::TCommandRecorder FRecorder{drives.Root()};
    size_t FMark = 0;
    testing_support::ManualClock clock;
    testing_support::TempFolder tmp;
    QObject owner;
    std::unique_ptr<TDiscBurner> burner;
    std::optional<vdrive::VirtualDrive> FDrive;
    QString FLogPath;
    int writeDone = 0;
    bool writeFailed = false;
    int dumps = 0;
};

} // namespace burntest
