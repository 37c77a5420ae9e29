/*
 * Opens a DVD folder, keeps its titles with the user's choices and thumbnails, and turns those
 * choices into "opendvd:" source names. OpenDVDFolder builds two lists of equal length, entries
 * and previews, so one title index serves both. GetFileNames and GetDVDParams read the entries and
 * build names through MakeOpenDVDName. The free functions at the end read or change such a name
 * without the ripper, so its key spelling and field order must stay in step with them. Titles and
 * chapters count from 0 in the lists and from 1 in the names.
 */
#include "media/qx_DvdRipping.h"
#include "foundation/AppRegistry.h"

#include "foundation/ProgramFolder.h"

#include <QFileInfo>

namespace {

// The text after Key up to the next "," (or the end).
QString ValueAfter(const QString& Name, const QString& Key)
{
    // In "Title=2,FromChapter=3,ToChapter=4" the key "FromChapter=" gives "3". An absent key gives
    // an empty string, which NumberAfter turns into -1.
    int at = Name.indexOf(Key);
    if (at < 0)
        return {};
    int start = at + Key.size();
    int end = Name.indexOf(u',', start);
    return Name.mid(start, end < 0 ? -1 : end - start);
}

int NumberAfter(const QString& Name, const QString& Key)
{
    bool ok = false;
    int v = ValueAfter(Name, Key).toInt(&ok);
    return ok ? v : -1;
}

const QString kAudioKey = QStringLiteral("AudioID=");
// The leading comma makes the match begin where the audio number ends, so SetDVDAudioStream can
// keep the name unchanged from that point on.
const QString kSubtitleKey = QStringLiteral(",SubtitleID=");

} // namespace

TDVDRipper::TDVDRipper()
{
    FBlankTitle.load(ProgramPath + QStringLiteral("Data/Title.png"));
    FBlankChapter.load(ProgramPath + QStringLiteral("Data/Chapter.png"));
}

void TDVDRipper::ClearPreviews()
{
    FDVDPreviews.clear();
}

QString TDVDRipper::OpenDVDFolder(const QString& Folder)
{
    ClearPreviews();
    QString result;
    try {
        int n = DVDEnumTitle(Folder);
        if (n < 1) {
            FDVDItems.clear();
            result = QStringLiteral("Не удалось найти DVD в указанной папке.");
        } else {
            FDVDItems = TDVDItems(n);
            FDVDPreviews = TDVDPreviews(n);
            // Set only when titles were found. Otherwise the entry list is empty, so a folder kept
            // from before yields no names.
            FDVDFolder = Folder;
            int films = 0, bonuses = 0;
            for (int i = 0; i < n; ++i) {
                TDVDItem& item = FDVDItems[i];
                item.FilmIndex = item.BonusIndex = 0;
                if (!DVDGetTitle(i, item.Title))
                    continue; // a damaged title stays zeroed: not chosen, no chapters
                item.Enabled = false;
                item.FilmIndex = item.BonusIndex = -1;
                item.Param = TDVDParam();
                item.Param.Title = quint32(i);
                item.Param.FromChapter = 1;
                item.Param.ToChapter = quint32(item.Title.ChapterCount);
                item.Param.AudioID = item.Title.AudioCount >= 1 ? item.Title.Audios[0].ID : 0;
                item.Param.SubtitleID = 0;
                item.Param.AudioChannels = 2;
                item.Param.deinterlace = -1;
                item.EncodingChapters = QVector<bool>(item.Title.ChapterCount, false);
                // Titles longer than 600 are films and start out chosen, the rest are bonuses, and
                // each kind is numbered separately. Lengths 5400, 600 and 1200 give film 0, bonus
                // 0 and film 1; the index of the other kind stays -1.
                item.Enabled = item.Title.Length > 600;
                if (item.Enabled)
                    item.FilmIndex = films++;
                else
                    item.BonusIndex = bonuses++;
                FDVDPreviews[i].ChaptersPreview = QVector<QImage>(item.Title.ChapterCount);
            }
        }
    } catch (...) {
        // With no titles listed the message below still tells the caller.
        LogSwallowed("TDVDRipper.OpenDVDFolder");
        result.clear();
    }
    if (FDVDItems.isEmpty() && result.isEmpty())
        result = QStringLiteral("Разделов DVD не найдено.");
    return result;
}

QString MakeOpenDVDName(const QString& Folder, int TitleIndex, int FromChapter, int ToChapter, const TDVDParam& Param)
{
    // The chapters come from the arguments, not from Param, so one title's settings serve both
    // whole titles and single chapters. TitleIndex 0 with chapters 3 to 3 gives
    // "Title=1,FromChapter=3,ToChapter=3".
    return QStringLiteral("opendvd:%1|Title=%2,FromChapter=%3,ToChapter=%4,AudioID=%5,SubtitleID=%6,"
                          "AudioChannels=%7,Deinterlace=%8")
        .arg(Folder)
        .arg(TitleIndex + 1)
        .arg(FromChapter)
        .arg(ToChapter)
        .arg(Param.AudioID)
        .arg(Param.SubtitleID)
        .arg(Param.AudioChannels)
        .arg(Param.deinterlace);
}

void TDVDRipper::GetFileNames(QStringList& Strings, TDVDItems& Items, QVector<int>& IsChapters) const
{
    Strings.clear();
    Items.clear();
    IsChapters.clear();
    QFileInfo where(FDVDFolder);
    if (FDVDFolder.isEmpty() || !where.exists())
        return;
    for (int i = 0; i < FDVDItems.size(); ++i) {
        const TDVDItem& item = FDVDItems[i];
        if (!item.Enabled)
            continue;
        Strings << MakeOpenDVDName(FDVDFolder, i, 1, int(item.Param.ToChapter), item.Param);
        Items << item;
        IsChapters << 0;
    }
    // The second pass puts chapters after all whole titles. It does not look at Enabled, so a
    // title can give single chapters with or without its whole-title name.
    for (int i = 0; i < FDVDItems.size(); ++i) {
        const TDVDItem& item = FDVDItems[i];
        for (int c = 0; c < item.EncodingChapters.size(); ++c) {
            if (!item.EncodingChapters[c])
                continue;
            Strings << MakeOpenDVDName(FDVDFolder, i, c + 1, c + 1, item.Param);
            Items << item;
            IsChapters << c + 1;
        }
    }
}

QString TDVDRipper::GetDVDParams(int TitleIndex, int ChapterIndex) const
{
    if (TitleIndex < 0 || TitleIndex >= FDVDItems.size())
        return {};
    const TDVDItem& item = FDVDItems[TitleIndex];
    if (ChapterIndex < 0)
        return MakeOpenDVDName(FDVDFolder, TitleIndex, 1, item.Title.ChapterCount, item.Param);
    return MakeOpenDVDName(FDVDFolder, TitleIndex, ChapterIndex + 1, ChapterIndex + 1, item.Param);
}

void TDVDRipper::SetPreview(const QImage& Bitmap, int Title, int Chapter)
{
    if (Title < 0 || Title >= FDVDPreviews.size())
        return;
    // A 720 x 576 picture becomes 80 x 64. A null one is stored as null, which makes GetPreview
    // return the blank picture again.
    QImage picture = Bitmap.isNull() ? Bitmap : Bitmap.scaled(80, 80, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    TDVDItemPreview& p = FDVDPreviews[Title];
    if (Chapter == -1)
        p.MainPreview = picture;
    else if (Chapter >= 0 && Chapter < p.ChaptersPreview.size())
        p.ChaptersPreview[Chapter] = picture;
}

const QImage* TDVDRipper::GetPreview(int Title, int Chapter) const
{
    if (Title < 0 || Title >= FDVDPreviews.size())
        return nullptr;
    const TDVDItemPreview& p = FDVDPreviews[Title];
    // A chapter outside the list, -1 included, means the title's own picture. The pointer leads
    // into this object, so it must not be kept across OpenDVDFolder, which drops the previews.
    if (Chapter < 0 || Chapter >= p.ChaptersPreview.size())
        return p.MainPreview.isNull() ? &FBlankTitle : &p.MainPreview;
    return p.ChaptersPreview[Chapter].isNull() ? &FBlankChapter : &p.ChaptersPreview[Chapter];
}

TDVDRipper& DVDRipper()
{
    // Built on the first call, and the constructor loads its pictures from ProgramPath, so that
    // must be set by then.
    static TDVDRipper ripper;
    return ripper;
}

void GetDVDSourceCaption(const QString& Name, const TDVDItem& Item, QString& Caption)
{
    if (Item.FilmIndex != -1)
        Caption = QStringLiteral("Фильм %1").arg(Item.FilmIndex + 1);
    else
        Caption = QStringLiteral("Бонус-видео %1").arg(Item.BonusIndex + 1);
    int from = NumberAfter(Name, QStringLiteral("FromChapter="));
    int to = NumberAfter(Name, QStringLiteral("ToChapter="));
    // A title with a single chapter also has equal numbers when taken whole, hence the count
    // check. Film index 0 with chapters 3 to 3 of 12 gives "Фильм 1 (Эпизод 3)".
    if (from == to && Item.Title.ChapterCount > 1)
        Caption += QStringLiteral(" (Эпизод %1)").arg(from);
}

void CopyDVDItem(const TDVDItem& Source, TDVDItem& Dest)
{
    Dest = Source;
    Dest.EncodingChapters = QVector<bool>(Source.EncodingChapters);
    // Qt containers share their data until one side writes; detaching gives Dest its own chapter
    // flags at once.
    Dest.EncodingChapters.detach();
}

int GetDVDAudioIndex(const QString& Name, const TDVDItem& Item)
{
    int a = Name.indexOf(kAudioKey);
    int s = Name.indexOf(kSubtitleKey);
    if (a < 0 || s < 0)
        return 0;
    bool ok = false;
    int id = Name.mid(a + kAudioKey.size(), s - a - kAudioKey.size()).toInt(&ok);
    if (!ok)
        id = 0;
    // With stream IDs 128 and 129, a name holding "AudioID=129" gives index 1. The second bound
    // keeps the search within kDVDMaxAudio entries even if the count is larger.
    for (int i = 0; i < Item.Title.AudioCount && i < kDVDMaxAudio; ++i)
        if (Item.Title.Audios[i].ID == quint32(id))
            return i;
    return id;
}

void SetDVDAudioStream(const QString& Name, const TDVDItem& Item, int Index, QString& NewName)
{
    int a = Name.indexOf(kAudioKey);
    int s = Name.indexOf(kSubtitleKey);
    if (a < 0 || s < 0 || s < a) {
        NewName = Name;
        return;
    }
    // An index outside the stream list writes ID 0. Only the digits between the two keys are
    // replaced: choosing a stream with ID 129 turns "AudioID=128,SubtitleID=0" into
    // "AudioID=129,SubtitleID=0".
    quint32 id = Index >= 0 && Index < Item.Title.AudioCount && Index < kDVDMaxAudio ? Item.Title.Audios[Index].ID : 0;
    int start = a + kAudioKey.size();
    NewName = Name.left(start) + QString::number(id) + Name.mid(s);
}
