#include "platform/CdromStatus.h"

#include <QFile>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

bool CdromFirstTrackIsAudio(const QString& device)
{
    if (device.isEmpty())
        return false;
    // O_NONBLOCK opens a drive without a disc (or with an open tray) without waiting.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool audio = false;
    const int status = ::ioctl(fd, CDROM_DISC_STATUS, 0);
    if (status == CDS_AUDIO) {
        audio = true;
    } else if (status == CDS_MIXED) {
        // Both kinds of track: the first one decides.
        cdrom_tocentry entry{};
        entry.cdte_track = 1;
        entry.cdte_format = CDROM_LBA;
        if (::ioctl(fd, CDROMREADTOCENTRY, &entry) == 0)
            audio = (entry.cdte_ctrl & CDROM_DATA_TRACK) == 0;
    }
    ::close(fd);
    return audio;
}
