// The progress bar: time-left texts, the estimate, the bar's geometry and its painting offscreen.
#include "project/LogMessage.h"
#include "app/ProgressTimeToComplete.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QMetaObject>
#include <QRegularExpression>

#include <ostream>

inline void PrintTo(const QString& s, std::ostream* pOut) { *pOut << '"' << s.toStdString() << '"'; }

namespace
{
// Seconds in a time-left text, or -1 when it has none.
int SecondsIn(const QString& sText)
{
    if (sText.endsWith(QStringLiteral("Completing process")))
        return 0;
    static const QRegularExpression minutes(QStringLiteral(R"((\d+) minutes?, (\d+) seconds? remaining$)"));
    static const QRegularExpression seconds(QStringLiteral(R"((\d+) seconds? remaining$)"));
    if (const auto m = minutes.match(sText); m.hasMatch())
        return m.captured(1).toInt() * 60 + m.captured(2).toInt();
    if (const auto m = seconds.match(sText); m.hasMatch())
        return m.captured(1).toInt();
    return -1;
}

// Distinct colours, so that each pixel tells what painted it.
const QColor kBackground(255, 255, 255);
const QColor kHighlightText(255, 255, 0);
const QColor kWindowText(255, 0, 0);
constexpr UiColorRef kBar = 0x00B158; // RGB 88, 177, 0

void UseTestPalette(QWidget& widget)
{
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, kBackground);
    palette.setColor(QPalette::HighlightedText, kHighlightText);
    palette.setColor(QPalette::WindowText, kWindowText);
    widget.setPalette(palette);
}

QImage Render(QWidget& widget)
{
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}
} // namespace

TEST(ProgressText, TimeLeftForms)
{
    const struct
    {
        double dSeconds;
        const char* pszExpected;
    } cases[] = {
        {0.0, "Completing process"},
        {0.4, "Completing process"},
        {1.0, "1 second remaining"},
        {2.9, "2 seconds remaining"},
        {59.5, "59 seconds remaining"},
        {60.0, "1 minute, 0 seconds remaining"},
        {61.0, "1 minute, 1 second remaining"},
        {125.7, "2 minutes, 5 seconds remaining"},
        {3601.0, "60 minutes, 1 second remaining"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.dSeconds);
        EXPECT_EQ(FormatTimeLeftText(c.dSeconds), QString::fromLatin1(c.pszExpected));
    }
}

TEST(ProgressText, StageAndEstimateAtPositions)
{
    TProgressTimeToComplete bar;
    bar.setRange(0, 200);
    bar.m_nStartTime = 1'000'000;
    const std::int64_t nNow = bar.m_nStartTime + 100'000; // 100 s into the operation

    const struct
    {
        int nPos;
        const char* pszOperation;
        int bShowTimeLeft;
        const char* pszExpected;
    } cases[] = {
        {0, "", 1, ""},                   // idle: no estimate
        {4, "", 1, ""},                   // exactly 2 %
        {5, "", 1, "65 minutes, 0 seconds remaining"}, // 2.5 %: 100 / 0.025 * 0.975
        {100, "", 1, "1 minute, 40 seconds remaining"},
        {100, "(max extimated time)", 1, "(max extimated time) 1 minute, 40 seconds remaining"},
        {200, "(max extimated time)", 1, "(max extimated time) Completing process"},
        {200, "", 0, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nPos);
        bar.setValue(c.nPos);
        bar.SetOperationText(QString::fromLatin1(c.pszOperation));
        bar.m_bShowTimeLeft = c.bShowTimeLeft;
        EXPECT_EQ(bar.TextAt(nNow), QString::fromLatin1(c.pszExpected));
    }

    bar.m_bShowTimeLeft = 1;
    bar.setValue(1);
    bar.m_strIdleText = QStringLiteral("Waiting");
    EXPECT_EQ(bar.TextAt(nNow), QStringLiteral("Waiting"));

    // An empty range has no fraction: the idle text, never a division by zero.
    bar.setRange(0, 0);
    EXPECT_EQ(bar.CurrentFraction(), 0.0);
    EXPECT_EQ(bar.TextAt(nNow), QStringLiteral("Waiting"));
}

// Positions reported through the progress sink outside the range land on the nearest end, as a
// progress control's do, instead of being dropped with the bar left at an older position.
TEST(ProgressSink, PositionsOutsideTheRangeLandOnItsEnds)
{
    TProgressTimeToComplete bar;
    CProgressSink& sink = bar;
    sink.SetRange(0, 10);
    const struct
    {
        int nPos;
        int nExpected;
    } cases[] = {{4, 4}, {15, 10}, {7, 7}, {-3, 0}, {10, 10}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nPos);
        sink.SetPos(c.nPos);
        EXPECT_EQ(bar.value(), c.nExpected);
    }
    sink.SetRange(5, 8);
    sink.SetPos(2);
    EXPECT_EQ(bar.value(), 5);
}

TEST(ProgressText, TimeLeftFallsAsThePositionGrowsOnTheWidget)
{
    TProgressTimeToComplete bar;
    bar.resize(400, 22);
    bar.show();
    bar.setRange(0, 50);
    bar.SetOperationText(QStringLiteral("Matching"));
    bar.m_nStartTime = GetSteadyMilliseconds() - 200'000;

    int nPrevious = -1;
    for (int nPos = 5; nPos <= 50; nPos += 5)
    {
        bar.setValue(nPos);
        const QString sText = bar.text();
        SCOPED_TRACE(sText.toStdString());
        EXPECT_TRUE(sText.startsWith(QStringLiteral("Matching ")));
        const int nSeconds = SecondsIn(sText);
        ASSERT_GE(nSeconds, 0);
        if (nPrevious >= 0)
        {
            EXPECT_LT(nSeconds, nPrevious);
        }
        nPrevious = nSeconds;
    }
    EXPECT_EQ(bar.text(), QStringLiteral("Matching Completing process"));

    // A new operation restarts the estimate from now; the reset lets pending events run.
    bool bRan = false;
    QMetaObject::invokeMethod(&bar, [&bRan] { bRan = true; }, Qt::QueuedConnection);
    bar.setValue(25);
    bar.ResetTimer();
    EXPECT_TRUE(bRan);
    EXPECT_EQ(bar.text(), QStringLiteral("Matching Completing process")); // no time has passed yet
}

// A job reports every item and the events run after each: the bar paints when its picture
// changes (a block more, a new text), not at every position, and ends showing the last one.
TEST(ProgressPaint, PositionsRepaintOnlyWhenThePictureChanges)
{
    class CCountingBar : public TProgressTimeToComplete
    {
    public:
        int m_nPaints = 0;

        // Filled part of the last paint and of the current position.
        QRect PaintedFill() const { return LayoutProgressBar(rect(), m_dFraction, false, false).filled; }
        QRect CurrentFill() const { return LayoutProgressBar(rect(), CurrentFraction(), false, false).filled; }

    protected:
        void paintEvent(QPaintEvent* pEvent) override
        {
            ++m_nPaints;
            TProgressTimeToComplete::paintEvent(pEvent);
        }
    } bar;
    CProgressSink& sink = bar;
    bar.resize(400, 22);
    bar.m_bShowTimeLeft = 0; // no text: only the blocks change
    sink.SetRange(0, 10000);
    bar.show();
    for (int i = 0; i < 3; ++i) // the window's first exposure
        QCoreApplication::processEvents();
    int nBefore = bar.m_nPaints;
    for (int i = 1; i < 10000; ++i)
    {
        sink.SetPos(i);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(bar.value(), 9999);
    EXPECT_LE(bar.m_nPaints - nBefore, 18) << "one paint per block";
    EXPECT_EQ(bar.PaintedFill(), bar.CurrentFill()) << "the bar shows the last position";
    sink.SetPos(0);
    QCoreApplication::processEvents();
    EXPECT_EQ(bar.PaintedFill(), QRect());

    // Within one block, a time left that changes still reaches the screen.
    bar.m_bShowTimeLeft = 1;
    bar.m_nStartTime = GetSteadyMilliseconds() - 100'000;
    sink.SetRange(0, 1000);
    sink.SetPos(500);
    QCoreApplication::processEvents();
    nBefore = bar.m_nPaints;
    for (int i = 501; i <= 520; ++i)
    {
        sink.SetPos(i);
        QCoreApplication::processEvents();
        ASSERT_EQ(bar.PaintedFill(), bar.CurrentFill());
    }
    // 100 s for half the range: each position takes about 0.4 s off the estimate.
    EXPECT_GE(bar.m_nPaints - nBefore, 5);
    EXPECT_LE(bar.m_nPaints - nBefore, 20);
}

TEST(ProgressLayout, SmoothAndBlocks)
{
    const QRect wide(0, 0, 198, 20);
    const QRect tall(0, 0, 20, 198);
    const struct
    {
        const char* pszName;
        QRect client;
        double dFraction;
        bool bVertical;
        bool bSmooth;
        int nBlocks;
        QRect filled;
        QRect lastBlock;
    } cases[] = {
        {"smooth half", wide, 0.5, false, true, 1, QRect(0, 0, 99, 20), QRect(0, 0, 99, 20)},
        {"smooth vertical quarter", tall, 0.25, true, true, 1, QRect(0, 149, 20, 49), QRect(0, 149, 20, 49)},
        {"smooth empty", wide, 0.0, false, true, 0, QRect(0, 0, 0, 20), QRect()},
        // Blocks of (198 - 18) / 18 = 10 pixels, 12 apart; trunc(0.5 * 18 + 0.9) = 9 of them.
        {"blocks half", wide, 0.5, false, false, 9, QRect(0, 0, 106, 20), QRect(96, 0, 10, 20)},
        {"blocks from the bottom", tall, 0.5, true, false, 9, QRect(0, 92, 20, 106), QRect(0, 92, 20, 10)},
        {"first block early", wide, 0.01, false, false, 1, QRect(0, 0, 10, 20), QRect(0, 0, 10, 20)},
        {"no block at zero", wide, 0.0, false, false, 0, QRect(), QRect()},
        {"full: text region stops at the edge", wide, 1.0, false, false, 18, QRect(0, 0, 198, 20),
         QRect(204, 0, 10, 20)},
        {"below the range", wide, -0.5, false, false, 0, QRect(), QRect()},
        {"narrower than the block count", QRect(0, 0, 17, 20), 1.0, false, false, 0, QRect(), QRect()},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.pszName);
        const CProgressBarLayout layout = LayoutProgressBar(c.client, c.dFraction, c.bVertical, c.bSmooth);
        ASSERT_EQ(static_cast<int>(layout.blocks.size()), c.nBlocks);
        EXPECT_EQ(layout.filled, c.filled);
        if (c.nBlocks > 0)
        {
            EXPECT_EQ(layout.blocks.back(), c.lastBlock);
        }
    }
}

TEST(ProgressPaint, HorizontalTextContrastsWithBarAndBackground)
{
    TProgressTimeToComplete bar;
    UseTestPalette(bar);
    bar.resize(300, 24);
    bar.SetSmooth(true);
    bar.m_crBar = kBar;
    bar.setRange(0, 100);
    bar.setValue(50);
    bar.m_nStartTime = GetSteadyMilliseconds() - 100'000;
    bar.SetOperationText(QStringLiteral("Matching"));

    const QImage image = Render(bar);
    const QColor barColour = UiColorFromRef(kBar);
    EXPECT_EQ(image.pixelColor(2, 1), barColour);
    EXPECT_EQ(image.pixelColor(297, 1), kBackground);

    // The centred text crosses the bar's end: highlight-text over the bar, window-text beyond.
    int nOnBar = 0;
    int nOnBackground = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QColor c = image.pixelColor(x, y);
            if (x < 150)
            {
                EXPECT_NE(c, kWindowText) << x << "," << y;
                nOnBar += c != barColour;
            }
            else
            {
                EXPECT_NE(c, kHighlightText) << x << "," << y;
                nOnBackground += c != kBackground;
            }
        }
    EXPECT_GT(nOnBar, 20);
    EXPECT_GT(nOnBackground, 20);
}

TEST(ProgressPaint, VerticalBarFillsFromTheBottomWithTextRunningUp)
{
    TProgressTimeToComplete bar;
    UseTestPalette(bar);
    bar.setOrientation(Qt::Vertical);
    bar.resize(24, 300);
    bar.m_crBar = kBar;
    bar.setRange(0, 100);
    bar.setValue(50);
    bar.m_nStartTime = GetSteadyMilliseconds() - 100'000;

    const QImage image = Render(bar);
    const QColor barColour = UiColorFromRef(kBar);
    // Blocks of (300 - 18) / 18 = 15 pixels: the first at rows 285..299, the second at 268..282.
    EXPECT_EQ(image.pixelColor(1, 299), barColour);
    EXPECT_EQ(image.pixelColor(1, 285), barColour);
    EXPECT_EQ(image.pixelColor(1, 284), kBackground);
    EXPECT_EQ(image.pixelColor(1, 283), kBackground);
    EXPECT_EQ(image.pixelColor(1, 282), barColour);
    EXPECT_EQ(image.pixelColor(1, 2), kBackground);

    // The text is taller than wide and centred across the bar.
    int nTop = image.height(), nBottom = -1, nLeft = image.width(), nRight = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
        {
            const QColor c = image.pixelColor(x, y);
            if (c == barColour || c == kBackground)
                continue;
            nTop = std::min(nTop, y);
            nBottom = std::max(nBottom, y);
            nLeft = std::min(nLeft, x);
            nRight = std::max(nRight, x);
        }
    ASSERT_GE(nBottom, 0);
    EXPECT_GT(nBottom - nTop, 3 * (nRight - nLeft));
    EXPECT_LT(std::abs((nTop + nBottom) - 300), 20);
    EXPECT_LT(std::abs((nLeft + nRight) - 24), 6);
}
