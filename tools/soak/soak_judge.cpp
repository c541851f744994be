// The soak's judging of its samples of the gauge process: see soak_judge.h.
#include "tools/soak/soak_judge.h"

#include <cstdarg>
#include <cstdio>

namespace {

std::string Signed(double v)
{
    // GroupedWhole writes the minus itself, so only a positive value gets a sign added: 1234 gives
    // "+1,234", -50 gives "-50" and 0 gives "0".
    return (v > 0 ? "+" : "") + GroupedWhole(v);
}

// Every sample at most the start's count, and the last one equal to it: each sample is taken
// with the gauge at rest (the server serving, the served frame shown, one device), so anything
// above the start is a thread or handle held past its use, even when a later fault frees it.
ResourceVerdict JudgeCount(const std::vector<ProcessSample>& samples, long ProcessSample::*field, const char* what)
{
    // The verdict starts as a failure, so every early return fails the check.
    ResourceVerdict v;
    if (samples.empty()) {
        v.detail = Format("no %s counted: no sample", what);
        return v;
    }
    // A single sample that could not be counted fails the check. The first such sample is named,
    // counted from 1.
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i].*field < 0) {
            v.detail = Format("%s could not be counted in sample %lu of %lu", what, (unsigned long)(i + 1),
                              (unsigned long)samples.size());
            return v;
        }
    // Seeding most with the start means mostAt stays 0 unless some sample exceeds the start. So
    // mostAt is set whenever firstAbove is.
    long start = samples.front().*field, end = samples.back().*field, most = start;
    unsigned long firstAbove = 0, mostAt = 0, count = (unsigned long)samples.size();
    for (size_t i = 0; i < samples.size(); ++i) {
        long n = samples[i].*field;
        // firstAbove is counted from 1, so 0 means no sample went above the start.
        if (n > start && !firstAbove)
            firstAbove = i + 1;
        if (n > most) {
            most = n;
            mostAt = i + 1;
        }
    }
    // Counts of 20, 22, 20 fail, above the start first in sample 2, even though the end equals the
    // start. Counts of 20, 19, 19 fail with the note about fewer at the end.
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

std::string Minutes(double seconds)
{
    // For example, 450 seconds gives "7.5 min".
    return Format("%.1f min", seconds / 60);
}

// From the end of the warm-up to the last sample: no upward trend, and no more growth than the
// bound. A run that gives too little to judge fails, saying what it gave and what is wanted.
ResourceVerdict JudgeMemory(const std::vector<ProcessSample>& samples, int warmUpEnd, const MemoryBounds& bounds,
                            double ProcessSample::*field, const char* what)
{
    ResourceVerdict v;
    const std::string wanted = Format("memory is judged over at least %d samples spanning %s after the warm-up",
                                      bounds.leastSamples, Minutes(bounds.leastMinutes * 60).c_str());
    // A run is not judged when it ended in its warm-up (-1) or when the warm-up's end is the last
    // sample, leaving nothing after the baseline.
    if (warmUpEnd < 0 || size_t(warmUpEnd) + 1 >= samples.size()) {
        v.detail = Format("%s not judged, the run too short: it ended within its warm-up; ", what) + wanted;
        return v;
    }
    const size_t first = size_t(warmUpEnd), count = samples.size();
    // Memory must have been read in every sample from the baseline to the end. The failing sample
    // is named as the baseline, the end, or its number counted from 1.
    for (size_t i = first; i < count; ++i)
        if (!samples[i].memory) {
            v.detail = Format("%s could not be read ", what) +
                       (i == first ? std::string("at the end of the warm-up")
                                   : i + 1 == count ? std::string("at the end")
                                                    : Format("in sample %lu of %lu", (unsigned long)(i + 1),
                                                             (unsigned long)count));
            return v;
        }
    const ProcessSample& base = samples[first];
    const ProcessSample& end = samples.back();
    // With 12 samples and warmUpEnd 1, after is 10, which just meets the default of 10 samples.
    const int after = int(count - first - 1);
    const double span = end.seconds - base.seconds;
    // A run must reach both the sample count and the time span, by default 10 samples and 420 s.
    if (after < bounds.leastSamples || span < bounds.leastMinutes * 60) {
        v.detail = Format("%s not judged, the run too short: %d samples spanning %s after the warm-up; ", what, after,
                          Minutes(span).c_str()) + wanted;
        return v;
    }
    const double grown = end.*field - base.*field;
    // The slope includes the baseline, so it is taken over after + 1 samples, as the detail says.
    const double slope = MemorySlopeKiBPerMinute(samples, first, field);
    // Reaching a bound exactly still passes: growth of 4096 KiB is within the default bound.
    const bool grownOk = grown <= bounds.growthKiB, slopeOk = slope <= bounds.slopeKiBPerMinute;
    v.ok = grownOk && slopeOk;
    // warmUpEnd + 1 shows the baseline counted from 1, like the other sample numbers.
    v.detail = Format("%s %s KiB after the warm-up (sample %d of %lu), %s KiB at the end: %s KiB, ", what,
                      GroupedWhole(base.*field).c_str(), warmUpEnd + 1, (unsigned long)count,
                      GroupedWhole(end.*field).c_str(), Signed(grown).c_str());
    v.detail += grownOk ? "within " : "over ";
    v.detail += "the bound of " + GroupedWhole(bounds.growthKiB) + " KiB";
    v.detail += Format("; trend %+.1f KiB a minute over %s (%d samples), ", slope, Minutes(span).c_str(), after + 1);
    v.detail += slopeOk ? "within " : "over ";
    v.detail += Format("the bound of %.0f KiB a minute", bounds.slopeKiBPerMinute);
    return v;
}

} // namespace

ResourceJudgement JudgeResources(const std::vector<ProcessSample>& samples, int warmUpEnd,
                                 const MemoryBounds& bounds)
{
    ResourceJudgement j;
    // Each check is judged separately. The counts use every sample, while memory uses only those
    // from the warm-up's end on.
    j.verdicts[ResourceThreads] = JudgeCount(samples, &ProcessSample::threads, "threads");
    j.verdicts[ResourceHandles] = JudgeCount(samples, &ProcessSample::handles, "handles");
    j.verdicts[ResourceWorkingSet] =
        JudgeMemory(samples, warmUpEnd, bounds, &ProcessSample::workingKiB, "working set");
    j.verdicts[ResourcePagefile] =
        JudgeMemory(samples, warmUpEnd, bounds, &ProcessSample::pagefileKiB, "pagefile usage");
    return j;
}

double MemorySlopeKiBPerMinute(const std::vector<ProcessSample>& samples, size_t first,
                               double ProcessSample::*field)
{
    // A start past the last sample gives 0, as no samples do.
    if (first >= samples.size())
        return 0;
    // The means are built by adding each term already divided by n.
    const double n = double(samples.size() - first);
    double meanT = 0, meanY = 0;
    for (size_t i = first; i < samples.size(); ++i) {
        meanT += samples[i].seconds / n;
        meanY += samples[i].*field / n;
    }
    double tt = 0, ty = 0;
    for (size_t i = first; i < samples.size(); ++i) {
        const double dt = samples[i].seconds - meanT;
        tt += dt * dt;
        ty += dt * (samples[i].*field - meanY);
    }
    // The slope is the ordinary least-squares one, Σdt·dy / Σdt², in KiB a second, times 60.
    // Samples at 0, 60 and 120 s with 100, 110 and 120 KiB give tt = 7200 and ty = 1200, so 1/6
    // KiB a second, which is 10 KiB a minute.
    return tt > 0 ? 60 * ty / tt : 0;
}

std::string Format(const char* format, ...)
{
    // vsnprintf cuts longer text at 1,023 characters and always terminates the buffer.
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

std::string GroupedWhole(double value)
{
    // %.0f rounds to a whole number first. A comma goes before each digit that leaves a multiple
    // of three digits after it, so 173108 gives "173,108". The minus check turns -123456 into
    // "-123,456", not "-,123,456".
    std::string digits = Format("%.0f", value), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0 && digits[i - 1] != '-')
            out += ',';
        out += digits[i];
    }
    return out;
}

ResourceVerdict JudgeResets(int losses, long resets, long refusedResets, int leastLosses)
{
    ResourceVerdict v;
    // The summary is built first because both outcomes report it.
    const std::string counted = Format("%ld resets went through and %ld were refused over %d device losses meant "
                                       "to be reset",
                                       resets, refusedResets, losses);
    // Too few losses fail the check, whatever the counts are.
    if (losses < leastLosses) {
        v.detail = "resets not judged, the run too short: " + counted + Format("; they are judged over at least %d",
                                                                              leastLosses);
        return v;
    }
    // Outnumbering means strictly more, so 5 through and 5 refused fails.
    v.ok = resets > refusedResets;
    v.detail = counted + (v.ok ? ": more went through than were refused"
                               : ": no more went through than were refused");
    return v;
}
