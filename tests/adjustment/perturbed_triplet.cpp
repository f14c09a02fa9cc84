// Prints the table of the adjustment of the triplet with its models moved by a known error
// (PerturbedTriplet.h): for a shift and for a shift with rotation and axis scales, with 0, 1, 3
// and 6 ground control points measured exactly and with 0.3 px of noise, and the supplied models
// unmoved without control. Run by hand (from its build folder, where the tie-point fixture is
// found): [ZT_SEEDS=N] perturbed_triplet, the noisy cases averaged over N draws of the noise.
#include "PerturbedTriplet.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

// Not a test of the suite: the program's only case, run by hand.
TEST(PerturbedTripletTable, Print)
{
    const int nSeeds = std::max(1, qEnvironmentVariableIntValue("ZT_SEEDS"));
    const perturbed::CPerturbedTriplet triplet;
    ASSERT_TRUE(triplet.ok()) << "the triplet's data cannot be read";
    std::printf("%-9s %4s %5s | %-21s | %-35s %6s %6s %6s %6s %4s\n", "error", "GCPs", "noise",
                "moved: worst, check", "adjusted: pairs 1/2 1/3 2/3 (worst)", "check", "max", "truth", "drift", "it");
    using perturbed::EErrorKind;
    std::vector<perturbed::SCase> cases = {{EErrorKind::None, 0, 0.0}};
    for (EErrorKind e : {EErrorKind::Shift, EErrorKind::Affine})
        for (int n : {0, 1, 3, 6})
            for (double dNoise : {0.0, 0.3})
                if (n > 0 || dNoise == 0.0)
                    cases.push_back({e, n, dNoise});
    for (const perturbed::SCase& c : cases)
    {
        const int nDraws = c.dNoise > 0.0 ? nSeeds : 1;
        perturbed::SResult before, sum;
        int nRun = 0;
        std::string sFailure;
        for (int s = 0; s < nDraws; ++s)
        {
            const perturbed::SResult r = triplet.Run(c, &before, 28u + static_cast<unsigned>(s));
            if (!r.bRun)
            {
                sFailure = r.sFailure;
                continue;
            }
            ++nRun;
            for (int p = 0; p < 3; ++p)
                sum.across[p] += r.across[p];
            sum.dWorstPair += r.dWorstPair;
            sum.dCheckMean += r.dCheckMean;
            sum.dCheckMax = std::max(sum.dCheckMax, r.dCheckMax);
            sum.dDistance = std::max(sum.dDistance, r.dDistance);
            sum.dDrift = std::max(sum.dDrift, r.dDrift);
            sum.nIterations += r.nIterations;
        }
        std::printf("%-9s %4d %5.1f | %9.3f %11.3f | ", perturbed::KindName(c.eKind), c.nGcps, c.dNoise,
                    before.dWorstPair, before.dCheckMean);
        if (nRun == 0)
        {
            std::printf("failed: %s\n", sFailure.c_str());
            continue;
        }
        const double n = nRun;
        std::printf("%6.3f %6.3f %6.3f (%6.3f)       %6.3f %6.3f %6.2f %6.2f %4.0f%s\n", sum.across[0] / n,
                    sum.across[1] / n, sum.across[2] / n, sum.dWorstPair / n, sum.dCheckMean / n, sum.dCheckMax,
                    sum.dDistance, sum.dDrift, sum.nIterations / n, nRun < nDraws ? " (some draws failed)" : "");
        std::fflush(stdout);
    }
}
