/*
 * Keeps a window's place between runs in the registry, under value names that start with the
 * form's object name. LoadFormPosition reads the stored values, lets PlaceForm fit them to the
 * screen and applies the outcome; SaveFormPosition writes them. PlaceForm touches neither window
 * nor registry, so its rules can be followed from its arguments alone. A form needs its object
 * name set before either call, or its values land under another name.
 */
#include "compilation/widgets/PreInterfaceUnitWindows.h"

#include "foundation/AppRegistry.h"
#include "platform/Registry.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

QString ValueName(const QString& FormName, const char* Suffix)
{
    return FormName + QLatin1Char('_') + QLatin1String(Suffix);
}

std::optional<int> ReadOptionalInteger(const TRegistry& Registry, const QString& Name)
{
    if (!Registry.ValueExists(Name))
        return std::nullopt;
    try {
        return Registry.ReadInteger(Name);
    } catch (const ERegistryException&) {
        return std::nullopt; // a value of another type counts as absent
    }
}

} // namespace

TFormPlacement PlaceForm(QSize FormSize, const QRect& Screen, const TSavedFormPosition& Saved)
{
    TFormPlacement place;
    place.Geometry =
        QRect(Screen.left() + (Screen.width() - FormSize.width()) / 2,
              Screen.top() + (Screen.height() - FormSize.height()) / 2, FormSize.width(), FormSize.height());
    if (Saved.WindowState)
        place.Maximized = *Saved.WindowState != 0;
    // One missing value is enough to fall back to the centred place. A maximized form gets it too,
    // as the geometry beneath its maximized state.
    if (place.Maximized || !Saved.Left || !Saved.Top || !Saved.Width || !Saved.Height)
        return place;
    const int width = *Saved.Width;
    const int height = *Saved.Height;
    place.Geometry = QRect(*Saved.Left, *Saved.Top, width, height);
    // Must come before the clamps: for a form larger than the screen their upper bound would fall
    // below the lower one, which std::clamp does not allow.
    if (Screen.width() < width || Screen.height() < height) {
        place.Maximized = true;
        return place;
    }
    // On a screen from 0 to 1920, a form 800 wide saved at 1500 moves to 1120, the last place
    // where it fits whole.
    place.Geometry.moveLeft(std::clamp(*Saved.Left, Screen.left(), Screen.left() + Screen.width() - width));
    place.Geometry.moveTop(std::clamp(*Saved.Top, Screen.top(), Screen.top() + Screen.height() - height));
    return place;
}

TSavedFormPosition ReadFormPosition(const QString& FormName)
{
    TSavedFormPosition saved;
    TRegistry registry;
    if (!registry.OpenKey(AppRegistryKeyPath(), false))
        return saved;
    saved.WindowState = ReadOptionalInteger(registry, ValueName(FormName, "Form_WS"));
    saved.Left = ReadOptionalInteger(registry, ValueName(FormName, "Form_L"));
    saved.Top = ReadOptionalInteger(registry, ValueName(FormName, "Form_T"));
    saved.Width = ReadOptionalInteger(registry, ValueName(FormName, "Form_W"));
    saved.Height = ReadOptionalInteger(registry, ValueName(FormName, "Form_H"));
    return saved;
}

void SaveFormPosition(const QWidget& Form)
{
    TRegistry registry;
    if (!OpenAppRegistryKey(&registry))
        return;
    const QString name = Form.objectName();
    const bool normal = !(Form.windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    registry.WriteInteger(ValueName(name, "Form_WS"), normal ? 0 : 2);
    // The position and size stored earlier stay as they were, because those of a maximized or
    // minimized window are not its normal ones.
    if (!normal)
        return;
    // Measured without the window frame, just as setGeometry takes it on loading, so the form does
    // not creep by the frame's width with every save.
    const QRect g = Form.geometry();
    registry.WriteInteger(ValueName(name, "Form_L"), g.left());
    registry.WriteInteger(ValueName(name, "Form_T"), g.top());
    registry.WriteInteger(ValueName(name, "Form_W"), g.width());
    registry.WriteInteger(ValueName(name, "Form_H"), g.height());
}

void LoadFormPosition(QWidget& Form)
{
    QScreen* screen = Form.screen() ? Form.screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const TFormPlacement place = PlaceForm(Form.size(), area, ReadFormPosition(Form.objectName()));
    Form.setGeometry(place.Geometry);
    if (place.Maximized)
        Form.setWindowState(Form.windowState() | Qt::WindowMaximized);
    else
        Form.setWindowState(Form.windowState() & ~Qt::WindowMaximized);
}
