#pragma once

// Where project-level work reports its progress and learns that the operator asked it to stop:
// the main window's progress bar and abort flag, a test's recorder, or nothing.

#include <QString>

/// The progress calls of long project jobs. The main progress bar implements it; code without a
/// window gets CNullProgressSink.
class CProgressSink
{
public:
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
