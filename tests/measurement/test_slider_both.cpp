// The range slider: clamping, thumbs that meet, notification rules, the scale, the guards of its
// divisions; and the widget driven with mouse events.

#include "measurement/SliderBoth.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSignalSpy>

TEST(SliderBothRange, PositionClampsAndStopsEachThumbAtTheOther)
{
    struct
    {
        int low, high;
        bool moveLow, moveHigh;
        int expectLow, expectHigh;
    } const cases[] = {
        {-10, 250, true, true, 0, 200},   // clamped to the range
        {150, 100, true, false, 100, 150}, // low dragged past high stops at it
        {50, 20, false, true, 50, 50},     // high dragged below low stops at it
        {120, 120, true, true, 120, 120},  // equal thumbs are allowed
        {300, 100, true, true, 100, 100},  // low above the range meets high
        {30, 40, false, false, 50, 150},   // nothing moves
    };
    for (const auto& c : cases)
    {
        CSliderBothRange r;
        r.m_nLow = 50;
        r.m_nHigh = 150;
        r.Position(c.low, c.high, c.moveLow, c.moveHigh);
        EXPECT_EQ(r.m_nLow, c.expectLow) << c.low << " " << c.high;
        EXPECT_EQ(r.m_nHigh, c.expectHigh) << c.low << " " << c.high;
    }
}

TEST(SliderBothRange, ReleaseReportsOnlyAChange)
{
    CSliderBothRange r;
    EXPECT_FALSE(r.TakeChange());
    r.m_nLow = 10;
    EXPECT_TRUE(r.TakeChange());
    EXPECT_EQ(r.m_nLastLow, 10);
    EXPECT_FALSE(r.TakeChange());
}

TEST(SliderBothRange, ScaleGeometryAndGuards)
{
    CSliderBothRange r;  // 0 .. 200, divisor 10
    const CSliderBothRange::Ticks t = r.TickLayout(228);
    EXPECT_EQ(t.nMarks + 1, 6);
    EXPECT_DOUBLE_EQ(t.dSpacing, 40.0);
    EXPECT_EQ(t.nMajorEvery, 1);
    EXPECT_EQ(r.ValueX(0, 228), 14);
    EXPECT_EQ(r.ValueX(200, 228), 214);
    EXPECT_EQ(r.ValueX(101, 228), 115);  // 14 + trunc(101 x 1.0)
    EXPECT_EQ(r.Units(39, 428), 19);     // 2 pixels a unit, truncated
    EXPECT_EQ(r.Units(-39, 428), -19);

    // The measurement dialog's 0 .. 80 with divisor 1: 20 marks, a major one every 2nd.
    r.m_nMax = 80;
    r.m_nTickDivisor = 1;
    EXPECT_EQ(r.TickLayout(428).nMarks, 20);
    EXPECT_EQ(r.TickLayout(428).nMajorEvery, 2);

    // range / divisor below 4, a zero divisor, max below 10, an empty range, a narrow slider.
    r.m_nMax = 3;
    EXPECT_EQ(r.TickLayout(228).nMarks, 1);
    r.m_nTickDivisor = 0;
    EXPECT_EQ(r.TickLayout(228).nMajorEvery, 1);
    r.m_nMax = r.m_nMin;
    EXPECT_EQ(r.Scale(228), 0.0);
    EXPECT_EQ(r.Units(50, 228), 0);
    r.m_nMax = 200;
    EXPECT_EQ(r.Scale(20), 0.0);
    EXPECT_EQ(r.ValueX(150, 20), 14);
}

namespace
{
void Send(QWidget* w, QEvent::Type type, QPoint pos, Qt::MouseButton button)
{
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(Qt::LeftButton);
    QMouseEvent ev(type, QPointF(pos), w->mapToGlobal(QPointF(pos)), button, held, Qt::NoModifier);
    QApplication::sendEvent(w, &ev);
}
} // namespace

TEST(SliderBoth, ThumbDragsRangeDragsAndTheirNotifications)
{
    QWidget parent;
    parent.resize(500, 100);
    SliderBoth slider;
    ASSERT_EQ(slider.Create(&parent, QRect(10, 10, 228, 60)), 1);
    EXPECT_EQ(slider.height(), 27);
    QSignalSpy spy(&slider, &SliderBoth::Notify);
    slider.SetPos(50, 60);  // not ready yet: ignored
    EXPECT_EQ(slider.m_nLow, 0);
    parent.show();
    QElapsedTimer t;  // ready after the first paint
    t.start();
    while (!slider.m_bReady && t.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_EQ(slider.m_bReady, 1);
    EXPECT_EQ(slider.m_pHighThumb->x(), 214);
    EXPECT_EQ(slider.m_pLowThumb->geometry().right() + 1, 15);

    slider.SetPos(50, 150);
    EXPECT_EQ(slider.m_pLowThumb->x(), 14 + 50 + 1 - 10);
    EXPECT_EQ(slider.m_pHighThumb->y(), 8);

    // Low thumb dragged 300 px right stops at the high value; released: one notification.
    SliderBothBtn* low = slider.m_pLowThumb;
    Send(low, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    EXPECT_EQ(low->m_crFace, SliderBothBtn::FacePressed);
    Send(low, QEvent::MouseMove, {305, 5}, Qt::LeftButton);
    EXPECT_EQ(slider.m_nLow, 150);
    Send(low, QEvent::MouseButtonRelease, {305, 5}, Qt::LeftButton);
    EXPECT_EQ(low->m_crFace, SliderBothBtn::FaceRest);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toInt(), 1290);

    // A release without a change sends nothing.
    Send(low, QEvent::MouseButtonPress, {5, 5}, Qt::LeftButton);
    Send(low, QEvent::MouseButtonRelease, {5, 5}, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);

    // A range drag between the thumbs moves both and always notifies on release.
    slider.SetPos(50, 100);
    Send(&slider, QEvent::MouseButtonPress, {90, 15}, Qt::LeftButton);
    Send(&slider, QEvent::MouseMove, {90, 15}, Qt::LeftButton);
    ASSERT_NE(slider.m_pDragStart, nullptr);
    Send(&slider, QEvent::MouseMove, {110, 15}, Qt::LeftButton);
    EXPECT_EQ(slider.m_nLow, 70);
    EXPECT_EQ(slider.m_nHigh, 120);
    Send(&slider, QEvent::MouseButtonRelease, {110, 15}, Qt::LeftButton);
    EXPECT_EQ(slider.m_pDragStart, nullptr);
    EXPECT_EQ(spy.count(), 2);
}
