#pragma once

// The DVD titles of one opened DVD-video folder with the user's choices
// (whole title, chosen chapters, audio stream), the "opendvd:" source names
// handed to the rest of the conversion chain, and the title and chapter
// thumbnails. One program-wide instance (DVDRipper()).

#include "av/DvdSource.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>

struct TDVDItem {
    bool Enabled = false;
    int FilmIndex = 0;
    int BonusIndex = 0;
    TDVDTitle Title;
    TDVDParam Param;
    QVector<bool> EncodingChapters;
};
using TDVDItems = QVector<TDVDItem>;

struct TDVDItemPreview {
    QImage MainPreview;              // null until made
    QVector<QImage> ChaptersPreview; // one per chapter, null until made
};
using TDVDPreviews = QVector<TDVDItemPreview>;

class TDVDRipper {
public:
    // Loads the blank pictures "Data/Title.png" and "Data/Chapter.png" of the
    // program folder (left empty when missing).
    TDVDRipper();

    const QString& DVDFolder() const { return FDVDFolder; }
    TDVDItems& DVDItems() { return FDVDItems; }
    const TDVDItems& DVDItems() const { return FDVDItems; }
    void SetDVDItems(const TDVDItems& Items) { FDVDItems = Items; }

    // Reads the titles; an error text, empty on success.
    QString OpenDVDFolder(const QString& Folder);
    // One name per chosen title, then per chosen chapter, with a copy of the
    // title's entry and 0 or the 1-based chapter number.
    void GetFileNames(QStringList& Strings, TDVDItems& Items, QVector<int>& IsChapters) const;
    // The name of a whole title (ChapterIndex -1) or of one chapter (0-based).
    QString GetDVDParams(int TitleIndex, int ChapterIndex) const;

    // Stores a thumbnail, scaled to fit 80 x 80; Chapter -1 for the title's.
    void SetPreview(const QImage& Bitmap, int Title, int Chapter);
    // The thumbnail, or the blank picture; nullptr for a title outside the list.
    const QImage* GetPreview(int Title, int Chapter) const;

    const QImage& BlankTitle() const { return FBlankTitle; }
    const QImage& BlankChapter() const { return FBlankChapter; }

private:
    void ClearPreviews();

    QString FDVDFolder;
    TDVDItems FDVDItems;
    QImage FBlankTitle;
    QImage FBlankChapter;
    TDVDPreviews FDVDPreviews;
};

// The program's one title source.
TDVDRipper& DVDRipper();

// The name of chapters From..To (1-based) of a title with its parameters.
QString MakeOpenDVDName(const QString& Folder, int TitleIndex, int FromChapter, int ToChapter, const TDVDParam& Param);
// "Фильм 1", "Бонус-видео 2", "Фильм 1 (Эпизод 3)".
void GetDVDSourceCaption(const QString& Name, const TDVDItem& Item, QString& Caption);
void CopyDVDItem(const TDVDItem& Source, TDVDItem& Dest);
int GetDVDAudioIndex(const QString& Name, const TDVDItem& Item);
void SetDVDAudioStream(const QString& Name, const TDVDItem& Item, int Index, QString& NewName);
