#pragma once

// Picture effects of the preview: each changes a frame through the pixel
// filters with fixed values. The manager owns one of each, paints the ones
// switched on in a fixed order and keeps their settings as XML.

#include "graphics/PlxFlatFilter.h"
#include "platform/Bitmap32.h"
#include "platform/Geometry.h"

#include <QString>

#include <memory>
#include <vector>

class TElementDocXML;
namespace qx_ProjectFile {
class TProjectFile;
}

class TImageEffect {
public:
    TImageEffect() = default;
    virtual ~TImageEffect() = default;
    TImageEffect(const TImageEffect&) = delete;
    TImageEffect& operator=(const TImageEffect&) = delete;

    // The name shown to the user.
    QString Name = QStringLiteral("Unkown");
    bool Enabled = false;

    // The effect's class name: its XML element and how the manager finds it.
    virtual QString ClassName() const = 0;
    // Takes over settings from another effect of the same class.
    virtual void CopyFrom(const TImageEffect* Effect) {}
    // Prepares for frames of that size.
    virtual void Init(TPoint ImageSize) {}
    // Changes the frame within its clip rectangle.
    virtual void OnPaint32(TBitmap32& Bitmap) = 0;
    virtual void SaveToXML(qx_ProjectFile::TProjectFile& XML, TElementDocXML* RootElement) const;
    virtual void LoadFromXML(qx_ProjectFile::TProjectFile& XML, TElementDocXML* RootElement);
};

class THSLCorrectEffect1 : public TImageEffect {
public:
    THSLCorrectEffect1() { Name = QStringLiteral("Насыщенность"); }
    QString ClassName() const override { return QStringLiteral("THSLCorrectEffect1"); }
    void OnPaint32(TBitmap32& Bitmap) override { FlatHSLCorrect(&Bitmap, 0, 70, 0); }
};

class TGrayScaleEffect : public TImageEffect {
public:
    TGrayScaleEffect() { Name = QStringLiteral("Оттенки серого"); }
    QString ClassName() const override { return QStringLiteral("TGrayScaleEffect"); }
    void OnPaint32(TBitmap32& Bitmap) override { FlatGrayScale(&Bitmap); }
};

// Old film: the picture coloured through a scratched texture, then sepia.
class TSepiaEffect : public TImageEffect {
public:
    TSepiaEffect() { Name = QStringLiteral("Старое кино"); }
    QString ClassName() const override { return QStringLiteral("TSepiaEffect"); }
    // Loads "Data/OldEffect.jpg" of the program folder stretched to the
    // frame size; a texture that cannot be loaded is left empty.
    void Init(TPoint ImageSize) override;
    void OnPaint32(TBitmap32& Bitmap) override;
    TBitmap32 Mask;
};

class TNegativeEffect : public TImageEffect {
public:
    TNegativeEffect() { Name = QStringLiteral("Негатив"); }
    QString ClassName() const override { return QStringLiteral("TNegativeEffect"); }
    void OnPaint32(TBitmap32& Bitmap) override { FlatNegative(&Bitmap); }
};

class TMonochromeEffect : public TImageEffect {
public:
    TMonochromeEffect() { Name = QStringLiteral("Эффект гравюры"); }
    QString ClassName() const override { return QStringLiteral("TMonochromeEffect"); }
    void OnPaint32(TBitmap32& Bitmap) override
    {
        FlatMonochrome(&Bitmap, 127, Color32(255, 255, 255), Color32(0, 0, 0), false);
    }
};

class TFlipHEffect : public TImageEffect {
public:
    TFlipHEffect() { Name = QStringLiteral("Отразить по горизонтали"); }
    QString ClassName() const override { return QStringLiteral("TFlipHEffect"); }
    void OnPaint32(TBitmap32& Bitmap) override { FlatFlip(&Bitmap, true, false); }
};

class TFlipVEffect : public TImageEffect {
public:
    TFlipVEffect() { Name = QStringLiteral("Отразить по вертикали"); }
    QString ClassName() const override { return QStringLiteral("TFlipVEffect"); }
    void OnPaint32(TBitmap32& Bitmap) override { FlatFlip(&Bitmap, false, true); }
};

class TEmbossEffect : public TImageEffect {
public:
    TEmbossEffect() { Name = QStringLiteral("Эффект рельефа"); }
    QString ClassName() const override { return QStringLiteral("TEmbossEffect"); }
    void OnPaint32(TBitmap32& Bitmap) override { FlatEmboss(&Bitmap, 20, false, 30, 45); }
};

class TPixelizedEffect : public TImageEffect {
public:
    TPixelizedEffect() { Name = QStringLiteral("Пикселизация"); }
    QString ClassName() const override { return QStringLiteral("TPixelizedEffect"); }
    // Blocks of a 64th of the larger side.
    void Init(TPoint ImageSize) override;
    void OnPaint32(TBitmap32& Bitmap) override;
    qint32 Px = 20;
    qint32 Py = 20;
};

class TDarknessEffect : public TImageEffect {
public:
    TDarknessEffect() { Name = QStringLiteral("Затемнить"); }
    QString ClassName() const override { return QStringLiteral("TDarknessEffect"); }
    void OnPaint32(TBitmap32& Bitmap) override { FlatDarkness(&Bitmap, 81); }
};

class TLightnessEffect : public TImageEffect {
public:
    TLightnessEffect() { Name = QStringLiteral("Осветлить"); }
    QString ClassName() const override { return QStringLiteral("TLightnessEffect"); }
    void OnPaint32(TBitmap32& Bitmap) override { FlatLightness(&Bitmap, 81); }
};

class TJitterEffect : public TImageEffect {
public:
    TJitterEffect() { Name = QStringLiteral("Эффект спрея"); }
    QString ClassName() const override { return QStringLiteral("TJitterEffect"); }
    // A radius of 1 % of the smaller side.
    void Init(TPoint ImageSize) override;
    void OnPaint32(TBitmap32& Bitmap) override { FlatJitter(&Bitmap, &Bitmap, Radius); }
    qint32 Radius = 0;
};

class TAdditiveNoiseEffect : public TImageEffect {
public:
    TAdditiveNoiseEffect() { Name = QStringLiteral("Цветной шум"); }
    QString ClassName() const override { return QStringLiteral("TAdditiveNoiseEffect"); }
    void OnPaint32(TBitmap32& Bitmap) override { FlatAdditiveNoise(&Bitmap, -50, 50); }
};

class TRotateChannelEffect : public TImageEffect {
public:
    TRotateChannelEffect() { Name = QStringLiteral("Аватар"); }
    QString ClassName() const override { return QStringLiteral("TRotateChannelEffect"); }
    void OnPaint32(TBitmap32& Bitmap) override { FlatRotateChannel(&Bitmap, false); }
};

// The quarter turns change no pixels here: turning a video on its side
// changes its frame size, which the preview does not do.
class TRotate90RightEffect : public TImageEffect {
public:
    TRotate90RightEffect() { Name = QStringLiteral("Повернуть на 90 по часовой"); }
    QString ClassName() const override { return QStringLiteral("TRotate90RightEffect"); }
    void OnPaint32(TBitmap32&) override {}
    TRect FAreaRotate;
};

class TRotate90LeftEffect : public TImageEffect {
public:
    TRotate90LeftEffect() { Name = QStringLiteral("Повернуть на 90 против часовой"); }
    QString ClassName() const override { return QStringLiteral("TRotate90LeftEffect"); }
    void OnPaint32(TBitmap32&) override {}
    TRect FAreaRotate;
};

class TRotate180Effect : public TImageEffect {
public:
    TRotate180Effect() { Name = QStringLiteral("Повернуть на 180 градусов"); }
    QString ClassName() const override { return QStringLiteral("TRotate180Effect"); }
    // The clip rectangle turned about its centre.
    void OnPaint32(TBitmap32& Bitmap) override;
};

class TAutoLevelsEffect : public TImageEffect {
public:
    TAutoLevelsEffect() { Name = QStringLiteral("Авто-уровни"); }
    QString ClassName() const override { return QStringLiteral("TAutoLevelsEffect"); }
    void CopyFrom(const TImageEffect* Effect) override;
    void OnPaint32(TBitmap32& Bitmap) override { FlatAutoLevels(&Bitmap, 0.4f); }
};

struct TBCSHValues {
    qint32 Brightness = 0;
    qint32 Contrast = 0;
    qint32 Saturation = 0;
    qint32 Hue = 0;
    friend bool operator==(const TBCSHValues&, const TBCSHValues&) = default;
};

// Brightness, contrast, saturation and hue; on from the start, changing
// nothing while its values are 0.
class TBCSHEffect : public TImageEffect {
public:
    TBCSHEffect();
    QString ClassName() const override { return QStringLiteral("TBCSHEffect"); }
    void CopyFrom(const TImageEffect* Effect) override;
    void OnPaint32(TBitmap32& Bitmap) override;
    void SaveToXML(qx_ProjectFile::TProjectFile& XML, TElementDocXML* RootElement) const override;
    void LoadFromXML(qx_ProjectFile::TProjectFile& XML, TElementDocXML* RootElement) override;

    const TBCSHValues& Values() const { return FValues; }
    // Stores the values and rebuilds the lookup record.
    void SetValues(const TBCSHValues& Value);
    bool AutoValues() const { return FAutoValues; }
    void SetAutoValues(bool Value) { FAutoValues = Value; }
    const TBCSCorrectLut& Lut() const { return FLut; }

private:
    TBCSCorrectLut FLut{};
    TBCSHValues FValues;
    bool FAutoValues = false;
};

enum TActiveEffect { aeCrop, aeLayers, aeAutoLevels, aeBCSH, aeEffects };
// A set over TActiveEffect, one bit per member.
using TActiveEffects = unsigned;
constexpr TActiveEffects ActiveBit(TActiveEffect E)
{
    return 1u << E;
}

class TVideoEffectsManager {
public:
    TVideoEffectsManager();
    ~TVideoEffectsManager();
    TVideoEffectsManager(const TVideoEffectsManager&) = delete;
    TVideoEffectsManager& operator=(const TVideoEffectsManager&) = delete;

    int EffectsCount() const { return int(FEffects.size()); }
    TImageEffect* Effect(int Index) const;
    // The list index of the effect of that class, -1 when none.
    int IndexOf(const QString& ClassName) const;
    // Moves an effect to another place in the painting order.
    void MoveEffect(int From, int To);
    TAutoLevelsEffect* AutoLevels() const { return FAutoLevels.get(); }
    TBCSHEffect* BCSHEffect() const { return FBCSHEffect.get(); }
    const TRect& EffectRect() const { return FEffectRect; }
    void SetEffectRect(const TRect& Value) { FEffectRect = Value; }
    const TRect& AreaRotate() const { return FAreaRotate; }
    void SetAreaRotate(const TRect& Area);
    TActiveEffects IsActive() const;

    // False for a size below 1 a side; otherwise prepares the effects.
    bool Prepare(TPoint ImageSize);
    // Leaves the picture as it is.
    bool OnInputPaint(TBitmap32& Bitmap, bool IsEncoder) { return false; }
    // Paints the effects switched on; True when any painted.
    bool OnOutputPaint(TBitmap32& Bitmap, bool IsEncoder);
    void Clear();
    // Takes over which effects are on, their settings and list order; with
    // no manager every effect goes off.
    void CopyFrom(const TVideoEffectsManager* Manager);
    void SaveToXML(qx_ProjectFile::TProjectFile& XML, TElementDocXML* RootElement) const;
    // Reads the "Effects" element; nothing without one.
    void LoadFromXML(qx_ProjectFile::TProjectFile& XML, TElementDocXML* RootElement);

private:
    std::vector<std::unique_ptr<TImageEffect>> FEffects;
    std::unique_ptr<TAutoLevelsEffect> FAutoLevels;
    std::unique_ptr<TBCSHEffect> FBCSHEffect;
    TRect FEffectRect;
    TRect FAreaRotate;
};
