// The settings kept between runs: "Corvelle.ini" in the current working directory, group
// "system", keys "light", "PosWindowX" and "PosWindowY", over the record GaugeSettings.
// Main thread only. Loading never fails towards its caller; saving says whether it wrote.
#pragma once

#include <cstdint>

// Fills GaugeSettings from the file; what the file does not give takes its default
// (light 1, positions 0). Called once at start-up, before the window is opened.
void LoadSettings();

// Replaces the file with the three values of GaugeSettings in the written form; true when the
// file was written. A file that cannot be replaced (read-only, in a folder that cannot be
// written, a failed create, write or rename) stays as it was, and the answer is false.
// Called after the main loop has ended and at the end of the session; never after a start-up
// failure.
bool SaveSettings();

// The low 8 bits of a number read from the file, as a signed value (255 is -1, 256 is 0).
int8_t LightFromNumber(int32_t number);
