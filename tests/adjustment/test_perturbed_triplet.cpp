// The real triplet with its supplied models moved by a known error (PerturbedTriplet.h; the
// whole table is printed by perturbed_triplet): the cases that show what the correction must
// follow and what it must leave alone.
#include "PerturbedTriplet.h"

#include <gtest/gtest.h>

namespace
{
struct SLimits
{
    perturbed::SCase c;
    unsigned nSeed;    ///< of the noise of the control points
    double dWorstPair; ///< px, largest mean across-track error of a pair of independent matches
    double dCheckMean; ///< px, mean distance of the check points from their true positions
    double dDrift;     ///< px, largest distance of a refined model from the supplied one
    double dDistance;  ///< px, largest distance of a refined model from the true one
};
} // namespace

TEST(PerturbedTriplet, TheCorrectionFollowsRotationsAndScalesAndLeavesShiftsAlone)
{
    const perturbed::CPerturbedTriplet triplet;
    ASSERT_TRUE(triplet.ok());
    using perturbed::EErrorKind;
    const SLimits cases[] = {
        // The unmoved models without control: the elevation data's own error under the tie
        // points must not give the models linear terms that move them.
        {{EErrorKind::None, 0, 0.0}, 28, 0.20, INFINITY, 1.0, INFINITY},
        // A shift with one exact control point: nothing but the shift.
        {{EErrorKind::Shift, 1, 0.0}, 28, 0.20, 0.15, INFINITY, INFINITY},
        // Three control points measured with 0.3 px of noise: the similarity of the initial
        // orientation fitted to them does not stay in the models (with the second draw of the
        // noise, two images kept its rotation: 0.95 px from the true models at the corners).
        {{EErrorKind::Shift, 3, 0.3}, 28, 0.22, 0.25, INFINITY, INFINITY},
        {{EErrorKind::Shift, 3, 0.3}, 29, 0.22, INFINITY, INFINITY, 0.6},
        // Rotations and axis scales: the images agree again with each other without control,
        // and with the ground with three control points.
        {{EErrorKind::Affine, 0, 0.0}, 28, 0.25, INFINITY, INFINITY, INFINITY},
        {{EErrorKind::Affine, 3, 0.0}, 28, 0.25, 0.30, INFINITY, INFINITY},
    };
    for (const SLimits& l : cases)
    {
        SCOPED_TRACE(std::string(perturbed::KindName(l.c.eKind)) + ", " + std::to_string(l.c.nGcps) + " GCPs, noise "
                     + std::to_string(l.c.dNoise) + ", seed " + std::to_string(l.nSeed));
        perturbed::SResult before;
        const perturbed::SResult r = triplet.Run(l.c, &before, l.nSeed);
        ASSERT_TRUE(r.bRun) << r.sFailure;
        std::printf("%-9s %d GCPs, noise %.1f: pairs %.3f %.3f %.3f px (moved: worst %.3f), check points %.3f px "
                    "(moved %.3f), %.2f px from the true models, drift %.2f px\n",
                    perturbed::KindName(l.c.eKind), l.c.nGcps, l.c.dNoise, r.across[0], r.across[1], r.across[2],
                    before.dWorstPair, r.dCheckMean, before.dCheckMean, r.dDistance, r.dDrift);
        EXPECT_LE(r.dWorstPair, l.dWorstPair);
        EXPECT_LE(r.dCheckMean, l.dCheckMean);
        EXPECT_LE(r.dDrift, l.dDrift);
        EXPECT_LE(r.dDistance, l.dDistance);
    }
}
