// What the soak makes of its samples of the gauge process: threads and handles never above
// their count at the start and back to it at the end; the working set and pagefile usage, from
// the end of the warm-up to the end of the run, with no upward trend (their least-squares slope
// against time within a bound) and grown by no more than a bound; a run too short to show a
// trend fails. Pure: it reads samples that the soak took, so that the judging is tested
// natively. Limits: it sees only the samples it is given (one after each change, taken with the
// gauge at rest), never what happened between them. It also judges the proxy d3d9.dll's count
// of the gauge's resets: more went through than were refused, over enough device losses.
#pragma once

#include <string>
#include <vector>

// The gauge process as sampled. A count of -1 or memory false: that figure could not be read.
struct ProcessSample {
    double seconds = 0; // when it was taken, from the soak's start
    bool memory = false;
    double workingKiB = 0;
    double pagefileKiB = 0;
    long threads = -1;
    long handles = -1;
};

// The memory judgement's bounds. Under Wine the working set and pagefile usage grow while Wine
// and Mesa settle, most of it in the first round of changes (the warm-up), in steps; after it a
// clean run's trend stays within a few KiB a minute (+3 over 29 minutes, -2 over 9). Over
// shorter stretches the steps weigh more: in clean runs the slope of any 5 minutes reached 58
// KiB a minute either way, of any 7 minutes 34, of any 9 minutes 25. A gauge keeping 64 bytes
// on each of its 40 to 50 frames a second grows by about 280 KiB a minute (malloc's own bytes
// included). The slope bound lies between the two, and a run that judges less than 7 minutes
// fails as too short. The growth bound catches a large step near the end.
struct MemoryBounds {
    double growthKiB = 4096;        // growth from the end of the warm-up to the last sample
    double slopeKiBPerMinute = 64;  // least-squares slope over the samples from the warm-up's end
    double leastMinutes = 7;        // time those samples must span
    int leastSamples = 10;          // samples after the warm-up's end
};
constexpr MemoryBounds SoakMemoryBounds{};

enum ResourceCheckKind {
    ResourceThreads,
    ResourceHandles,
    ResourceWorkingSet,
    ResourcePagefile,
    ResourceCheckKindCount
};

struct ResourceVerdict {
    bool ok = false;     // a check that could not be judged (too few samples) fails
    std::string detail;  // the figures, and what grew and by how much
};

struct ResourceJudgement {
    ResourceVerdict verdicts[ResourceCheckKindCount];
};

// samples in the order taken: the first at the start of the run, the last at its end.
// warmUpEnd: the index of the sample that ends the warm-up, the memory's baseline; -1 when the
// run ended within it. Every check is judged; a memory check of a run too short fails.
ResourceJudgement JudgeResources(const std::vector<ProcessSample>& samples, int warmUpEnd,
                                 const MemoryBounds& bounds);

// The least-squares slope of the figure against the samples' time, in KiB a minute, over
// samples[first] to the last; 0 when they span no time.
double MemorySlopeKiBPerMinute(const std::vector<ProcessSample>& samples, size_t first,
                               double ProcessSample::*field);

// How many losses of a device that the soak means to be reset (lost, then resettable) a run must
// have for its resets to be judged. The soak draws their refused resets from a shuffled bag of
// ten losses that a gauge resetting as it should answers with 9 resets that go through and 4
// refused ones; in whatever order the bag comes, more have gone through from the sixth loss on.
constexpr int SoakLeastResetLosses = 6;

// The gauge's resets as the proxy d3d9.dll counted them over a run with `losses` such losses:
// the resets that went through must outnumber the refused ones, the path a real PC takes most
// (lost, reset, drawing again) being the one exercised most. A run with fewer than leastLosses
// losses is too short to judge and fails.
ResourceVerdict JudgeResets(int losses, long resets, long refusedResets, int leastLosses);

// A whole number with its thousands grouped by commas, as in the README's tables: 173,108.
std::string GroupedWhole(double value);

// printf's formatting into a string, cut at 1,023 characters.
std::string Format(const char* format, ...);
