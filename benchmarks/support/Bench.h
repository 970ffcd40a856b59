// What every benchmark program shares: the clock it measures with.
#pragma once

// Seconds from the performance counter.
double Now();
