#pragma once

// The two per-user view preferences, each one number in a text file of its own under the
// application-data folder ("Orvane Studio"): the window's zoom and the display's dB range.
// Anything missing or unusable reads as the default; a failed write changes nothing.

float loadUiScale();               // 0.5 .. 1.5, default 1
void saveUiScale(float scale);
float loadDisplayRange();          // 18, 12 or 6 dB, default 18
void saveDisplayRange(float dB);
