#pragma once

// What TArchiver asks of the page that owns it. The backup page burns each
// closed volume with its own burner and reports when the burn has ended; the
// restore page asks the user for volume files and shows the damaged files.
// Tests plug in pages of their own that "burn" into a folder and answer from a
// script.

#include <QString>
#include <QStringList>

// The two pictures a page shows beside a running backup or burn.
enum class TPageImage { RecImage, OkImage };

class IBackupPage {
public:
    virtual ~IBackupPage() = default;

    // Set while a volume burns; the page's write-done handling clears it. The
    // writer waits for it to clear (or for its Stopper) before it goes on.
    virtual bool PauseByWrite() const = 0;
    virtual void SetPauseByWrite(bool value) = 0;

    // Erases the disc in the drive and starts writing the volume file to it.
    // False when the burn did not start (no file, the user gave up the disc
    // prompt); the writer then keeps the volume in the data folder.
    virtual bool PartBurner(const QString& fileName) = 0;

    // The outcome of the last burn, once PauseByWrite has cleared: true only
    // when the write-done event reported success. The writer deletes a volume
    // only after a successful burn.
    virtual bool LastBurnSucceeded() const = 0;

    // The page's schedule check box (CheckBoxOnceHolvane).
    virtual bool ScheduleChecked() const = 0;

    // The backup picture (ImageBackDataProgress) and the burn picture
    // (ImgWriteCD) take RecImage's or OkImage's picture.
    virtual void ShowBackupImage(TPageImage image) = 0;
    virtual void ShowWriteImage(TPageImage image) = 0;
};

class IRestorePage {
public:
    virtual ~IRestorePage() = default;

    // The page's AbortedByUser flag, set by the wizard's close and cancel paths.
    virtual bool AbortedByUser() const = 0;

    // The index was read from another file than the one the page gave: it
    // becomes the page's ArchivePath.
    virtual void SetArchivePath(const QString& path) = 0;

    // Asks for a volume file with message (TFormOpenLastFile shown modally).
    // True and the file chosen on OK; false on Cancel.
    virtual bool SelectVolumeFile(const QString& message, QString& fileName) = 0;

    // Lists the restored files whose checksum failed (TFormRestoreBagList).
    virtual void ShowRestoreBadList(const QStringList& files) = 0;
};
