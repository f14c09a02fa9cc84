#pragma once

// When the block adjustment's iteration stops, and whether its result may be used.

#include <cfloat>

/// The stop rules of the adjustment over the sequence of average residuals, one per iteration.
/// Pure bookkeeping: the caller runs an iteration, hands its average to Update and stops when
/// Update says so. The working models of the last iteration that ran are the result.
class CBundleStopRule
{
public:
    enum EDecision
    {
        Continue = 0,  ///< run the next iteration
        Converged,     ///< the change fell below the limit; the final average is the previous one
        Diverged,      ///< the average rose five times in a row from the minimum count on
        MaxReached,    ///< the maximum number of iterations ran
        NonFinite      ///< the average is NaN or infinite: nothing later can repair it
    };

    /// Highest number of rises in a row that the iteration tolerates.
    static constexpr int MaxRises = 5;
    /// Largest final average residual (pixels) of a usable result.
    static constexpr double MaxFinalAverage = 10.0;

    CBundleStopRule(int nMinIterations, int nMaxIterations, double dConvergence)
        : m_nMin(nMinIterations), m_nMax(nMaxIterations), m_dConvergence(dConvergence)
    {
    }

    /// Applies the rules to the average of iteration i (0, 1, ... in turn). bLog is set when
    /// the iteration's log row ("Iteration nr. ...") is written: not for a converged or
    /// diverged stop, nor for a non-finite average.
    EDecision Update(int i, double dAverage, bool& bLog);

    /// False when no iteration is recorded or the final average is above the limit or not a
    /// number at all: the run then fails.
    bool IsAcceptable() const;

    /// Whether a run with these settings runs any iteration.
    bool RunsAnyIteration() const { return m_nMax > 0; }
    double GetFinalAverage() const { return m_dFinal; }
    int GetBestIteration() const { return m_nBestIteration; }
    double GetBestAverage() const { return m_dBest; }
    int GetRises() const { return m_nRises; }

private:
    int m_nMin = 10;
    int m_nMax = 300;
    double m_dConvergence = 1e-3;
    double m_dPrevious = DBL_MAX;
    double m_dBest = DBL_MAX;
    int m_nBestIteration = -1;
    int m_nRises = 0;
    double m_dFinal = DBL_MAX;
};
