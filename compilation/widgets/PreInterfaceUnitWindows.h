#pragma once

// The saved placement of windows: position, size and state of a form kept in
// the settings key under the form's name ("MainForm_Form_L", ...), restored
// inside the screen the form opens on.

#include <QRect>
#include <QSize>

#include <optional>

class QWidget;

// What the settings hold for one form; a value that is absent stays empty.
struct TSavedFormPosition {
    std::optional<int> WindowState; // 0 normal, 2 maximized (minimized is kept as 2)
    std::optional<int> Left, Top, Width, Height;
};

// Where a form goes.
struct TFormPlacement {
    QRect Geometry;
    bool Maximized = false;

    bool operator==(const TFormPlacement&) const = default;
};

// The placement of a form of FormSize on a screen whose usable area is
// Screen: centred; a saved maximized state is kept; a saved normal
// placement is taken when all four values are there, maximized when the
// screen is narrower or lower than it, else moved inside the screen.
TFormPlacement PlaceForm(QSize FormSize, const QRect& Screen, const TSavedFormPosition& Saved);

// The values stored for the form named FormName; all empty when the key cannot be opened.
TSavedFormPosition ReadFormPosition(const QString& FormName);

// Stores the form's state and, in the normal state, its position and size
// under its object name.
void SaveFormPosition(const QWidget& Form);
// Restores what SaveFormPosition stored, on the screen the form is on.
void LoadFormPosition(QWidget& Form);
