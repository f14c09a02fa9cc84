#pragma once

// A progress bar that paints its own text: the current operation and the estimated time left.

#include "project/ProgressSink.h"
#include "ui/ColorRef.h"

#include <QFont>
#include <QProgressBar>
#include <QRect>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <vector>

/// The time-left text for a number of seconds: "Completing process" below one second, "%d
/// second%s remaining" below a minute, else "%d minute%s, %d second%s remaining" (singular for 1).
QString FormatTimeLeftText(double dSeconds);

/// Seconds left when the fraction done took dElapsedSeconds, assuming a steady pace.
/// dFraction must be above 0.
double EstimateSecondsLeft(double dFraction, double dElapsedSeconds);

/// Where the bar is painted inside the client rectangle.
struct CProgressBarLayout
{
    std::vector<QRect> blocks; ///< one rectangle when smooth, else the blocks, in filling order
    QRect filled;              ///< the region the bar covers, where the text is drawn in the
                               ///< highlight-text colour; empty when nothing is filled
};

/// The bar's rectangles for a fraction of 0..1 (values outside are clamped): smooth as one
/// rectangle; otherwise as blocks of trunc((extent - 18) / 18) pixels 2 pixels apart,
/// trunc(fraction * 18 + 0.9) of them, from the left (from the bottom when vertical). Blocks may
/// reach past the client's far edge; painting clips them.
CProgressBarLayout LayoutProgressBar(const QRect& client, double dFraction, bool bVertical, bool bSmooth);

/// Progress bar painting the operation text and the time left over its bar. Range and position
/// are QProgressBar's (setRange, setValue; setValue ignores positions outside the range, SetPos
/// clamps them). A position set with setValue repaints at once; one set through SetPos repaints
/// when events are next processed, and only when what the bar shows changes. The time estimate
/// runs on the steady clock of GetSteadyMilliseconds (project/LogMessage.h). User-interface
/// thread only.
class TProgressTimeToComplete : public QProgressBar, public CProgressSink
{
    Q_OBJECT

public:
    explicit TProgressTimeToComplete(QWidget* pParent = nullptr);
    ~TProgressTimeToComplete() override;

    /// Stores the operation text painted before the time left, and repaints.
    void SetOperationText(const QString& sOperation) override;

    /// Restarts the time estimate (m_nStartTime := now), then pumps pending messages.
    void ResetTimer() override;

    /// QProgressBar's setRange and setValue, for project code that reports through CProgressSink.
    /// A position outside the range is set to the nearest end (QProgressBar would ignore it and
    /// keep showing an older position). SetPos schedules a repaint only when the filled part or
    /// the text changes, so a job may report every item of a long loop.
    void SetRange(int nLower, int nUpper) override { setRange(nLower, nUpper); }
    void SetPos(int nPos) override;

    /// Time-left text for dSeconds; empty when m_bShowTimeLeft is 0.
    virtual QString FormatTimeLeft(double dSeconds) const;

    /// The text painted when the steady clock reads nNowMs: above 2 % of the range the operation
    /// text (if any), a space and the time left; at 2 % or less m_strIdleText.
    QString TextAt(std::int64_t nNowMs) const;

    /// The painted text now (TextAt of the current time); also what accessibility reads.
    QString text() const override;

    /// Position as a fraction of the range; 0 for an empty range or a position below the range.
    double CurrentFraction() const;

    /// Blocks (the default, as a progress control without the smooth style) or one smooth bar.
    void SetSmooth(bool bSmooth);
    bool IsSmooth() const { return m_bSmooth; }

    double m_dFraction = 0.0;          //!< fraction of the range at the last paint
    std::int64_t m_nStartTime = 0;     //!< GetSteadyMilliseconds() when the operation started; callers
                                       //!< that restart the estimate without pumping set it directly
    QFont m_font;                      //!< 9-point text font; rotated by 90 degrees when vertical
    int m_bShowTimeLeft = 1;           //!< 0: FormatTimeLeft returns an empty text
    QString m_strIdleText;             //!< text painted at 2 % of the range or less
    QString m_strOperation;            //!< operation text painted before the time left
    UiColorRef m_crBar = 0;            //!< colour of the filled bar; the palette's highlight at first

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    /// What one paint shows.
    struct SPicture
    {
        QRect filled;
        int nBlocks = -1;
        QString sText;
        bool operator==(const SPicture&) const = default;
    };
    /// The picture a paint at nNowMs would show in the current client rectangle.
    SPicture PictureAt(std::int64_t nNowMs) const;

    bool m_bSmooth = false;
    SPicture m_painted; ///< what the last paint showed
};
