/*
 * Sets up and tears down the engine's units from a single table of function pointers.
 * PlxEngineStartup walks the table from the top and PlxEngineShutdown from the bottom, and the
 * shared flag makes a repeated call of either do nothing. Many rows just register the classes of
 * their unit; a few also hold something that must be released, and these carry an End. After a
 * shutdown the engine can be started again, so each Start has to cope with a second run.
 */
#include "graphics/PlxStartup.h"

#include "graphics/PlxCollection.h"
#include "graphics/PlxEffect.h"
#include "graphics/PlxFill.h"
#include "graphics/PlxFilter.h"
#include "graphics/PlxFormat.h"
#include "graphics/PlxGradient.h"
#include "graphics/PlxGraphic.h"
#include "graphics/PlxGraphicEx.h"
#include "graphics/PlxGrid.h"
#include "graphics/PlxHistory.h"
#include "graphics/PlxImage.h"
#include "graphics/PlxIni.h"
#include "graphics/PlxLang.h"
#include "graphics/PlxLayer.h"
#include "graphics/PlxManagerFolder.h"
#include "graphics/PlxObject.h"
#include "graphics/PlxObjectEx.h"
#include "graphics/PlxPacked.h"
#include "graphics/PlxPage.h"
#include "graphics/PlxStroke.h"
#include "graphics/PlxText.h"
#include "graphics/PlxUtils.h"
#include "graphics/PlxView.h"

namespace {

using PlxObject::RegisterClass;

// One row per unit, in the program's unit order. Start runs at start-up in
// this order, End at shut-down in the reverse order. A unit arriving later
// adds its row in its place.
struct UnitRow {
    const char* Unit;
    // A plain function pointer, so a lambda used in a row must not capture anything.
    void (*Start)();
    // Null when the unit has nothing to release; both loops test the pointer before calling.
    void (*End)();
};

// The position of a row fixes two things at once, since moving it changes its start and its end.
// The rows with an End are PlxManagerFolder, PlxObject, PlxLang and PlxUtils.
const UnitRow Units[] = {
    // PlxCrc32: the table is built when the program is compiled.
    {"PlxPacked",
     [] {
         RegisterClass<TPlxPacked>();
         RegisterClass<TPlxPackedBlock>();
         RegisterClass<TPlxPackedBlockFile>();
     },
     nullptr},
    {"PlxGraphicEx",
     [] {
         RegisterClass<TPlxGraphic1>();
         RegisterClass<TPlxGraphic2>();
         RegisterClass<TPlxGraphic3>();
     },
     nullptr},
    {"PlxGraphic",
     [] {
         RegisterClass<TPlxGraphic>();
         RegisterClass<TPlxGraphicList>();
     },
     nullptr},
    {"PlxManagerFolder", CreateManagerFolder, FreeManagerFolder},
    {"PlxImage",
     [] {
         // The list outlives a shutdown, as this row has no End, so a second start empties it of
         // the names gathered before.
         TPlxImage::FailedFiles().clear();
         RegisterClass<TPlxImageParam>();
         RegisterClass<TPlxImage>();
         RegisterClass<TPlxTexture>();
         RegisterClass<TPlxPicture>();
     },
     nullptr},
    {"PlxEffect",
     [] {
         RegisterClass<TPlxEffect>();
         RegisterClass<TPlxEffectConture>();
         RegisterClass<TPlxEffectFrame>();
         RegisterClass<TPlxEffectShadow>();
         RegisterClass<TPlxEffectGlow>();
         RegisterClass<TPlxEffectReflect>();
         RegisterClass<TPlxEffectBleed>();
     },
     nullptr},
    {"PlxFilter",
     [] {
         RegisterClass<TPlxFilter>();
         RegisterClass<TPlxFilterMask>();
     },
     nullptr},
    {"PlxCollection",
     [] {
         RegisterClass<TPlxPageCollection>();
         RegisterClass<TPlxLayerCollection>();
         RegisterClass<TPlxEffectCollection>();
         RegisterClass<TPlxFilterCollection>();
     },
     nullptr},
    {"PlxGradient",
     [] {
         RegisterClass<TPlxGradientData>();
         RegisterClass<TPlxGradient>();
     },
     nullptr},
    {"PlxFill",
     [] {
         RegisterClass<TPlxFill>();
         RegisterClass<TPlxFillPolygon>();
     },
     nullptr},
    {"PlxGrid",
     [] {
         RegisterClass<TPlxGridRect>();
         RegisterClass<TPlxGridAngle>();
     },
     nullptr},
    {"PlxPage", [] { RegisterClass<TPlxPage>(); }, nullptr},
    {"PlxStroke", [] { RegisterClass<TPlxStrokePolygon>(); }, nullptr},
    {"PlxText", [] { RegisterClass<TPlxText>(); }, nullptr},
    {"PlxLayer",
     [] {
         // The base class and each layer class have a line of their own; a new layer class is
         // added in the same way.
         RegisterClass<TPlxLayer>();
         RegisterClass<TPlxLayerBitmap>();
         RegisterClass<TPlxLayerImage>();
         RegisterClass<TPlxLayerLogo>();
         RegisterClass<TPlxLayerPicture>();
         RegisterClass<TPlxLayerClipart>();
         RegisterClass<TPlxLayerPolygon>();
         RegisterClass<TPlxLayerText>();
         RegisterClass<TPlxLayerCurve>();
     },
     nullptr},
    // The clipboard formats (PlxClipboard) are MIME types and need no
    // registration.
    {"PlxView",
     [] {
         RegisterClass<TPlxView>();
         RegisterClass<TPlxViewCorner>();
     },
     nullptr},
    {"PlxFormat",
     [] {
         RegisterClass<TPlxFormat>();
         RegisterClass<TPlxFormatPage>();
         RegisterClass<TPlxFormatPrint>();
     },
     nullptr},
    {"PlxObjectEx",
     [] {
         RegisterClass<TPlxObject2>();
         RegisterClass<TPlxObject3>();
         RegisterClass<TPlxObjectList2>();
     },
     nullptr},
    // The history classes are no engine objects: named in a document they
    // recreate nothing.
    {"PlxHistory",
     [] {
         // These two go in by name with a null in place of what the template form would supply for
         // an engine class.
         RegisterClass(QStringLiteral("TPlxHistoryNote"), nullptr);
         RegisterClass(QStringLiteral("TPlxHistory"), nullptr);
     },
     nullptr},
    // The creation counter starts at 0 with the program and is never reset.
    {"PlxObject",
     [] {
         // Rows above have registered their classes by the time this runs, so it must add to the
         // class list and not create or clear it.
         RegisterClass<TPlxObject>();
         RegisterClass<TPlxObjectList>();
     },
     PlxObject::FreeClassList},
    {"PlxIni",
     [] {
         RegisterClass<TPlxIniKey>();
         RegisterClass<TPlxIniSection>();
         RegisterClass<TPlxIni>();
     },
     nullptr},
    {"PlxLang",
     [] {
         // The language table is created before its class is registered, and FreeLang releases it
         // in the matching End.
         CreateLang();
         RegisterClass<TPlxLang>();
     },
     FreeLang},
    {"PlxUtils", [] { PlxUtils::FillFontList(204); }, [] { PlxUtils::FontList().clear(); }},
};

// True from the beginning of PlxEngineStartup until PlxEngineShutdown has finished, hence also
// while the rows are being run.
bool started = false;

} // namespace

void PlxEngineStartup()
{
    if (started)
        return;
    // Set before the loop: a Start that leads back into PlxEngineStartup, for example through a
    // registry lookup, returns at once instead of running the table again.
    started = true;
    for (const UnitRow& row : Units)
        if (row.Start)
            row.Start();
}

void PlxEngineShutdown()
{
    if (!started)
        return;
    // In reverse, the font list is cleared first, then the language table, the class list and last
    // the folder manager. FreeManagerFolder therefore runs when the class list is already gone.
    for (auto it = std::rbegin(Units); it != std::rend(Units); ++it)
        if (it->End)
            it->End();
    // Cleared after the loop, so a PlxEngineStartup call reached from an End does not start the
    // engine again halfway through its shutdown.
    started = false;
}

// The answer is already true while the rows still run, so a Start cannot take it as a sign that
// all classes are registered.
bool PlxEngineStarted()
{
    return started;
}
