/*
 * Maps slider values to pixels and back, and turns mouse drags on two thumbs, or on the track
 * between them, into a low and a high value. A thumb passes its movement to the slider, where
 * Units makes it whole units, Position limits the values and PlaceThumbs moves the thumb widgets
 * to match. No position is applied until the first paint has scheduled OnReady, which sets
 * m_bReady and selects the full range. The owner hears through Notify when the button is released,
 * not during the drag.
 */
#include "measurement/SliderBoth.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kMargin = 14;
constexpr int kThumbWidth = 10;
constexpr int kThumbHeight = 18;
constexpr int kHeight = 27;
constexpr UiColorRef kRangeColor = 0x4040DB;
} // namespace

double CSliderBothRange::Scale(int nWidth) const
{
    const int nRange = m_nMax - m_nMin;
    // A zero result is also what Units tests before it divides. Width 228 with the range 0 to 200
    // gives (228 - 28) / 200 = 1 pixel per unit.
    if (nRange <= 0 || nWidth <= 2 * kMargin)
        return 0.0;
    return double(nWidth - 2 * kMargin) / nRange;
}

int CSliderBothRange::ValueX(int nValue, int nWidth) const
{
    return kMargin + int(std::trunc((nValue - m_nMin) * Scale(nWidth)));
}

int CSliderBothRange::Units(int nPixels, int nWidth) const
{
    const double s = Scale(nWidth);
    return s > 0.0 ? int(std::trunc(nPixels / s)) : 0;
}

void CSliderBothRange::Position(int nLow, int nHigh, bool bMoveLow, bool bMoveHigh)
{
    nLow = std::max(nLow, m_nMin);
    nHigh = std::min(nHigh, m_nMax);
    // The moving thumb is the one that yields: low dragged to 130 with high at 120 is stored as
    // 120, and high dragged to 40 with low at 50 as 50.
    if (bMoveLow && nHigh < nLow)
        nLow = nHigh;
    if (bMoveHigh)
        nHigh = std::max(nHigh, nLow);
    if (bMoveLow)
        m_nLow = nLow;
    if (bMoveHigh)
        m_nHigh = nHigh;
}

bool CSliderBothRange::TakeChange()
{
    if (m_nLow == m_nLastLow && m_nHigh == m_nLastHigh)
        return false;
    m_nLastLow = m_nLow;
    m_nLastHigh = m_nHigh;
    return true;
}

CSliderBothRange::Ticks CSliderBothRange::TickLayout(int nWidth) const
{
    const int nDivisor = std::max(m_nTickDivisor, 1);
    // Range 200 with divisor 10 gives 20 / 4 = 5 intervals, and 5 / 20 counts as 1, so each mark
    // is major. With divisor 1 there are 50 intervals, and 50 / 20 = 2 makes every second mark
    // major.
    const int n = std::max(std::max((m_nMax - m_nMin) / nDivisor, 1) / 4, 1);
    const int nTenth = std::max(m_nMax / 10, 1);
    return {n, double(nWidth - 2 * kMargin) / n, std::max(n / nTenth, 1)};
}

SliderBothBtn::SliderBothBtn(SliderBoth* pSlider, bool bLow)
    : QWidget(pSlider), m_bLow(bLow ? 1 : 0), m_pSlider(pSlider)
{
    resize(kThumbWidth, kThumbHeight);
}

void SliderBothBtn::mousePressEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton)
        return;
    m_nGrab = int(pEvent->position().x());
    m_crFace = FacePressed;
    m_bDragging = 1;
    grabMouse();
    update();
}

void SliderBothBtn::mouseMoveEvent(QMouseEvent* pEvent)
{
    // The position is relative to the thumb, which itself moves, so the difference from the grab
    // is what has not been applied yet. At 2 pixels per unit, a 3 pixel pull moves the thumb by 2,
    // and the remaining pixel counts towards the next event.
    if (m_bDragging)
        m_pSlider->OnThumbDrag(int(pEvent->position().x()) - m_nGrab, m_bLow != 0);
}

void SliderBothBtn::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton || !m_bDragging)
        return;
    m_crFace = FaceRest;
    m_bDragging = 0;
    releaseMouse();
    update();
    // Comes last because it can emit Notify and so run the owner's code, by which time the drag
    // has ended and the mouse is free.
    m_pSlider->OnThumbRelease(m_bLow != 0);
}

void SliderBothBtn::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const int w = width() - 1, h = height() - 1, tip = h - 5;
    // A button with a pointed lower end: towards the right for the low thumb, the left for the high one.
    QPolygon shape;
    if (m_bLow)
        shape << QPoint(0, 0) << QPoint(w, 0) << QPoint(w, h) << QPoint(0, tip);
    else
        shape << QPoint(0, 0) << QPoint(w, 0) << QPoint(w, tip) << QPoint(0, h);
    p.setPen(Qt::NoPen);
    p.setBrush(UiColorFromRef(m_crFace));
    p.drawPolygon(shape);
    p.setPen(Qt::white);
    p.drawLine(0, 0, w, 0);
    p.drawLine(0, 0, 0, m_bLow ? tip : h);
    p.setPen(UiColorFromRef(0xDFDFDF));
    p.drawLine(1, 1, w - 1, 1);
    p.setPen(UiColorFromRef(0x808080));
    p.drawLine(w - 1, 1, w - 1, m_bLow ? h - 1 : tip);
    p.setPen(Qt::black);
    p.drawLine(w, 0, w, m_bLow ? h : tip);
    // The slanted lower edge, in a 10 x 18 thumb from (0, 12) to (9, 17) for low and from (9, 12)
    // to (0, 17) for high.
    p.drawLine(m_bLow ? 0 : w, m_bLow ? tip : tip, m_bLow ? w : 0, h);
    p.setPen(UiColorFromRef(0x808080));
    for (int y = 4; y <= 8; y += 2)
        p.drawLine(2, y, w - 2, y);
}

SliderBoth::SliderBoth(QWidget* pParent) : QWidget(pParent) {}

SliderBoth::~SliderBoth() = default;

int SliderBoth::Create(QWidget* pParent, const QRect& rect)
{
    setParent(pParent);
    setGeometry(rect.x(), rect.y(), rect.width(), kHeight);
    m_nThumbBase = 19;
    m_nCtrlId = 1290;
    m_bHorizontal = 1;
    m_pLowThumb = new SliderBothBtn(this, true);
    m_pHighThumb = new SliderBothBtn(this, false);
    // Qt hides a widget when setParent is called, so it must be shown again; the thumbs, made
    // before this, appear with it.
    show();
    return 1;
}

void SliderBoth::SetPos(int nLow, int nHigh)
{
    // A request before the first paint is dropped, not kept for later: OnReady then selects min to
    // max.
    if (!m_bReady)
        return;
    PlaceThumbs(nLow, nHigh, true, true);
    update();
}

void SliderBoth::PlaceThumbs(int nLow, int nHigh, bool bMoveLow, bool bMoveHigh)
{
    Position(nLow, nHigh, bMoveLow, bMoveHigh);
    // The low thumb's last pixel column and the high thumb's first one lie on their values' x, so
    // with equal values the thumbs share one column instead of covering each other.
    if (m_pLowThumb && bMoveLow)
        m_pLowThumb->move(ValueX(m_nLow, width()) + 1 - kThumbWidth, ThumbTop());
    if (m_pHighThumb && bMoveHigh)
        m_pHighThumb->move(ValueX(m_nHigh, width()), ThumbTop());
}

void SliderBoth::OnReady()
{
    // Set before the repaint, or paintEvent would schedule this method again.
    m_bReady = 1;
    PlaceThumbs(m_nMin, m_nMax, true, true);
    repaint();
}

void SliderBoth::OnThumbDrag(int nPixels, bool bLow)
{
    if (!m_bReady)
        return;
    const int nUnits = Units(nPixels, width());
    if (bLow)
        PlaceThumbs(m_nLow + nUnits, m_nHigh, true, false);
    else
        PlaceThumbs(m_nLow, m_nHigh + nUnits, false, true);
    update();
}

void SliderBoth::OnThumbRelease(bool)
{
    if (TakeChange())
        emit Notify(m_nCtrlId);
}

void SliderBoth::mouseMoveEvent(QMouseEvent* pEvent)
{
    if (!(pEvent->buttons() & Qt::LeftButton) || !m_pLowThumb || !m_pHighThumb)
        return;
    const int x = int(pEvent->position().x());
    const int nLowRight = m_pLowThumb->geometry().right() + 1;
    const int nHighLeft = m_pHighThumb->x();
    // A range drag can only begin strictly between the thumbs; once begun, the pointer may leave
    // that stretch.
    if (!m_pDragStart && !(x > nLowRight && x < nHighLeft))
        return;
    if (!m_pDragStart)
    {
        m_pDragStart = std::make_unique<QPoint>(pEvent->position().toPoint());
        m_pLowThumb->m_crFace = m_pHighThumb->m_crFace = SliderBothBtn::FacePressed;
        m_pLowThumb->update();
        m_pHighThumb->update();
    }
    const int nUnits = Units(x - m_pDragStart->x(), width());
    SetPos(m_nLow + nUnits, m_nHigh + nUnits);
    // The start stays put while the movement is under one unit, so slow drags add up: at 2 pixels
    // per unit the first pixel gives 0, the second 1.
    if (nUnits != 0)
        m_pDragStart->setX(x);
}

void SliderBoth::mouseReleaseEvent(QMouseEvent* pEvent)
{
    if (pEvent->button() != Qt::LeftButton)
        return;
    if (m_pDragStart)
    {
        m_pDragStart.reset();
        if (m_pLowThumb && m_pHighThumb)
        {
            m_pLowThumb->m_crFace = m_pHighThumb->m_crFace = SliderBothBtn::FaceRest;
            m_pLowThumb->update();
            m_pHighThumb->update();
        }
    }
    // TakeChange is not asked here, so a plain click on the track notifies too and the owner must
    // accept unchanged values.
    emit Notify(m_nCtrlId);
}

void SliderBoth::resizeEvent(QResizeEvent* pEvent)
{
    QWidget::resizeEvent(pEvent);
    if (m_bReady && m_pLowThumb && m_pHighThumb)
        PlaceThumbs(m_nLow, m_nHigh, true, true);
}

void SliderBoth::paintEvent(QPaintEvent*)
{
    // OnReady moves child widgets and repaints, which must not happen inside a paint event, so it
    // waits for the event loop. Several paints may queue several timers; the inner check lets only
    // the first act.
    if (!m_bReady)
        QTimer::singleShot(0, this, [this] {
            if (!m_bReady)
                OnReady();
        });
    QPainter p(this);
    const int w = width();
    p.fillRect(rect(), palette().button());
    p.setPen(Qt::black);
    const Ticks ticks = TickLayout(w);
    for (int i = 0; i <= ticks.nMarks; ++i)
    {
        const int x = kMargin + int(i * ticks.dSpacing);
        p.drawLine(x, 5, x, i % ticks.nMajorEvery == 0 ? 14 : 8);
    }
    // Groove as a sunken rectangle: black top and left, white bottom and right.
    p.setPen(Qt::black);
    p.drawLine(9, 16, w - 9, 16);
    p.drawLine(9, 16, 9, 19);
    p.setPen(Qt::white);
    p.drawLine(9, 19, w - 9, 19);
    p.drawLine(w - 9, 16, w - 9, 19);
    if (m_pLowThumb && m_pHighThumb)
    {
        // Two pixel rows, y 17 and 18, between the groove's lines at 16 and 19.
        const int y = ThumbTop() + 9;
        p.fillRect(QRect(QPoint(m_pLowThumb->geometry().right() + 1, y), QPoint(m_pHighThumb->x() - 1, y + 1)),
                   UiColorFromRef(kRangeColor));
    }
}
