/*
 * Feeds fixed sequences of average errors to CBundleStopRule, one average per iteration, until it
 * decides anything but Continue. Each row of the table then states the decision, how many
 * iterations ran and were logged, the final average, the best iteration and whether the result is
 * acceptable. No solver is involved, so each limit can be met exactly.
 */
#include "adjustment/BundleStopRule.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct SCase
{
    const char* what;
    int nMin, nMax;
    std::vector<double> averages;       ///< one per iteration; the rule may stop earlier
    int nRan;                           ///< iterations that ran
    CBundleStopRule::EDecision eStop;
    double dFinal;
    int nBest;
    int nLogged;                        ///< "Iteration nr." rows
    bool bAcceptable;
};

const double kNaN = std::nan("");

// In the first row iteration 3 changes the average by 0.0005, below the 0.001 tolerance: 4
// iterations ran, 3 were logged, and the final average stays 3.0 from iteration 2. In the fourth,
// 4.1 to 4.5 are five rises in a row, so iteration 6 stops with 4.5 as the final average, although
// the best was iteration 1 with 4.0.
const SCase kCases[] = {
    {"converges at the minimum: the last average is dropped", 3, 300, {5.0, 4.0, 3.0, 3.0005, 9.0}, 4,
     CBundleStopRule::Converged, 3.0, 2, 3, true},
    {"no convergence before the minimum", 4, 300, {5.0, 5.0, 5.0, 5.0}, 4, CBundleStopRule::Converged, 5.0, 0, 3, true},
    {"minimum 0: iteration 0 never converges", 0, 300, {2.0, 2.0}, 2, CBundleStopRule::Converged, 2.0, 0, 1, true},
    {"five rises from the minimum on: that iteration's average", 1, 300, {5.0, 4.0, 4.1, 4.2, 4.3, 4.4, 4.5, 1.0}, 7,
     CBundleStopRule::Diverged, 4.5, 1, 6, true},
    {"rises before the minimum do not count", 8, 10, {5, 5.1, 5.2, 5.3, 5.4, 5.5, 5.6, 5.7, 5.8, 5.9}, 10,
     CBundleStopRule::MaxReached, 5.9, 0, 10, true},
    {"a fall resets the rises", 1, 9, {5, 5.1, 5.2, 5.3, 5.4, 4.9, 5.1, 5.2, 5.3}, 9, CBundleStopRule::MaxReached, 5.3,
     5, 9, true},
    {"maximum reached", 1, 3, {9.0, 8.0, 7.0}, 3, CBundleStopRule::MaxReached, 7.0, 2, 3, true},
    {"maximum 0: no iteration, no result", 10, 0, {}, 0, CBundleStopRule::Continue, DBL_MAX, -1, 0, false},
    {"final 10.0 passes", 1, 1, {10.0}, 1, CBundleStopRule::MaxReached, 10.0, 0, 1, true},
    {"final 10.000001 fails", 1, 1, {10.000001}, 1, CBundleStopRule::MaxReached, 10.000001, 0, 1, false},
    {"a NaN average stops and fails", 1, 300, {3.0, kNaN, 1.0}, 2, CBundleStopRule::NonFinite, kNaN, 0, 1, false},
};
} // namespace

TEST(BundleStopRule, SequencesOfAverages)
{
    for (const SCase& c : kCases)
    {
        SCOPED_TRACE(c.what);
        CBundleStopRule rule(c.nMin, c.nMax, 1e-3);
        int nRan = 0, nLogged = 0;
        CBundleStopRule::EDecision e = CBundleStopRule::Continue;
        // RunsAnyIteration is asked first because with a maximum of 0 Update must not be called at
        // all; the final average then stays DBL_MAX and the best iteration -1.
        for (int i = 0; rule.RunsAnyIteration() && i < static_cast<int>(c.averages.size()); ++i)
        {
            bool bLog = false;
            e = rule.Update(i, c.averages[i], bLog);
            ++nRan;
            nLogged += bLog;
            if (e != CBundleStopRule::Continue)
                break;
        }
        EXPECT_EQ(nRan, c.nRan);
        EXPECT_EQ(e, c.eStop);
        // NaN is unequal even to itself, so EXPECT_EQ could not pass for that row.
        if (std::isnan(c.dFinal))
            EXPECT_TRUE(std::isnan(rule.GetFinalAverage()));
        else
            EXPECT_EQ(rule.GetFinalAverage(), c.dFinal);
        EXPECT_EQ(rule.GetBestIteration(), c.nBest);
        EXPECT_EQ(nLogged, c.nLogged);
        EXPECT_EQ(rule.IsAcceptable(), c.bAcceptable);
    }
}
