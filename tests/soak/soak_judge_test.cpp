// The long soak's judging of its samples of the gauge process (tools/soak/soak_judge.h), as a
// table of runs: each a few samples, the end of the warm-up, and what each check must make of
// them, down to the words that name what grew.
#include "tools/soak/soak_judge.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ProcessSample S(double workingKiB, double pagefileKiB, long threads, long handles)
{
    ProcessSample s;
    s.memory = true;
    s.workingKiB = workingKiB;
    s.pagefileKiB = pagefileKiB;
    s.threads = threads;
    s.handles = handles;
    return s;
}

// n samples of a gauge at rest, one a minute: 3 threads, 49 handles, the memory wavering by
// 100 KiB from sample to sample as a clean run's does.
std::vector<ProcessSample> Flat(int n, double every = 60)
{
    std::vector<ProcessSample> samples;
    for (int i = 0; i < n; ++i) {
        samples.push_back(S(170000 + (i % 2) * 100, 95000 + (i % 2) * 50, 3, 49));
        samples.back().seconds = i * every;
    }
    return samples;
}

// The same run with something changed in some of its samples.
template <typename Change>
std::vector<ProcessSample> With(std::vector<ProcessSample> samples, Change change)
{
    for (size_t i = 0; i < samples.size(); ++i)
        change(i, samples[i]);
    return samples;
}

// Memory growing by kiBPerMinute from sample `from` on, as a leak does with the frames.
std::vector<ProcessSample> Growing(std::vector<ProcessSample> samples, size_t from, double kiBPerMinute)
{
    return With(samples, [&](size_t i, ProcessSample& s) {
        if (i > from) {
            const double grown = kiBPerMinute * (s.seconds - samples[from].seconds) / 60;
            s.workingKiB += grown;
            s.pagefileKiB += grown;
        }
    });
}

// What one check must make of the run, Pass or Fail, and words its detail must hold.
enum Outcome { Pass, Fail };
struct Expect {
    Outcome outcome;
    const char* words;
};

struct Case {
    const char* name;
    std::vector<ProcessSample> samples;
    int warmUpEnd;
    Expect threads, handles, workingSet, pagefile;
};

// The soak's own bounds, written out: a change of them shows here.
MemoryBounds Bounds()
{
    MemoryBounds b;
    b.growthKiB = 4096;
    b.slopeKiBPerMinute = 64;
    b.leastMinutes = 7;
    b.leastSamples = 10;
    return b;
}

std::vector<Case> Cases()
{
    const Expect ok = {Pass, ""};
    const char* const tooShortWanted = "memory is judged over at least 10 samples spanning 7.0 min after the warm-up";
    return {
        {"flat", Flat(12), 1, ok, ok,
         {Pass, "working set 170,100 KiB after the warm-up (sample 2 of 12), 170,100 KiB at the end: 0 KiB, within "
                "the bound of 4,096 KiB; trend +0.0 KiB a minute over 10.0 min (11 samples), within the bound of 64 "
                "KiB a minute"},
         {Pass, "pagefile usage 95,050 KiB after the warm-up"}},
        {"a thread more at the end", With(Flat(12), [](size_t i, ProcessSample& s) { s.threads += i == 11; }), 1,
         {Fail, "3 threads at the start, 4 at the end (+1); above the start first in sample 12 of 12"}, ok, ok, ok},
        {"a handle kept on every change", With(Flat(12), [](size_t i, ProcessSample& s) { s.handles += long(i); }), 1,
         ok, {Fail, "49 handles at the start, 60 at the end (+11); above the start first in sample 2 of 12, at most 60 (+11) in sample 12"},
         ok, ok},
        {"handles above the start in between, back at the end",
         With(Flat(12), [](size_t i, ProcessSample& s) { s.handles += i == 1 ? 11 : 0; }), 1,
         ok, {Fail, "49 handles at the start, 49 at the end; above the start first in sample 2 of 12, at most 60 (+11)"},
         ok, ok},
        {"a thread fewer at the end", With(Flat(12), [](size_t i, ProcessSample& s) { s.threads -= i == 11; }), 1,
         {Fail, "3 threads at the start, 2 at the end (-1): fewer threads at the end"}, ok, ok, ok},
        {"working set over the bound after the warm-up",
         With(Flat(12), [](size_t i, ProcessSample& s) { s.workingKiB += i == 11 ? 4097 : 0; }), 1, ok, ok,
         {Fail, "working set 170,100 KiB after the warm-up (sample 2 of 12), 174,197 KiB at the end: +4,097 KiB, over the bound of 4,096 KiB"},
         ok},
        // A step at the last sample raises the slope by 6 x step / (n (n + 1)) KiB a minute over
        // n samples a minute apart: with 23, a step of 4,096 KiB is 44.5 KiB a minute.
        {"a step up to the growth bound at the end, within the trend's",
         With(Flat(24), [](size_t i, ProcessSample& s) {
             s.workingKiB += i == 23 ? 4096 : 0;
             s.pagefileKiB += i == 23 ? 4096 : 0;
         }),
         1, ok, ok, {Pass, "+4,096 KiB, within the bound of 4,096 KiB; trend +44.5 KiB a minute over 22.0 min (23 samples), within"},
         {Pass, "+4,096 KiB, within"}},
        {"pagefile usage over the bound, the working set within",
         With(Flat(12), [](size_t i, ProcessSample& s) { s.pagefileKiB += i == 11 ? 14000 : 0; }), 1, ok, ok, ok,
         {Fail, "pagefile usage 95,050 KiB after the warm-up (sample 2 of 12), 109,050 KiB at the end: +14,000 KiB, over"}},
        {"growth only during the warm-up",
         With(Flat(14), [](size_t i, ProcessSample& s) { s.workingKiB -= i < 2 ? 20000 - 10000 * double(i) : 0; }), 2,
         ok, ok, {Pass, "0 KiB, within"}, ok},
        {"the working set shrinking after the warm-up",
         With(Flat(12), [](size_t i, ProcessSample& s) { s.workingKiB -= i == 11 ? 12000 : 0; }), 1, ok, ok,
         {Pass, "-12,000 KiB, within the bound of 4,096 KiB; trend -545.5 KiB a minute"}, ok},
        // A gauge keeping 64 bytes on each of about 50 frames a second: well within the growth
        // bound in a default run of 10 minutes, caught by its trend.
        {"64 bytes kept on each frame", Growing(Flat(12), 1, 187.5), 1, ok, ok,
         {Fail, "+1,875 KiB, within the bound of 4,096 KiB; trend +187.5 KiB a minute over 10.0 min (11 samples), over the bound of 64 KiB a minute"},
         {Fail, "trend +187.5 KiB a minute"}},
        {"a trend just within the bound", Growing(Flat(12), 1, 64), 1, ok, ok, {Pass, "trend +64.0 KiB a minute"},
         {Pass, "within the bound of 64 KiB a minute"}},
        {"a trend just over the bound", Growing(Flat(12), 1, 64.5), 1, ok, ok, {Fail, "over the bound of 64 KiB a minute"},
         {Fail, "over the bound of 64 KiB a minute"}},
        {"a step of 200 KiB in the middle, as Wine settles",
         With(Flat(12), [](size_t i, ProcessSample& s) {
             s.workingKiB += i >= 6 ? 200 : 0;
             s.pagefileKiB += i >= 6 ? 200 : 0;
         }),
         1, ok, ok, {Pass, "within the bound of 64 KiB a minute"}, {Pass, "within the bound of 64 KiB a minute"}},
        {"the run ended within its warm-up", Flat(2), -1, ok, ok,
         {Fail, "working set not judged, the run too short: it ended within its warm-up; "},
         {Fail, "pagefile usage not judged, the run too short: it ended within its warm-up"}},
        {"the warm-up ended with the last sample", Flat(12), 11, ok, ok, {Fail, "ended within its warm-up"},
         {Fail, "ended within its warm-up"}},
        {"too little time after the warm-up", Flat(12, 20), 1, ok, ok,
         {Fail, "working set not judged, the run too short: 10 samples spanning 3.3 min after the warm-up; "},
         {Fail, tooShortWanted}},
        {"too few samples after the warm-up", Flat(6, 120), 1, ok, ok,
         {Fail, "the run too short: 4 samples spanning 8.0 min after the warm-up"}, {Fail, tooShortWanted}},
        {"just enough after the warm-up", Flat(15, 30), 0, ok, ok, {Pass, "over 7.0 min (15 samples)"}, ok},
        {"counts that could not be taken",
         With(Flat(12), [](size_t i, ProcessSample& s) {
             s.threads = i == 1 ? -1 : s.threads;
             s.handles = i == 2 ? -1 : s.handles;
         }),
         1, {Fail, "threads could not be counted in sample 2 of 12"}, {Fail, "handles could not be counted in sample 3 of 12"},
         ok, ok},
        {"memory that could not be read at the end",
         With(Flat(12), [](size_t i, ProcessSample& s) { s.memory = i != 11; }), 1, ok, ok,
         {Fail, "working set could not be read at the end"}, {Fail, "could not be read at the end"}},
        {"memory that could not be read in between",
         With(Flat(12), [](size_t i, ProcessSample& s) { s.memory = i != 4; }), 1, ok, ok,
         {Fail, "working set could not be read in sample 5 of 12"}, {Fail, "could not be read in sample 5 of 12"}},
        {"memory that could not be read at the end of the warm-up",
         With(Flat(12), [](size_t i, ProcessSample& s) { s.memory = i != 1; }), 1, ok, ok,
         {Fail, "could not be read at the end of the warm-up"}, {Fail, "at the end of the warm-up"}},
        {"no sample at all", {}, -1, {Fail, "no threads counted"}, {Fail, "no handles counted"},
         {Fail, "the run too short"}, {Fail, tooShortWanted}},
    };
}

const char* const CheckWhat[ResourceCheckKindCount] = {"threads", "handles", "working set", "pagefile usage"};

TEST(SoakJudge, EachRunOfTheTableIsJudgedAsItShouldBe)
{
    for (const Case& c : Cases()) {
        ResourceJudgement j = JudgeResources(c.samples, c.warmUpEnd, Bounds());
        const Expect expects[ResourceCheckKindCount] = {c.threads, c.handles, c.workingSet, c.pagefile};
        for (int k = 0; k < ResourceCheckKindCount; ++k) {
            const ResourceVerdict& v = j.verdicts[k];
            const Expect& e = expects[k];
            SCOPED_TRACE(std::string(c.name) + ", " + CheckWhat[k] + ": " + v.detail);
            EXPECT_EQ(v.ok, e.outcome == Pass);
            EXPECT_NE(v.detail.find(e.words), std::string::npos) << "want the words: " << e.words;
        }
    }
}

// The soak judges with these bounds: the table above holds for them.
TEST(SoakJudge, TheSoakJudgesWithTheTablesBounds)
{
    const MemoryBounds b = Bounds();
    EXPECT_EQ(b.growthKiB, SoakMemoryBounds.growthKiB);
    EXPECT_EQ(b.slopeKiBPerMinute, SoakMemoryBounds.slopeKiBPerMinute);
    EXPECT_EQ(b.leastMinutes, SoakMemoryBounds.leastMinutes);
    EXPECT_EQ(b.leastSamples, SoakMemoryBounds.leastSamples);
}

// The proxy's counts of the gauge's resets at the end of a run, and what the soak must make of
// them: more resets through than refused, over at least SoakLeastResetLosses losses.
TEST(SoakJudge, ResetsThatWentThroughMustOutnumberRefusedOnes)
{
    const struct {
        const char* name;
        int losses;
        long resets, refused;
        Outcome outcome;
        const char* words;
    } rows[] = {
        {"a default run: most losses cured by a reset", 12, 11, 5, Pass,
         "11 resets went through and 5 were refused over 12 device losses meant to be reset: more went through"},
        {"one more through than refused", 6, 4, 3, Pass, "more went through than were refused"},
        {"as many through as refused", 6, 4, 4, Fail, "4 resets went through and 4 were refused over 6 device "
                                                      "losses meant to be reset: no more went through"},
        {"every loss ended in a new device, as the soak once ran", 34, 1, 67, Fail,
         "1 resets went through and 67 were refused over 34"},
        {"no reset at all", 10, 0, 0, Fail, "no more went through than were refused"},
        {"too few losses to judge", 5, 5, 0, Fail,
         "resets not judged, the run too short: 5 resets went through and 0 were refused over 5 device losses "
         "meant to be reset; they are judged over at least 6"},
        {"no loss at all", 0, 0, 0, Fail, "the run too short"},
    };
    for (const auto& r : rows) {
        ResourceVerdict v = JudgeResets(r.losses, r.resets, r.refused, SoakLeastResetLosses);
        SCOPED_TRACE(std::string(r.name) + ": " + v.detail);
        EXPECT_EQ(v.ok, r.outcome == Pass);
        EXPECT_NE(v.detail.find(r.words), std::string::npos) << "want the words: " << r.words;
    }
}

TEST(SoakJudge, ThousandsAreGroupedAsInTheReadme)
{
    const struct {
        double value;
        const char* text;
    } rows[] = {{0, "0"},           {999, "999"},         {1000, "1,000"},        {173108, "173,108"},
                {1234567, "1,234,567"}, {-4097, "-4,097"}, {-100, "-100"},       {4096.4, "4,096"}};
    for (const auto& r : rows)
        EXPECT_EQ(GroupedWhole(r.value), r.text) << r.value;
}

} // namespace
