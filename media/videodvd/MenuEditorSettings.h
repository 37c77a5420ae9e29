#pragma once

// What the three tabs of the menu editor show of the document and write
// back into it: the page's background and menu data, the selected text
// layer, the selected picture layer, and which controls are usable. The
// widgets of the video-DVD page only copy these records to and from
// themselves.

#include "graphics/PlxFill.h"
#include "graphics/PlxText.h"
#include "platform/Bitmap32.h"

#include <QString>
#include <QStringList>

class TPlxLayerImage;
class TPlxLayerPicture;
class TPlxLayerText;
class TPlxPage;
class TPlxView;

namespace videodvd {

// The gradient styles in the order of TPlxGradientStyle, and the picture
// placements in the order of TPlxPictureMode, as the boxes list them.
QStringList GradientStyleNames();
QStringList PictureModeNames();
// The button actions in the order of their numbers.
QStringList ActionNames();
// The menu lengths of the duration box, in the order of their indexes.
QStringList DurationNames();
// What the music edit shows for a page without music.
QString NoMusicText();

// The lines of a layer's or page's Data (CR LF or LF between them).
QStringList DataLines(const QString& Data);

// Line 0 of a layer's Data: what the button does ("<action>x<n>").
struct TLayerAction {
    int Action = 0;
    int Title = 1;
    friend bool operator==(const TLayerAction&, const TLayerAction&) = default;
};
// Read from line 0, "0x1" when the Data is empty.
TLayerAction ReadLayerAction(const QString& Data);
// Data with line 0 replaced by the action; the other lines stay.
QString WriteLayerAction(const QString& Data, const TLayerAction& Action);

// The background tab.
struct TBackgroundPanel {
    TPlxFillMode Mode = fm_Solid;
    TColor32 Solid = 0xFFFFFFFFu;
    TColor32 Gradient1 = 0;
    TColor32 Gradient2 = 0;
    int GradientStyle = 0;
    int PictureMode = 0;
    bool Snap = false;
    QString Music;
    int Duration = 1;
    friend bool operator==(const TBackgroundPanel&, const TBackgroundPanel&) = default;
};
// The page as the tab shows it. The page is completed on the way: a
// gradient gets a first and second colour when it lacks them, the page's
// Data gets the no-music line and the default duration, and the texture is
// tiled at one tenth.
TBackgroundPanel BackgroundToPanel(TPlxPage& Page);
// The tab into the page: the fill in one change, then the page's Data.
void PanelToBackground(TPlxPage& Page, const TBackgroundPanel& Panel);

// The text tab. Without a selected text layer everything is cleared.
struct TTextPanel {
    bool Selected = false;
    QString Text;
    QString Font;
    bool Bold = false;
    bool Italic = false;
    TPlxTextHAlign Align = tah_Left;
    TColor32 Colour = 0xFF000000u;
    bool Shadow = false;
    bool Contour = false;
    TColor32 ContourColour = 0xFF000000u;
    bool Prop = false;
    TLayerAction Action;
    friend bool operator==(const TTextPanel&, const TTextPanel&) = default;
};
TTextPanel TextToPanel(const TPlxLayerText* Layer);
// The tab into the layer, in one change (colours included).
void PanelToText(TPlxLayerText& Layer, const TTextPanel& Panel);

// The picture tab. Transparency as the slider shows it: -100 (clear) .. 0.
struct TImagePanel {
    bool Selected = false;
    bool Prop = false;
    int Alpha = 0;
    bool Shadow = false;
    bool Contour = false;
    TColor32 ContourColour = 0xFF000000u;
    TLayerAction Action;
    friend bool operator==(const TImagePanel&, const TImagePanel&) = default;
};
TImagePanel ImageToPanel(const TPlxLayerImage* Layer);
void PanelToImage(TPlxLayerImage& Layer, const TImagePanel& Panel);

// Which controls of the editor can be used.
enum class TSelectedLayer { None, Text, Image };
struct TEditorEnables {
    bool Solid = false;    // the solid swatch
    bool Gradient = false; // the gradient swatches and style box
    bool Texture = false;  // "Выбрать" of the texture
    bool Picture = false;  // "Выбрать" and the placement box of the picture
    bool Text = false;     // every control of the text tab
    bool TextTitle = false;
    bool Image = false; // every control of the picture tab
    bool ImageTitle = false;
    bool Edit = false; // cut, copy and delete of the popup
    bool Paste = false;
    friend bool operator==(const TEditorEnables&, const TEditorEnables&) = default;
};
// CheckedMode is the checked fill radio button (-1 for none); the title
// number of a tab counts only when its action jumps to a video. Paste
// needs layers on the clipboard and the editor's focus.
TEditorEnables EditorEnables(int CheckedMode, TSelectedLayer Selected, int TextAction, int ImageAction,
                             bool ClipboardHasLayers, bool EditorFocused);

// A name the user may give a template: a plain file name (no folder
// separators, not hidden, not empty).
bool TemplateNameIsValid(const QString& Name);

// New layers as the editor adds them, selected alone on the page.
TPlxLayerText* AddMenuText(TPlxView& View, TPlxPage& Page);
// One picture layer per file; the last one is selected. Null without files.
TPlxLayerPicture* AddMenuPictures(TPlxView& View, TPlxPage& Page, const QStringList& Files);

} // namespace videodvd
