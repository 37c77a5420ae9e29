#pragma once

// The small value types the engine's properties are made of: integer and float
// points and rectangles (edges Left, Top, Right, Bottom; Right and Bottom are
// the far edges, not the last pixel) and 32-bit ARGB colours.

#include "platform/Geometry.h"

#include <QtGlobal>

// $AARRGGBB.
using TColor32 = quint32;
