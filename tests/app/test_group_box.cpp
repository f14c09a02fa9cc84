// The owner-painted group box: caption placement and the etched frame, rendered offscreen.
#include "app/GroupBox.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>

namespace
{
// Marks pixels the box did not paint; it must differ from every colour the box draws with.
const QColor kUntouched(255, 0, 255);
// Red is in the low byte and blue in the high one, so 0x9B5545 is red 0x45, green 0x55, blue 0x9B.
constexpr UiColorRef kShadow = 0x9B5545;
constexpr UiColorRef kHighlight = 0xED795D;

// Draws the widget without showing it. DrawChildren alone leaves out the window background, so the
// fill colour stays visible wherever the box paints nothing.
QImage Render(QWidget& widget, const QColor& background = kUntouched)
{
    QImage image(widget.size(), QImage::Format_RGB32);
    image.fill(background);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The top line runs through the middle of the caption, at half its height. CaptionText is measured
// rather than the title, because an empty title still takes up room.
int TopLine(const CTGroupBox& box)
{
    return box.fontMetrics().size(Qt::TextSingleLine | Qt::TextShowMnemonic, box.CaptionText()).height() / 2;
}
} // namespace

TEST(GroupBoxLayout, CaptionPlacementByAlignment)
{
    const QRect frame(0, 0, 200, 100);
    const QSize caption(40, 14);
    const struct
    {
        Qt::Alignment alignment;
        int nLeft;
    } cases[] = {{Qt::AlignLeft, 10}, {Qt::AlignRight, 150}, {Qt::AlignHCenter, 80}};
    // With a margin of 10, a frame 200 wide and a caption 40 wide: left gives 10, right 200 - 10 -
    // 40 = 150, centre (200 - 40) / 2 = 80. The top line is at 14 / 2 = 7.
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.nLeft);
        const CGroupBoxLayout layout = LayoutGroupBox(frame, caption, c.alignment, false, kShadow, kHighlight);
        EXPECT_EQ(layout.nTopLine, 7);
        EXPECT_EQ(layout.nCaptionLeft, c.nLeft);
        EXPECT_EQ(layout.nCaptionRight, c.nLeft + 40);
    }
}

TEST(GroupBoxPaint, EtchedFrameWithGapForEmptyCaption)
{
    CTGroupBox box;
    box.m_crShadow = kShadow;
    box.m_crHighlight = kHighlight;
    box.resize(200, 100);
    const QImage image = Render(box);
    const int y = TopLine(box);
    const int w = box.width();
    const int h = box.height();
    const QColor shadow = UiColorFromRef(kShadow);
    const QColor highlight = UiColorFromRef(kHighlight);

    // The dark line outside, the light one inside on the top and left.
    EXPECT_EQ(image.pixelColor(0, y), shadow);
    EXPECT_EQ(image.pixelColor(0, h / 2), shadow);
    EXPECT_EQ(image.pixelColor(w / 2, h - 1), shadow);
    EXPECT_EQ(image.pixelColor(w - 1, h / 2), shadow);
    EXPECT_EQ(image.pixelColor(w - 1, h - 1), shadow);
    // The light line runs one pixel inside the dark one, so its first row is y + 1 and its first
    // column 1.
    EXPECT_EQ(image.pixelColor(1, y + 1), highlight);
    EXPECT_EQ(image.pixelColor(1, h / 2), highlight);
    EXPECT_EQ(image.pixelColor(w - 2, y + 1), highlight);
    EXPECT_EQ(image.pixelColor(w / 2, h / 2), kUntouched);
    // The frame starts at the top line, so the strip above it stays unpainted.
    EXPECT_EQ(image.pixelColor(w / 2, y - 1), kUntouched);

    // An empty caption still leaves a gap of two spaces in the top line, 10 pixels in.
    int nGap = 0;
    // The line covers the rest of the row from edge to edge, so the unpainted pixels in it add up
    // to the gap's width.
    for (int x = 0; x < w; ++x)
        nGap += image.pixelColor(x, y) == kUntouched;
    EXPECT_EQ(nGap, box.fontMetrics().horizontalAdvance(QStringLiteral("  ")));
    EXPECT_EQ(image.pixelColor(10, y), shadow);
    EXPECT_EQ(image.pixelColor(11, y), kUntouched);
}

TEST(GroupBoxPaint, FlatFrameIsBlackWithInnerHighlight)
{
    CTGroupBox box(QStringLiteral("View"));
    box.setFlat(true);
    // No shadow colour is set, since the outer line of a flat box is black.
    box.m_crHighlight = kHighlight;
    box.resize(120, 60);
    const QImage image = Render(box);
    const int y = TopLine(box);
    EXPECT_EQ(image.pixelColor(0, 30), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(60, 59), QColor(Qt::black));
    EXPECT_EQ(image.pixelColor(1, 30), UiColorFromRef(kHighlight));
    // In a box of 120 x 60 this is the inner corner at the lower right, so the light line also
    // follows the right and bottom edges.
    EXPECT_EQ(image.pixelColor(118, 58), UiColorFromRef(kHighlight));
    // At x = 5 the top line is still left of the caption gap.
    EXPECT_EQ(image.pixelColor(5, y), QColor(Qt::black));
}

TEST(GroupBoxPaint, CaptionInTextColourUnlessDisabled)
{
    CTGroupBox box(QStringLiteral("Data"));
    box.m_crText = 0xFF0000; // pure blue
    box.resize(200, 100);
    const QSize caption = box.fontMetrics().size(Qt::TextSingleLine, box.CaptionText());
    // Starting at x = 11 skips the vertical frame lines and the piece of top line before the gap,
    // which would otherwise count as ink.
    const QRect captionBox(11, 0, caption.width(), caption.height()); // right of the frame line

    const auto countPixels = [&](const QImage& image, auto predicate)
    {
        int n = 0;
        for (int y = captionBox.top(); y <= captionBox.bottom(); ++y)
            for (int x = captionBox.left(); x <= captionBox.right(); ++x)
                n += predicate(image.pixelColor(x, y));
        return n;
    };
    // Over black, blue text blends to pure blues; the disabled text colour is no blue.
    const auto isBlue = [](const QColor& c) { return c.red() == 0 && c.green() == 0 && c.blue() > 128; };
    const auto isInk = [](const QColor& c) { return c != QColor(Qt::black); };

    // Smoothed text edges mix with the background. Over black they only darken the blue, while the
    // magenta fill would add red and defeat isBlue.
    const QImage enabled = Render(box, Qt::black);
    EXPECT_GT(countPixels(enabled, isBlue), 5);

    box.setEnabled(false);
    const QImage disabled = Render(box, Qt::black);
    // Proves that the disabled caption is still drawn; otherwise finding no blue would mean
    // nothing.
    EXPECT_GT(countPixels(disabled, isInk), 5);
    EXPECT_EQ(countPixels(disabled, isBlue), 0);
}
