// What every benchmark program shares: the clock it measures with, and the paired measurement of
// two pieces of work against each other.
#pragma once

#include <algorithm>
#include <cstdio>
#include <vector>

// Seconds from the performance counter.
double Now();

// The ratio of two timings as the median of many rounds, each round timing both pieces of work
// back to back (the order alternating from round to round), so that a pause of a busy machine
// lands in a few rounds rather than on one side. The spread is the middle half of the rounds.
struct PairedRatio {
    double median;
    double lower;  // first quartile
    double upper;  // third quartile
    int rounds;
};

template <typename Ours, typename Baseline>
PairedRatio MeasurePaired(int rounds, Ours&& ours, Baseline&& baseline) {
    ours();  // warm both up: first-use allocations and caches belong to neither side
    baseline();
    std::vector<double> ratios;
    ratios.reserve(static_cast<size_t>(rounds));
    for (int round = 0; round < rounds; ++round) {
        double oursTime = 0, baselineTime = 0;
        for (int turn = 0; turn < 2; ++turn) {
            double start = Now();
            if ((round + turn) % 2 == 0) {
                ours();
                oursTime = Now() - start;
            } else {
                baseline();
                baselineTime = Now() - start;
            }
        }
        if (baselineTime > 0) ratios.push_back(oursTime / baselineTime);
    }
    std::sort(ratios.begin(), ratios.end());
    if (ratios.empty()) return {0, 0, 0, 0};
    auto at = [&](size_t quarters) { return ratios[quarters * (ratios.size() - 1) / 4]; };
    return {at(2), at(1), at(3), static_cast<int>(ratios.size())};
}

// "<label>: R (spread Q1-Q3 over N rounds<, note>)"
inline void PrintRatio(const char* label, const PairedRatio& ratio, const char* note = nullptr) {
    std::printf("%s: %.3f (spread %.3f-%.3f over %d rounds%s%s)\n", label, ratio.median,
                ratio.lower, ratio.upper, ratio.rounds, note ? "; " : "", note ? note : "");
    std::fflush(stdout);
}
