#pragma once

class QTimer;

// The window's timers count program time: with the clock running fast (tests)
// they fire as much sooner as every other wait of the program.

// The real interval of a timer meant to fire after ms of program time.
int ProgramIntervalMs(int ms);

// Makes timer single-shot with the program-time interval ms (not started).
void SetOneShot(QTimer& timer, int ms);

// Restarts timer so that it fires once after ms of program time.
void ArmOneShot(QTimer& timer, int ms);
