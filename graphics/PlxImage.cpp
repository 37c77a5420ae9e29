/*
 * Keeps a picture as a file name plus crop settings and loads its pixels for as long as they are
 * needed to paint. Draw in the texture and picture classes goes through WithCache: the outermost
 * BeginCache reads the file at about the buffer's size and crops it, the paint code runs, and the
 * matching EndCache empties the bitmap again. Setters compare first and then call a Change method,
 * which records the change for undo; assigning, loading and history replay write the fields
 * directly. ApplyTo fits the crop to a graphic or the graphic to the picture.
 */
#include "graphics/PlxImage.h"

#include "foundation/AppRegistry.h"
#include "graphics/PlxFlatFilter.h"
#include "graphics/PlxManagerFolder.h"
#include "graphics/PlxPacked.h"
#include "graphics/PlxXml.h"
#include "platform/PictureReader.h"

#include <QFileInfo>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// These names serve both as history keys and as property names in saved notes, so changing one
// loses the value in existing documents.
const QString FileNameName = QStringLiteral("FileName");
const QString CropName = QStringLiteral("Crop");
const QString AutoCropName = QStringLiteral("AutoCrop");
const QString AutoPropName = QStringLiteral("AutoProp");
// Crop edges are fractions of the picture's width and height, so this rectangle cuts nothing away.
constexpr TFloatRect WholeCrop{0, 0, 1, 1};
// Loading and saving pass the same set, so that a stored name is resolved against the folders it
// was stored for.
constexpr TPlxManagerFolderFlag AllSets = fmffBase | fmffAdvance | fmffTemp;

TFloatRect LimitCrop(const TFloatRect& R)
{
    return PlxUtils::ClampNumberRect(R, 0, 1);
}

// Gives 0 for infinities and NaN, and limits the rest to a billion either way so that the cast to
// int stays defined. Halves go to the even neighbour in the default rounding mode: 2.5 gives 2.
int RoundInt(double V)
{
    return std::isfinite(V) ? int(std::clamp(std::nearbyint(V), -1e9, 1e9)) : 0;
}

// The largest rectangle of Size's proportions inside Box, centred on Centre.
TFloatRect Fitted(const TFloatPoint& Box, const TFloatPoint& Size, const TFloatPoint& Centre)
{
    const TFloatPoint f = PlxUtils::FitSize(Box, Size, 0);
    return {Centre.X - f.X / 2, Centre.Y - f.Y / 2, Centre.X + f.X / 2, Centre.Y + f.Y / 2};
}

} // namespace

// One list shared by all images, created on first use and returned by reference.
QStringList& TPlxImage::FailedFiles()
{
    static QStringList files;
    return files;
}

// --- TPlxImage --------------------------------------------------------------

void TPlxImage::Construct()
{
    TPlxObject6::Construct();
    mBitmap = std::make_unique<TBitmap32>();
    mFileName.clear();
    mCrop = WholeCrop;
    mAutoCrop = false;
    mAutoProp = true;
    mImageSize = {};
}

// The bitmap exists only between Construct and Destruct; the methods here use it without a null
// test.
void TPlxImage::Destruct()
{
    mBitmap.reset();
    TPlxObject6::Destruct();
}

void TPlxImage::SetFileName(const QString& Value)
{
    const QString old = mFileName;
    if (Value != old)
        ChangeFileName(Value, old);
}

// The limited value is compared bit by bit, so asking for a crop beyond the picture records
// nothing when limiting gives the current crop.
void TPlxImage::SetCrop(const TFloatRect& Value)
{
    const TFloatRect limited = LimitCrop(Value), old = mCrop;
    if (std::memcmp(&limited, &old, sizeof(TFloatRect)) != 0)
        ChangeCrop(limited, old);
}

void TPlxImage::SetAutoCrop(bool Value)
{
    if (Value != mAutoCrop)
        ChangeAutoCrop(Value, mAutoCrop);
}

void TPlxImage::SetAutoProp(bool Value)
{
    if (Value != mAutoProp)
        ChangeAutoProp(Value, mAutoProp);
}

// Written out instead of using ChangeValue because the cached size belongs to the old name and
// must go in the same bracket. No pixels are loaded here.
void TPlxImage::ChangeFileName(const QString& New, const QString& Old)
{
    Bracket(2, [&] {
        RecordChange(FileNameName, New, Old);
        mFileName = New;
        mImageSize = {};
    });
}

void TPlxImage::ChangeCrop(const TFloatRect& New, const TFloatRect& Old)
{
    ChangeValue(CropName, mCrop, New, Old);
}

void TPlxImage::ChangeAutoCrop(bool New, bool Old)
{
    ChangeValue(AutoCropName, mAutoCrop, New, Old);
}

void TPlxImage::ChangeAutoProp(bool New, bool Old)
{
    ChangeValue(AutoPropName, mAutoProp, New, Old);
}

bool TPlxImage::LoadImageEn(const QString& FileName, bool Croped)
{
    return LoadImageEn(FileName, TPoint{0, 0}, Croped);
}

// Replaces the bitmap with the file's picture and takes over the name, even when the file is
// missing or unreadable. Every failure leaves an empty bitmap and returns false; one that raises
// an exception is logged and not added to FailedFiles.
bool TPlxImage::LoadImageEn(const QString& FileName, const TPoint& Size, bool Croped)
{
    try {
        int width = Size.X, height = Size.Y;
        // The size asked for grows with the share cut away: for a Size.X of 200, a crop half as
        // wide asks for 300 and a full crop for 200. A size of 0 stays 0 whatever the crop.
        if (Croped) {
            // Room for the part that is cut away.
            width = RoundInt(Size.X * (2.0 - (double(mCrop.Right) - mCrop.Left)));
            height = RoundInt(Size.Y * (2.0 - (double(mCrop.Bottom) - mCrop.Top)));
        }
        QImage picture;
        if (QFileInfo(FileName).isFile())
            picture = ReadPicture(FileName, width, height, nullptr, MetafileFormatOf(FileName));
        // Goes through the setter, so a new name is recorded for undo, while reloading the current
        // name changes nothing.
        SetFileName(FileName);
        if (picture.isNull() || picture.width() < 1 || picture.height() < 1) {
            mBitmap->SetSize(0, 0);
            if (!FailedFiles().contains(FileName))
                FailedFiles().append(FileName);
            return false;
        }
        mBitmap->Assign(picture);
        if (Croped) {
            // Cropping writes into the bitmap it reads from, so the source has to be a copy.
            const TBitmap32 whole = *mBitmap;
            FlatCropTo(mBitmap.get(), &whole, mCrop);
        }
        return true;
    } catch (...) {
        LogSwallowed("TPlxImage.LoadImageEn");
        mBitmap->SetSize(0, 0);
        return false;
    }
}

bool TPlxImage::ReloadImageEn(bool Croped)
{
    return ReloadImageEn(TPoint{0, 0}, Croped);
}

bool TPlxImage::ReloadImageEn(const TPoint& Size, bool Croped)
{
    if (mFileName.isEmpty())
        return false;
    return LoadImageEn(mFileName, Size, Croped);
}

// Gives 0 by 0 for a missing file, an invalid size or an exception, which ApplyTo takes as
// unknown.
TPoint TPlxImage::LoadImageEnSize(const QString& FileName)
{
    try {
        if (!QFileInfo(FileName).isFile())
            return {};
        const QSize size = PictureSize(FileName, MetafileFormatOf(FileName));
        return size.isValid() ? TPoint{size.width(), size.height()} : TPoint{};
    } catch (...) {
        LogSwallowed("TPlxImage.LoadImageEnSize");
        return {};
    }
}

// Writes the bitmap in the format named by the file's suffix, so a name without one fails. The
// folder is created first, even when the bitmap turns out to be empty. Success is reported only
// after the finished file has replaced the target.
bool TPlxImage::SaveImageEn(const QString& FileName, const TPlxImageParam* Prop)
{
    try {
        const QString folder = QFileInfo(FileName).absolutePath();
        if (!QFileInfo(folder).isDir())
            PlxUtils::ForceFolders(folder);
        if (mBitmap->Empty())
            return false;
        QImage image;
        if (Prop && Prop->Alpha) {
            image = mBitmap->ToImage();
        } else {
            // Alpha is forced to 255 on a copy, so the picture in memory keeps its own. Reading
            // the result as RGB32 then keeps an alpha channel out of the written file.
            TBitmap32 opaque = *mBitmap;
            opaque.ResetAlpha(255);
            image = opaque.ToImage();
            image.reinterpretAsFormat(QImage::Format_RGB32);
        }
        const QByteArray format = QFileInfo(FileName).suffix().toLower().toLatin1();
        // A temporary file beside the target, renamed over it only when the
        // picture is written whole.
        QSaveFile file(FileName);
        if (format.isEmpty() || !file.open(QIODevice::WriteOnly))
            return false;
        QImageWriter writer(&file, format);
        // Quality and optimizing are handed over for every format, not just JPEG; without Prop the
        // writer's defaults hold.
        if (Prop) {
            writer.setQuality(std::clamp(Prop->JPEG.Compress, 0, 100));
            writer.setOptimizedWrite(Prop->JPEG.Optimaze);
        }
        if (!writer.write(image)) {
            file.cancelWriting();
            return false;
        }
        return file.commit();
    } catch (...) {
        LogSwallowed("TPlxImage.SaveImageEn");
        return false;
    }
}

// Size becomes the longer side and the other follows in proportion: 400 by 200 at 100 saves as 100
// by 50. The shorter side is at least 1, so 1000 by 2 at 100 gives 100 by 1.
bool TPlxImage::SaveImageEn(const QString& FileName, int Size, const TPlxImageParam* Prop)
{
    if (mBitmap->Empty() || Size < 1 || Size > TBitmap32::MaxSide)
        return false;
    const int w = mBitmap->Width(), h = mBitmap->Height();
    int tw = Size, th = Size;
    if (w > h)
        th = std::max(1, RoundInt(double(h) / w * Size));
    else if (h > w)
        tw = std::max(1, RoundInt(double(w) / h * Size));
    try {
        auto scaled = std::make_unique<TBitmap32>(tw, th);
        scaled->SetResampler(mBitmap->Resampler());
        scaled->SetDrawMode(mBitmap->DrawMode());
        scaled->SetCombineMode(mBitmap->CombineMode());
        // The pixels at another size: drawn as they are, not laid over the
        // new bitmap's clear background.
        const TDrawMode mode = mBitmap->DrawMode();
        mBitmap->SetDrawMode(dmOpaque);
        scaled->Draw(scaled->BoundsRect(), mBitmap->BoundsRect(), *mBitmap);
        mBitmap->SetDrawMode(mode);
        // The other overload saves whatever mBitmap holds, so the scaled copy takes its place for
        // the call. It must be swapped back on every path, or the image would keep the small
        // version.
        std::swap(mBitmap, scaled);
        bool saved = false;
        try {
            saved = SaveImageEn(FileName, Prop);
        } catch (...) {
            // The bitmap is swapped back below and the save counts as failed.
            LogSwallowed("TPlxImage.SaveImageEn");
        }
        std::swap(mBitmap, scaled);
        return saved;
    } catch (...) {
        LogSwallowed("TPlxImage.SaveImageEn");
        return false;
    }
}

void TPlxImage::Unload()
{
    mBitmap->SetSize(0, 0);
}

// Does nothing when the image is disabled or empty. Otherwise the bitmap is drawn unscaled at the
// top left corner, and the finishing steps run whether or not drawing throws.
void TPlxImage::PrepareSurface(TBitmap32* Surface, const TFloatRect& Rect)
{
    if (!Surface || !Enable() || mBitmap->Empty())
        return;
    PlxUtils::SetResampler(mBitmap.get(), rkNearest);
    PlxUtils::SetDrawMode(mBitmap.get(), dmOpaque);
    auto finish = [&] {
        Surface->ResetAlpha(0);
        PlxUtils::CopyResampler(mBitmap.get(), Surface);
        PlxUtils::CopyDrawMode(mBitmap.get(), Surface);
    };
    try {
        Surface->Clear(0);
        Surface->Draw(0, 0, *mBitmap);
    } catch (...) {
        finish();
        throw;
    }
    finish();
}

// With AutoCrop the picture is cropped to the graphic's proportions, otherwise with AutoProp the
// graphic takes on the picture's; AutoCrop wins when both are set. For a picture of 400 by 200 and
// a graphic of 100 by 100, the crop becomes 0.25, 0, 0.75, 1, or the graphic becomes 100 by 50
// about the same centre.
void TPlxImage::ApplyTo(TPlxObject* Obj)
{
    auto* graphic = dynamic_cast<TPlxGraphic1*>(Obj);
    if (!graphic)
        return;
    // Zero means not read yet. A failed read gives zero too, so it is tried again on the next
    // call.
    if (mImageSize.X == 0 || mImageSize.Y == 0)
        mImageSize = LoadImageEnSize(mFileName);
    if (mImageSize.X <= 0 || mImageSize.Y <= 0)
        return;
    const TFloatRect l = graphic->Location();
    const float lw = l.Right - l.Left, lh = l.Bottom - l.Top;
    // A graphic without width or height has no proportions to apply.
    if (!(lw > 0) || !(lh > 0))
        return;
    const float iw = float(mImageSize.X), ih = float(mImageSize.Y);
    if (mAutoCrop) {
        const TFloatRect r = Fitted({iw, ih}, {lw, lh}, {iw / 2, ih / 2});
        Bracket(2, [&] { mCrop = LimitCrop({r.Left / iw, r.Top / ih, r.Right / iw, r.Bottom / ih}); });
    } else if (mAutoProp) {
        graphic->SetLocation(Fitted({lw, lh}, {iw, ih}, {(l.Left + l.Right) / 2, (l.Top + l.Bottom) / 2}));
    }
}

// Only the outermost call loads; nested ones find the count above 1 and share the pixels. If
// loading fails the bitmap is left empty, which the Draw methods take as nothing to paint.
void TPlxImage::BeginCache(TBitmap32* Surface, const TRect& Rect)
{
    TPlxObject6::BeginCache(Surface, Rect);
    if (CacheRef() != 1 || !Surface)
        return;
    PlxUtils::CopyResampler(mBitmap.get(), Surface);
    PlxUtils::CopyDrawMode(mBitmap.get(), Surface);
    if (!ReloadImageEn(TPoint{Rect.Width(), Rect.Height()}, true))
        Unload();
}

// The base class lowers the count first, so the pixels go exactly when the last user is done.
void TPlxImage::EndCache()
{
    TPlxObject6::EndCache();
    if (CacheRef() == 0)
        Unload();
}

// Paint's exceptions are caught here so that EndCache always follows BeginCache and the count
// stays balanced.
template <class F> void TPlxImage::WithCache(TBitmap32* Buffer, F&& Paint)
{
    if (!Buffer)
        return;
    BeginCache(Buffer, Buffer->BoundsRect());
    try {
        Paint();
    } catch (...) {
        // Painting shows nothing rather than fail.
        LogSwallowed("TPlxImage.WithCache");
    }
    EndCache();
}

// The owner's level is raised to at least 2 and never lowered.
void TPlxImage::AfterUpdate()
{
    // A changed picture draws its owner afresh.
    if (UpdateLevel() > 0)
        if (auto* owner = dynamic_cast<TPlxObject2*>(Owner()))
            owner->SetUpdateLevel(std::max(owner->UpdateLevel(), 2));
    TPlxObject6::AfterUpdate();
}

// Copies the settings without recording them and leaves the pixels alone. A Target that is not an
// image stops the copy after the base class part. The cached size is dropped only when the name
// differs, since it depends on nothing else.
void TPlxImage::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxObject6::AssignProps(From, Target);
    auto* from = dynamic_cast<TPlxImage*>(From);
    if (!from || (Target && !dynamic_cast<TPlxImage*>(Target)))
        return;
    if (mFileName != from->mFileName)
        mImageSize = {};
    mFileName = from->mFileName;
    mCrop = from->mCrop;
    mAutoCrop = from->mAutoCrop;
    mAutoProp = from->mAutoProp;
}

// Values go straight into the fields, so no setter compares or records them. The other actions,
// fha_Apply and fha_Abort, carry no values for this class and just pass on to the base class.
void TPlxImage::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (Note && (Action == fha_Undo || Action == fha_Redo)) {
        if (ReadHistory(Note, Action, FileNameName, mFileName))
            mImageSize = {};
        ReadHistory(Note, Action, CropName, mCrop);
        ReadHistory(Note, Action, AutoCropName, mAutoCrop);
        ReadHistory(Note, Action, AutoPropName, mAutoProp);
    }
    TPlxObject6::HistoryApply(Action, Note);
}

void TPlxImage::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxObject6::LoadNoteProp(Note, Pack);
    const QString stored = Note->GetProperty(FileNameName, QString());
    // A name that came out of a template is resolved only inside the
    // resource folders; it never points elsewhere on the disk.
    mFileName = stored.isEmpty() ? QString()
                : Pack           ? ManagerFolder().PathCollapseInside(stored, AllSets)
                                 : ManagerFolder().PathCollapse(stored, AllSets);
    mImageSize = {};
    // A stored crop is limited to the same 0 to 1 range that SetCrop keeps, as the setter is
    // bypassed here.
    mCrop = LimitCrop(Note->GetProperty(CropName, WholeCrop));
    mAutoCrop = Note->GetProperty(AutoCropName, false);
    mAutoProp = Note->GetProperty(AutoPropName, true);
}

// The last argument of each SetProperty is the default; it has to match the one LoadNoteProp uses
// for the same property.
void TPlxImage::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxObject6::SaveNoteProp(Note, Pack);
    QString stored;
    if (!mFileName.isEmpty())
        stored = Pack ? Pack->StoredFileName(mFileName) : ManagerFolder().PathExpand(mFileName, AllSets);
    Note->SetProperty(FileNameName, stored, QString());
    Note->SetProperty(CropName, mCrop, WholeCrop);
    Note->SetProperty(AutoCropName, mAutoCrop, false);
    Note->SetProperty(AutoPropName, mAutoProp, true);
}

// --- TPlxTexture ------------------------------------------------------------

void TPlxTexture::Construct()
{
    TPlxImage::Construct();
    mScale = 0.1f;
}

// Accepts any value. Draw paints nothing once the tile comes out under one pixel, which takes in
// zero and negative scales.
void TPlxTexture::SetScale(float Value)
{
    const float old = mScale;
    if (Value != old)
        ChangeScale(Value, old);
}

// The name "Scale" must stay the same here, in HistoryApply and in the load and save methods, or
// undo and saved notes lose the value.
void TPlxTexture::ChangeScale(float New, float Old)
{
    ChangeValue(QStringLiteral("Scale"), mScale, New, Old);
}

void TPlxTexture::Draw(TBitmap32* Buffer)
{
    WithCache(Buffer, [&] {
        TBitmap32* image = Bitmap();
        if (image->Width() <= 0 && image->Height() <= 0)
            return;
        const TFloatPoint cover = PlxUtils::FitSize({float(Buffer->Width()), float(Buffer->Height())},
                                                    {float(image->Width()), float(image->Height())}, 1);
        const double tw = std::nearbyint(double(cover.X) * mScale), th = std::nearbyint(double(cover.Y) * mScale);
        // A tile under one pixel (or beyond any bitmap) has nothing to paint.
        if (!(tw >= 1) || !(th >= 1) || tw > TBitmap32::MaxSide || th > TBitmap32::MaxSide)
            return;
        // The tile is scaled once and then copied unscaled. The check above has already ruled out
        // NaN and sizes that would not fit an int.
        TBitmap32 tile{static_cast<int>(tw), static_cast<int>(th)};
        PlxUtils::CopyResampler(&tile, image);
        PlxUtils::CopyDrawMode(&tile, image);
        tile.Draw(tile.BoundsRect(), image->BoundsRect(), *image);
        const int nx = std::max(1, Buffer->Width() / tile.Width());
        const int ny = std::max(1, Buffer->Height() / tile.Height());
        // Both loops include their upper bound so that the remainder is covered: a buffer 400 wide
        // with tiles of 90 has nx 4, and the fifth tile, starting at 360, fills the right edge.
        for (int j = 0; j <= ny; ++j)
            for (int i = 0; i <= nx; ++i)
                Buffer->Draw(i * tile.Width(), j * tile.Height(), tile);
    });
}

void TPlxTexture::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxImage::AssignProps(From, Target);
    if (auto* from = dynamic_cast<TPlxTexture*>(From); from && (!Target || dynamic_cast<TPlxTexture*>(Target)))
        mScale = from->mScale;
}

void TPlxTexture::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (Note && (Action == fha_Undo || Action == fha_Redo))
        ReadHistory(Note, Action, QStringLiteral("Scale"), mScale);
    TPlxImage::HistoryApply(Action, Note);
}

void TPlxTexture::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxImage::LoadNoteProp(Note, Pack);
    mScale = Note->GetProperty(QStringLiteral("Scale"), 0.1f);
}

void TPlxTexture::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxImage::SaveNoteProp(Note, Pack);
    Note->SetProperty(QStringLiteral("Scale"), mScale, 0.1f);
}

// --- TPlxPicture ------------------------------------------------------------

void TPlxPicture::Construct()
{
    TPlxImage::Construct();
    mMode = pm_Stretch;
}

void TPlxPicture::SetMode(TPlxPictureMode Value)
{
    const TPlxPictureMode old = mMode;
    if (Value != old)
        ChangeMode(Value, old);
}

// The mode is recorded as a qint32, the type HistoryApply reads it back with.
void TPlxPicture::ChangeMode(TPlxPictureMode New, TPlxPictureMode Old)
{
    Bracket(2, [&] {
        RecordChange(QStringLiteral("Mode"), qint32(New), qint32(Old));
        mMode = New;
    });
}

// pm_Stretch fills the whole buffer, whatever the proportions; the other two modes keep them and
// centre the result. With pm_Center, a picture of 200 by 100 in a buffer of 100 by 100 becomes 100
// by 50 and lands at 0, 25, 100, 75.
void TPlxPicture::Draw(TBitmap32* Buffer)
{
    WithCache(Buffer, [&] {
        TBitmap32* image = Bitmap();
        if (image->Empty())
            return;
        const TFloatPoint box{float(Buffer->Width()), float(Buffer->Height())};
        const TFloatPoint size{float(image->Width()), float(image->Height())};
        TRect dest = Buffer->BoundsRect();
        if (mMode == pm_Center || mMode == pm_Fit) {
            const TFloatPoint f = PlxUtils::FitSize(box, size, mMode == pm_Center ? 0 : 1);
            const int w = RoundInt(f.X), h = RoundInt(f.Y);
            // When the fitted size is larger than the buffer, left and top turn negative and the
            // picture overhangs evenly on both sides.
            const int left = (Buffer->Width() - w) / 2, top = (Buffer->Height() - h) / 2;
            dest = {left, top, left + w, top + h};
        }
        if (dest.Width() > 0 && dest.Height() > 0)
            Buffer->Draw(dest, image->BoundsRect(), *image);
    });
}

void TPlxPicture::AssignProps(TPlxObject* From, TPlxObject* Target)
{
    TPlxImage::AssignProps(From, Target);
    if (auto* from = dynamic_cast<TPlxPicture*>(From); from && (!Target || dynamic_cast<TPlxPicture*>(Target)))
        mMode = from->mMode;
}

void TPlxPicture::HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note)
{
    if (Note && (Action == fha_Undo || Action == fha_Redo)) {
        qint32 mode = mMode;
        // A number outside the enum leaves the mode as it was. The test relies on pm_Stretch being
        // the lowest and pm_Fit the highest value, as does LoadNoteProp.
        if (ReadHistory(Note, Action, QStringLiteral("Mode"), mode) && mode >= pm_Stretch && mode <= pm_Fit)
            mMode = TPlxPictureMode(mode);
    }
    TPlxImage::HistoryApply(Action, Note);
}

void TPlxPicture::LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxImage::LoadNoteProp(Note, Pack);
    const qint32 mode = Note->GetProperty(QStringLiteral("Mode"), qint32(pm_Stretch));
    // An unknown stored mode falls back to pm_Stretch, so Draw only ever sees one of the enum's
    // values.
    mMode = mode >= pm_Stretch && mode <= pm_Fit ? TPlxPictureMode(mode) : pm_Stretch;
}

void TPlxPicture::SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack)
{
    TPlxImage::SaveNoteProp(Note, Pack);
    Note->SetProperty(QStringLiteral("Mode"), qint32(mMode), qint32(pm_Stretch));
}
