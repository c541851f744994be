// What the soak makes of its samples of the gauge process: threads and handles never above
// their count at the start and back to it at the end; the working set and pagefile usage grown
// by no more than a bound from the end of the warm-up to the end of the run. Pure: it reads
// samples that the soak took, so that the judging is tested natively. Limits: it sees only the
// samples it is given (one after each change, taken with the gauge at rest), never what happened
// between them.
#pragma once

#include <string>
#include <vector>

// The gauge process as sampled. A count of -1 or memory false: that figure could not be read.
struct ProcessSample {
    bool memory = false;
    double workingKiB = 0;
    double pagefileKiB = 0;
    long threads = -1;
    long handles = -1;
};

// How much the working set and the pagefile usage may grow after the warm-up. Under Wine both
// grow while Wine and Mesa settle: about 3 MB in a 30-minute run, most of it in the first
// minutes; 2.3 MB in the first round of a 3-minute run and nothing after it. A gauge keeping
// 4 KiB on every frame went past this within a 3-minute run.
constexpr double SoakMemoryGrowthKiB = 4096;

enum ResourceCheckKind {
    ResourceThreads,
    ResourceHandles,
    ResourceWorkingSet,
    ResourcePagefile,
    ResourceCheckKindCount
};

struct ResourceVerdict {
    bool judged = false; // false: not judged, for the reason in detail (no failure)
    bool ok = false;
    std::string detail;  // the figures, and what grew and by how much
};

struct ResourceJudgement {
    ResourceVerdict verdicts[ResourceCheckKindCount];
};

// samples in the order taken: the first at the start of the run, the last at its end.
// warmUpEnd: the index of the sample that ends the warm-up, the memory's baseline; -1 when the
// run ended within it. growthKiB: the bound on the memory's growth after the warm-up.
ResourceJudgement JudgeResources(const std::vector<ProcessSample>& samples, int warmUpEnd, double growthKiB);

// A whole number with its thousands grouped by commas, as in the README's tables: 173,108.
std::string GroupedWhole(double value);

// printf's formatting into a string, cut at 1,023 characters.
std::string Format(const char* format, ...);
