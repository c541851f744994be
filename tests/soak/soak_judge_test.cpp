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

ProcessSample Unread(ProcessSample s)
{
    s.memory = false;
    return s;
}

// What one check must make of the run: Pass, Fail or NotJudged, and words its detail must hold.
enum Outcome { Pass, Fail, NotJudged };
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

const double Bound = 4096;

std::vector<Case> Cases()
{
    const Expect ok = {Pass, ""};
    return {
        {"flat",
         {S(170000, 95000, 3, 49), S(171000, 96000, 3, 49), S(171500, 96500, 3, 49), S(171500, 96500, 3, 49)},
         1, ok, ok, {Pass, "within the bound of 4,096 KiB"}, ok},
        {"a thread more at the end",
         {S(170000, 95000, 3, 49), S(170000, 95000, 3, 49), S(170000, 95000, 4, 49)},
         1, {Fail, "3 threads at the start, 4 at the end (+1); above the start first in sample 3 of 3"}, ok, ok,
         ok},
        {"a handle kept on every change",
         {S(170000, 95000, 3, 49), S(170000, 95000, 3, 50), S(170000, 95000, 3, 51), S(170000, 95000, 3, 52)},
         1, ok, {Fail, "49 handles at the start, 52 at the end (+3); above the start first in sample 2 of 4, at most 52 (+3) in sample 4"},
         ok, ok},
        {"handles above the start in between, back at the end",
         {S(170000, 95000, 3, 49), S(170000, 95000, 3, 60), S(170000, 95000, 3, 49)},
         1, ok, {Fail, "49 handles at the start, 49 at the end; above the start first in sample 2 of 3, at most 60 (+11)"},
         ok, ok},
        {"a thread fewer at the end",
         {S(170000, 95000, 3, 49), S(170000, 95000, 3, 49), S(170000, 95000, 2, 49)},
         1, {Fail, "3 threads at the start, 2 at the end (-1): fewer threads at the end"}, ok, ok, ok},
        {"working set over the bound after the warm-up",
         {S(170000, 95000, 3, 49), S(172000, 96000, 3, 49), S(174000, 97000, 3, 49), S(176097, 98000, 3, 49)},
         1, ok, ok,
         {Fail, "working set 172,000 KiB after the warm-up (sample 2 of 4), 176,097 KiB at the end: +4,097 KiB, over the bound of 4,096 KiB"},
         ok},
        {"growth at the bound after the warm-up",
         {S(170000, 95000, 3, 49), S(172000, 96000, 3, 49), S(176096, 100096, 3, 49)},
         1, ok, ok, {Pass, "+4,096 KiB, within"}, {Pass, "+4,096 KiB, within"}},
        {"pagefile usage over the bound, the working set within",
         {S(170000, 95000, 3, 49), S(172000, 96000, 3, 49), S(173000, 110000, 3, 49)},
         1, ok, ok, ok, {Fail, "pagefile usage 96,000 KiB after the warm-up (sample 2 of 3), 110,000 KiB at the end: +14,000 KiB, over"}},
        {"growth only during the warm-up",
         {S(150000, 80000, 3, 49), S(160000, 90000, 3, 49), S(170000, 95000, 3, 49), S(170500, 95200, 3, 49),
          S(170200, 95100, 3, 49)},
         2, ok, ok, {Pass, "+200 KiB"}, ok},
        {"the working set shrinking after the warm-up",
         {S(170000, 95000, 3, 49), S(172000, 96000, 3, 49), S(160000, 90000, 3, 49)},
         1, ok, ok, {Pass, "-12,000 KiB, within"}, ok},
        {"the run ended within its warm-up",
         {S(170000, 95000, 3, 49), S(190000, 99000, 3, 49)},
         -1, ok, ok, {NotJudged, "working set not judged: the run ended within its warm-up"},
         {NotJudged, "pagefile usage not judged"}},
        {"the warm-up ended with the last sample",
         {S(170000, 95000, 3, 49), S(190000, 99000, 3, 49)},
         1, ok, ok, {NotJudged, "not judged"}, {NotJudged, "not judged"}},
        {"counts that could not be taken",
         {S(170000, 95000, 3, 49), S(170000, 95000, -1, 49), S(170000, 95000, 3, -1)},
         1, {Fail, "threads could not be counted in sample 2 of 3"}, {Fail, "handles could not be counted in sample 3 of 3"},
         ok, ok},
        {"memory that could not be read at the end",
         {S(170000, 95000, 3, 49), S(170000, 95000, 3, 49), Unread(S(0, 0, 3, 49))},
         1, ok, ok, {Fail, "working set could not be read at the end"}, {Fail, "could not be read at the end"}},
        {"no sample at all", {}, -1, {Fail, "no threads counted"}, {Fail, "no handles counted"}, {NotJudged, ""},
         {NotJudged, ""}},
    };
}

const char* const CheckWhat[ResourceCheckKindCount] = {"threads", "handles", "working set", "pagefile usage"};

TEST(SoakJudge, EachRunOfTheTableIsJudgedAsItShouldBe)
{
    for (const Case& c : Cases()) {
        ResourceJudgement j = JudgeResources(c.samples, c.warmUpEnd, Bound);
        const Expect expects[ResourceCheckKindCount] = {c.threads, c.handles, c.workingSet, c.pagefile};
        for (int k = 0; k < ResourceCheckKindCount; ++k) {
            const ResourceVerdict& v = j.verdicts[k];
            const Expect& e = expects[k];
            SCOPED_TRACE(std::string(c.name) + ", " + CheckWhat[k] + ": " + v.detail);
            EXPECT_EQ(v.judged, e.outcome != NotJudged);
            if (e.outcome != NotJudged)
                EXPECT_EQ(v.ok, e.outcome == Pass);
            EXPECT_NE(v.detail.find(e.words), std::string::npos) << "want the words: " << e.words;
        }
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
