#pragma once

// What a stand-alone DVD player needs of an image that holds a DVD-video:
// every file of VIDEO_TS at the sector its IFOs name. A player reads the IFOs
// and then goes by sector number, so a file that lies elsewhere is lost to it
// even though every file system lists it. Also the tiny DVD-video these tests
// check it on, authored by ffmpeg and dvdauthor.

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace dvdcheck {

// Where a file's data lie in an image, as one file system describes it.
struct Extent {
    quint32 Sector = 0;
    quint32 Size = 0;
};
// Upper-case file name inside VIDEO_TS -> its extent.
using Extents = QMap<QString, Extent>;

// The VIDEO_TS files as the image's ISO 9660 directories list them: the
// primary volume's, or the Joliet volume's when Joliet is set (empty when
// the image has none).
Extents IsoExtents(const QByteArray& Image, bool Joliet);
// The same files as a DVD player's library finds them through UDF
// (libdvdread); empty when it finds no UDF volume.
Extents UdfExtents(const QString& Image);

// Every place where Files disagree with the IFOs read from Image at the
// sectors Files give: "VTS_01_0.BUP: IFO says sector 16994, image has 293".
// Empty when a player finds every part where the IFOs say.
QStringList IfoAddressFaults(const QByteArray& Image, const Extents& Files);
// The same for every file system of the image file: ISO 9660, and Joliet and
// UDF where the image has them, each fault led by the file system's name.
QStringList ImageFaults(const QString& Image);

// Authors a tiny PAL DVD-video into Folder/VIDEO_TS (with an empty
// Folder/AUDIO_TS) the way the video task does: a video manager whose menu
// only jumps to the first title set's menu (dvdauthor then pads the manager
// to 32 sectors, its backup in the last of them), and two title sets, the
// first with its menu, the second with a title of two clips. Returns
// Folder/VIDEO_TS, or an empty string (with the tool that failed and its
// words in Error) when authoring failed.
QString MakeDvdVideo(const QString& Folder, QString* Error = nullptr);

} // namespace dvdcheck
