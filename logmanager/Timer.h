// The high-resolution clock in seconds.
#pragma once

#include "Std/WindowsVersion.h"

// Measures the performance-counter frequency now (again, if measured before).
void InitTimer();
// The performance counter in seconds; only differences between readings mean something.
double GetTime();
