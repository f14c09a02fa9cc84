#pragma once

// A horizontal range slider with two thumbs that select a low and a high value (the measurement
// dialog's display stretch). CSliderBothRange holds its geometry and positioning without a
// window; SliderBoth is the widget, SliderBothBtn a thumb.

#include "ui/ColorRef.h"

#include <QPoint>
#include <QWidget>

#include <memory>

/// Values and geometry of the slider, widget-free. Pixels are client x coordinates of a slider
/// of width w: the value v lies at 14 + trunc((v - min) x s), s = (w - 28) / (max - min).
struct CSliderBothRange
{
    int m_nMin = 0;
    int m_nMax = 200;
    int m_nTickDivisor = 10;
    int m_nLow = 0;
    int m_nHigh = 200;
    int m_nLastLow = 0;   ///< the values last reported to the owner
    int m_nLastHigh = 200;

    /// Pixels per unit; 0 when the range is empty or the slider is not wider than its margins,
    /// so positions then all lie at x 14 and no drag moves a value.
    double Scale(int nWidth) const;
    int ValueX(int nValue, int nWidth) const;
    /// Whole units of a movement in pixels (truncated); 0 with a zero scale.
    int Units(int nPixels, int nWidth) const;
    /// low := max(low, min), high := min(high, max); a moving low thumb stops at high, a moving
    /// high thumb at low (low == high is allowed); stores the values of the moving thumbs.
    void Position(int nLow, int nHigh, bool bMoveLow, bool bMoveHigh);
    /// After a thumb is released: true (and the values become the last reported) when they
    /// differ from the last reported ones.
    bool TakeChange();

    /// The scale: nMarks + 1 marks, nSpacing pixels apart from x 14, every nMajorEvery-th major.
    /// n = max(range / divisor, 1) / 4 and k = max(n / (max / 10), 1) with integer divisions; a
    /// zero divisor, n or max / 10 count as 1, so no division by zero.
    struct Ticks
    {
        int nMarks;
        double dSpacing;
        int nMajorEvery;
    };
    Ticks TickLayout(int nWidth) const;
};

class SliderBoth;

/// A 10 x 18 pixel thumb. Pressing grabs it; moving reports the movement since the grab to the
/// slider; releasing ends the drag.
class SliderBothBtn : public QWidget
{
    Q_OBJECT
public:
    SliderBothBtn(SliderBoth* pSlider, bool bLow);

    static constexpr UiColorRef FaceRest = 0xC0C0C0;
    static constexpr UiColorRef FacePressed = 0x4040DC;

    int m_bLow;         ///< 1 for the low thumb (points right), 0 for the high one
    int m_bDragging = 0;
    int m_bHorizontal = 1;
    UiColorRef m_crFace = FaceRest;
    int m_nGrab = 0;    ///< x of the press, thumb-relative

protected:
    void mousePressEvent(QMouseEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void paintEvent(QPaintEvent* pEvent) override;

private:
    SliderBoth* m_pSlider;
};

/// The slider. The owner may set the CSliderBothRange members directly and repaint; it reads
/// m_nLow and m_nHigh when notified (the signal Notify). Positions are applied only once the
/// slider has been painted (m_bReady).
class SliderBoth : public QWidget, public CSliderBothRange
{
    Q_OBJECT
public:
    explicit SliderBoth(QWidget* pParent = nullptr);
    ~SliderBoth() override;

    /// Places the slider (height forced to 27 pixels) in the parent with id 1290, shows it and
    /// makes its two thumbs. Returns 1.
    int Create(QWidget* pParent, const QRect& rect);
    /// When ready, moves both thumbs to the clamped values and repaints.
    void SetPos(int nLow, int nHigh);

    /// A thumb moved nPixels since its grab / was released.
    void OnThumbDrag(int nPixels, bool bLow);
    void OnThumbRelease(bool bLow);

    int m_nThumbBase = 19;
    int m_nCtrlId = 1290;
    int m_bHorizontal = 1;
    int m_bReady = 0;
    SliderBothBtn* m_pLowThumb = nullptr;
    SliderBothBtn* m_pHighThumb = nullptr;
    std::unique_ptr<QPoint> m_pDragStart;  ///< start of a range drag on the track; null: none

signals:
    /// The selected range may have changed (the owner's notification with the control id).
    void Notify(int nCtrlId);

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    void mouseMoveEvent(QMouseEvent* pEvent) override;
    void mouseReleaseEvent(QMouseEvent* pEvent) override;
    void resizeEvent(QResizeEvent* pEvent) override;

private:
    void OnReady();
    void PlaceThumbs(int nLow, int nHigh, bool bMoveLow, bool bMoveHigh);
    int ThumbTop() const { return m_nThumbBase - 10 - 1; }
};
