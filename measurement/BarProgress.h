#pragma once

// A dialog's own progress bar as a progress sink of the core.

#include "project/ProgressSink.h"

#include <QProgressBar>

#include <algorithm>

/// Range and position go to the bar (not owned; it must outlive the sink); the timer and the
/// operation text are not shown.
class CBarProgress final : public CProgressSink
{
public:
    explicit CBarProgress(QProgressBar* pBar) : m_pBar(pBar) {}
    void SetRange(int nLower, int nUpper) override { m_pBar->setRange(nLower, std::max(nLower, nUpper)); }
    void SetPos(int nPos) override { m_pBar->setValue(std::clamp(nPos, m_pBar->minimum(), m_pBar->maximum())); }
    void ResetTimer() override {}
    void SetOperationText(const QString&) override {}

private:
    QProgressBar* m_pBar;
};
