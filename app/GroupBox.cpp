/*
 * Draws a group box whose frame is broken by its caption, in colours held by the widget.
 * LayoutGroupBox does the geometry without painting: it places the caption and returns strokes,
 * each a pen colour with paths of points. paintEvent measures the caption, asks for this layout,
 * paints the paths segment by segment and then puts the text into the gap. The text and flags used
 * for measuring must also be used for drawing, or the gap will not fit.
 */
#include "app/GroupBox.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace
{
constexpr int kCaptionIndent = 10; // caption distance from the frame's left or right edge
// With TextShowMnemonic the "&" of a title is not measured or drawn as a character; the letter
// after it is underlined instead.
constexpr int kCaptionFlags = Qt::TextSingleLine | Qt::TextShowMnemonic;

// Paints one segment from a up to, but not including, b (axis-parallel).
void PaintSegment(QPainter& painter, const QColor& colour, QPoint a, QPoint b)
{
    if (a == b)
        return;
    // The step is one pixel towards b, so the last pixel painted is the one before b in either
    // direction. From (5,0) to (1,0) the step is (-1,0), and x = 5 down to 2 is filled.
    const QPoint step((b.x() > a.x()) - (b.x() < a.x()), (b.y() > a.y()) - (b.y() < a.y()));
    const QPoint last = b - step;
    painter.fillRect(QRect(QPoint(std::min(a.x(), last.x()), std::min(a.y(), last.y())),
                           QPoint(std::max(a.x(), last.x()), std::max(a.y(), last.y()))),
                     colour);
}
} // namespace

CGroupBoxLayout LayoutGroupBox(const QRect& frame, const QSize& caption, Qt::Alignment alignment, bool bFlat,
                               UiColorRef crShadow, UiColorRef crHighlight)
{
    const int nLeft = frame.left();
    // One past the last column, unlike QRect::right(), which is the last column itself. The same
    // holds for nBottom, hence the "- 1" in the outline.
    const int nRight = frame.left() + frame.width();
    const int nBottom = frame.top() + frame.height();
    const int y = frame.top() + caption.height() / 2;

    CGroupBoxLayout layout;
    layout.nTopLine = y;
    // For a frame from 0 with width 200 and a caption 50 wide, right alignment puts the caption
    // from 140 to 190.
    if (alignment & Qt::AlignRight)
        layout.nCaptionLeft = nRight - kCaptionIndent - caption.width();
    else if (alignment & Qt::AlignHCenter)
        layout.nCaptionLeft = (nRight - nLeft - caption.width()) / 2;
    else
        layout.nCaptionLeft = nLeft + kCaptionIndent;
    layout.nCaptionRight = layout.nCaptionLeft + caption.width();
    const int cl = layout.nCaptionLeft;
    const int cr = layout.nCaptionRight;

    // The outer outline, from the caption's left end round to its right end.
    const std::vector<QPoint> outline = {{cl, y},
                                         {nLeft, y},
                                         {nLeft, nBottom - 1},
                                         {nRight - 1, nBottom - 1},
                                         {nRight - 1, y},
                                         {cr, y}};
    // The flat form has a black outline with the highlight one pixel inside it on all four sides;
    // crShadow is not used.
    if (bFlat)
    {
        layout.strokes.push_back({0x000000, {outline}});
        layout.strokes.push_back({crHighlight,
                                  {{{cl, y + 1},
                                    {nLeft + 1, y + 1},
                                    {nLeft + 1, nBottom - 2},
                                    {nRight - 2, nBottom - 2},
                                    {nRight - 2, y + 1},
                                    {cr, y + 1}}}});
        return layout;
    }
    // Etched: the light line runs inside the dark one on the top and left, outside it on the
    // bottom and right.
    layout.strokes.push_back({crShadow, {outline}});
    layout.strokes.push_back({crHighlight,
                              {{{cl, y + 1}, {nLeft + 1, y + 1}, {nLeft + 1, nBottom - 1}},
                               {{nLeft, nBottom}, {nRight, nBottom}, {nRight, y - 1}},
                               {{nRight - 2, y + 1}, {cr, y + 1}}}});
    return layout;
}

CTGroupBox::CTGroupBox(QWidget* pParent)
    : QGroupBox(pParent)
{
}

CTGroupBox::CTGroupBox(const QString& sTitle, QWidget* pParent)
    : QGroupBox(sTitle, pParent)
{
}

CTGroupBox::~CTGroupBox() = default;

QString CTGroupBox::CaptionText() const
{
    // The spaces keep the text clear of the frame line, as they are measured as part of the
    // caption and widen the gap.
    return QLatin1Char(' ') + title() + QLatin1Char(' ');
}

void CTGroupBox::paintEvent(QPaintEvent*)
{
    const QString sCaption = CaptionText();
    const QSize caption = fontMetrics().size(kCaptionFlags, sCaption);
    const CGroupBoxLayout layout =
        LayoutGroupBox(rect(), caption, alignment(), isFlat(), m_crShadow, m_crHighlight);

    QPainter painter(this);
    for (const CGroupBoxStroke& stroke : layout.strokes)
    {
        const QColor colour = UiColorFromRef(stroke.crPen);
        // Each segment leaves out its end point, which the next one paints as its start. Corners
        // are thus painted once, and the last point of a path stays unpainted.
        for (const std::vector<QPoint>& path : stroke.paths)
            for (std::size_t i = 1; i < path.size(); ++i)
                PaintSegment(painter, colour, path[i - 1], path[i]);
    }

    // Both halvings round alike, so the text starts at the frame's top: a height of 15 puts the
    // line at 7, and 7 - 7 = 0.
    const QRect captionRect(layout.nCaptionLeft, layout.nTopLine - caption.height() / 2, caption.width(),
                            caption.height());
    if (!isEnabled())
    {
        // The palette of a disabled widget yields its disabled-text colours.
        style()->drawItemText(&painter, captionRect, Qt::AlignLeft | Qt::AlignTop | kCaptionFlags, palette(),
                              false, sCaption, QPalette::WindowText);
        return;
    }
    painter.setPen(UiColorFromRef(m_crText));
    painter.drawText(captionRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip | kCaptionFlags, sCaption);
}
