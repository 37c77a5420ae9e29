#pragma once

// The shell's own parts offered at start: the data-files page for the data
// tasks and the erase dialog.
void RegisterShellParts();
