#pragma once

// The widget side of the wizard's burn state: ties a drop-down list to a
// TComboState both ways, so that what the controller puts into the state
// shows, and what the user picks reaches the state.

class QComboBox;
class TComboState;

// Box shows State's entries, selection and enabled state from now on; a
// choice of the user sets State's index. The tie ends with either object.
void BindComboBox(QComboBox* Box, TComboState* State);
