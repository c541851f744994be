// The soak's judging of its samples of the gauge process: see soak_judge.h.
#include "tools/soak/soak_judge.h"

#include <cstdarg>
#include <cstdio>

namespace {

std::string Signed(double v)
{
    return (v > 0 ? "+" : "") + GroupedWhole(v);
}

// Every sample at most the start's count, and the last one equal to it: each sample is taken
// with the gauge at rest (the server serving, the served frame shown, one device), so anything
// above the start is a thread or handle held past its use, even when a later fault frees it.
ResourceVerdict JudgeCount(const std::vector<ProcessSample>& samples, long ProcessSample::*field, const char* what)
{
    ResourceVerdict v;
    v.judged = true;
    if (samples.empty()) {
        v.detail = Format("no %s counted: no sample", what);
        return v;
    }
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i].*field < 0) {
            v.detail = Format("%s could not be counted in sample %lu of %lu", what, (unsigned long)(i + 1),
                              (unsigned long)samples.size());
            return v;
        }
    long start = samples.front().*field, end = samples.back().*field, most = start;
    unsigned long firstAbove = 0, mostAt = 0, count = (unsigned long)samples.size();
    for (size_t i = 0; i < samples.size(); ++i) {
        long n = samples[i].*field;
        if (n > start && !firstAbove)
            firstAbove = i + 1;
        if (n > most) {
            most = n;
            mostAt = i + 1;
        }
    }
    v.ok = !firstAbove && end == start;
    v.detail = Format("%ld %s at the start, %ld at the end", start, what, end);
    if (end != start)
        v.detail += Format(" (%s%ld)", end > start ? "+" : "", end - start);
    if (firstAbove)
        v.detail += Format("; above the start first in sample %lu of %lu, at most %ld (%+ld) in sample %lu",
                           firstAbove, count, most, most - start, mostAt);
    else if (end < start)
        v.detail += Format(": fewer %s at the end than at the start", what);
    return v;
}

ResourceVerdict JudgeGrowth(const std::vector<ProcessSample>& samples, int warmUpEnd, double growthKiB,
                            double ProcessSample::*field, const char* what)
{
    ResourceVerdict v;
    if (warmUpEnd < 0 || size_t(warmUpEnd) + 1 >= samples.size()) {
        v.detail = Format("%s not judged: the run ended within its warm-up", what);
        return v;
    }
    v.judged = true;
    const ProcessSample& base = samples[size_t(warmUpEnd)];
    const ProcessSample& end = samples.back();
    if (!base.memory || !end.memory) {
        v.detail = Format("%s could not be read %s", what,
                          base.memory ? "at the end" : "at the end of the warm-up");
        return v;
    }
    double grown = end.*field - base.*field;
    v.ok = grown <= growthKiB;
    v.detail = Format("%s %s KiB after the warm-up (sample %d of %lu), %s KiB at the end: %s KiB, ", what,
                      GroupedWhole(base.*field).c_str(), warmUpEnd + 1, (unsigned long)samples.size(),
                      GroupedWhole(end.*field).c_str(), Signed(grown).c_str());
    v.detail += v.ok ? "within " : "over ";
    v.detail += "the bound of " + GroupedWhole(growthKiB) + " KiB";
    return v;
}

} // namespace

ResourceJudgement JudgeResources(const std::vector<ProcessSample>& samples, int warmUpEnd, double growthKiB)
{
    ResourceJudgement j;
    j.verdicts[ResourceThreads] = JudgeCount(samples, &ProcessSample::threads, "threads");
    j.verdicts[ResourceHandles] = JudgeCount(samples, &ProcessSample::handles, "handles");
    j.verdicts[ResourceWorkingSet] =
        JudgeGrowth(samples, warmUpEnd, growthKiB, &ProcessSample::workingKiB, "working set");
    j.verdicts[ResourcePagefile] =
        JudgeGrowth(samples, warmUpEnd, growthKiB, &ProcessSample::pagefileKiB, "pagefile usage");
    return j;
}

std::string Format(const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string GroupedWhole(double value)
{
    std::string digits = Format("%.0f", value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-')
            out += ',';
        out += digits[i];
    }
    return out;
}
