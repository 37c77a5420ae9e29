#pragma once

// The engine's picture resource: TPlxImage names a picture file, decodes it
// into a bitmap only while somebody draws with it (near the size it is drawn
// at), crops it to a part given in fractions and saves bitmaps to files; its
// fill variants tile it (TPlxTexture) or place it (TPlxPicture) over a
// target. TPlxImageParam carries the options of saving.
//
// Pictures are outside input: only regular files are decoded, within the
// picture reader's allocation limit; a failed load leaves an empty bitmap and
// a False result. A ".wmf" file is read as a Windows metafile only, drawn
// at the size asked; enhanced metafiles (".emf") are not read. Saving goes
// through a temporary file, so a failed save keeps the old file.

#include "graphics/PlxGraphicEx.h"

#include <QStringList>

#include <memory>

class TPlxImageParam : public TPlxObject {
    PLX_OBJECT(TPlxImageParam)

public:
    struct {
        // JPEG quality, 0..100.
        int Compress = 80;
        // Kept for the documents that name it; the JPEG writer here has no
        // smoothing.
        int Smooth = 0;
        // An optimised (smaller) encoding.
        bool Optimaze = true;
    } JPEG;
    // Kept with the options; no saving step reads it.
    bool ExtractAlpha = false;
    // Saves the bitmap's alpha with the picture; without it the colours are
    // stored opaque.
    bool Alpha = false;
};

class TPlxImage : public TPlxObject6 {
    PLX_OBJECT(TPlxImage)

public:
    const QString& FileName() const { return mFileName; }
    void SetFileName(const QString& Value);
    // The decoded pixels (empty while nobody draws); owned by the image.
    TBitmap32* Bitmap() const { return mBitmap.get(); }
    TBitmap32* Cache() const { return mBitmap.get(); }
    // The part used, in fractions of the picture's width and height; each
    // coordinate limited to 0..1.
    const TFloatRect& Crop() const { return mCrop; }
    void SetCrop(const TFloatRect& Value);
    // ApplyTo sets Crop to the target's proportions.
    bool AutoCrop() const { return mAutoCrop; }
    void SetAutoCrop(bool Value);
    // ApplyTo gives the target the picture's proportions.
    bool AutoProp() const { return mAutoProp; }
    void SetAutoProp(bool Value);

    // Decodes FileName into Bitmap and sets FileName. With Size above 0 both
    // ways a JPEG is decoded at a reduced scale that still covers it; with
    // Croped the size asked is enlarged for the crop and the bitmap is then
    // cut to Crop.
    bool LoadImageEn(const QString& FileName, bool Croped);
    bool LoadImageEn(const QString& FileName, const TPoint& Size, bool Croped);
    bool ReloadImageEn(bool Croped);
    bool ReloadImageEn(const TPoint& Size, bool Croped);
    // The picture's size without decoding it (as it stands, EXIF orientation
    // applied); (0, 0) on any failure.
    static TPoint LoadImageEnSize(const QString& FileName);
    // Saves Bitmap in the format of the file's extension; Prop may be null.
    bool SaveImageEn(const QString& FileName, const TPlxImageParam* Prop);
    // The same scaled so that the longer side is Size.
    bool SaveImageEn(const QString& FileName, int Size, const TPlxImageParam* Prop);
    // Drops the pixels.
    void Unload();
    // Lays the picture's colours, fully transparent, onto Surface.
    void PrepareSurface(TBitmap32* Surface, const TFloatRect& Rect);
    // Applies AutoCrop or AutoProp against a positioned graphic.
    void ApplyTo(TPlxObject* Obj);
    // Decodes on the first of nested calls, at the size of Rect; drops the
    // pixels on the last.
    void BeginCache(TBitmap32* Surface, const TRect& Rect) override;
    void EndCache() override;

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

    // Files that could not be decoded during this run, each once.
    static QStringList& FailedFiles();

protected:
    void Construct() override;
    void Destruct() override;
    void AfterUpdate() override;
    virtual void ChangeFileName(const QString& New, const QString& Old);
    virtual void ChangeCrop(const TFloatRect& New, const TFloatRect& Old);
    virtual void ChangeAutoCrop(bool New, bool Old);
    virtual void ChangeAutoProp(bool New, bool Old);

    // Runs Paint with the pixels decoded for Buffer's size.
    template <class F> void WithCache(TBitmap32* Buffer, F&& Paint);

private:
    QString mFileName;
    std::unique_ptr<TBitmap32> mBitmap;
    TFloatRect mCrop{0, 0, 1, 1};
    bool mAutoCrop = false;
    bool mAutoProp = true;
    TPoint mImageSize; // the file's size for ApplyTo, (0, 0) until read
};

class TPlxTexture : public TPlxImage {
    PLX_OBJECT(TPlxTexture)

public:
    // The tile's size as a fraction of the size that covers the target.
    float Scale() const { return mScale; }
    void SetScale(float Value);
    // Tiles the picture over the whole buffer; a tile under one pixel paints
    // nothing.
    void Draw(TBitmap32* Buffer);

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    virtual void ChangeScale(float New, float Old);

private:
    float mScale = 0.1f;
};

enum TPlxPictureMode : int { pm_Stretch, pm_Center, pm_Fit };

class TPlxPicture : public TPlxImage {
    PLX_OBJECT(TPlxPicture)

public:
    TPlxPictureMode Mode() const { return mMode; }
    void SetMode(TPlxPictureMode Value);
    // Stretched over the buffer, fitted inside it (centre) or covering it
    // (fit), centred.
    void Draw(TBitmap32* Buffer);

    void AssignProps(TPlxObject* From, TPlxObject* Target) override;
    void HistoryApply(TPlxHistoryAction Action, TPlxHistoryNote* Note) override;
    void LoadNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;
    void SaveNoteProp(TPlxXmlNote* Note, TPlxPacked* Pack) override;

protected:
    void Construct() override;
    virtual void ChangeMode(TPlxPictureMode New, TPlxPictureMode Old);

private:
    TPlxPictureMode mMode = pm_Stretch;
};
