#pragma once

// The widget side of the wizard's burn state: ties a drop-down list to a
// TComboState both ways, so that what the controller puts into the state
// shows, and what the user picks reaches the state.

class QAbstractButton;
class QComboBox;
class QProgressBar;
class TButtonState;
class TComboState;
class TGaugeState;

// Box shows State's entries, selection and enabled state from now on; a
// choice of the user sets State's index. The tie ends with either object.
void BindComboBox(QComboBox* Box, TComboState* State);

// Bar shows State's position out of its maximum from now on: a gauge without
// a maximum is an empty bar (never the busy animation), a position beyond
// the maximum a full one.
void BindProgressBar(QProgressBar* Bar, TGaugeState* State);

// Button follows State's enabled state, and its caption once State has one
// (an empty caption leaves the button's own text). The wizard changes its
// buttons through State only.
void BindButton(QAbstractButton* Button, TButtonState* State);
