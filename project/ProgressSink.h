#pragma once

// Where project-level work reports its progress and learns that the operator asked it to stop:
// the main window's progress bar and abort flag, a test's recorder, or nothing.

#include <QString>

#include <cstdint>
#include <limits>

/// The progress calls of long project jobs. The main progress bar implements it; code without a
/// window gets CNullProgressSink.
class CProgressSink
{
public:
    /// Least time between two event pumps of Step.
    static constexpr int PumpIntervalMs = 50;

    virtual ~CProgressSink() = default;
    /// Range of the positions that follow.
    virtual void SetRange(int nLower, int nUpper) = 0;
    virtual void SetPos(int nPos) = 0;
    /// Restarts the time estimate of the operation.
    virtual void ResetTimer() = 0;
    /// Text shown with the progress (the current stage).
    virtual void SetOperationText(const QString& sOperation) = 0;
    /// True once the operator asked the running job to stop. Jobs that poll (the tie-point
    /// search) ask here; the default never asks to stop.
    virtual bool IsCanceled() const { return false; }

    /// The step of a job that moves the bar once per item: sets the position, then lets pending
    /// events run (repaints, the Abort button) when PumpIntervalMs have passed since this sink's
    /// last pump. A job of many small items thus stays responsive without spending its time in
    /// the event loop. User-interface thread only.
    void Step(int nPos);

private:
    std::int64_t m_nLastPumpMs = std::numeric_limits<std::int64_t>::min();
};

/// Reports nowhere.
class CNullProgressSink final : public CProgressSink
{
public:
    void SetRange(int, int) override {}
    void SetPos(int) override {}
    void ResetTimer() override {}
    void SetOperationText(const QString&) override {}
};

/// pSink itself, or a process-wide sink that reports nowhere when it is null (its Step still
/// pumps events).
CProgressSink& SinkOrNone(CProgressSink* pSink);
