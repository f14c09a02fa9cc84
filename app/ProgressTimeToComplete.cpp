/*
 * Turns a position in a range into a bar of blocks or one smooth rectangle, with the operation and
 * the estimated time left written over it. CurrentFraction feeds both LayoutProgressBar, which
 * works out the rectangles, and TextAt, which projects the time left from the time since
 * m_nStartTime. SetPos and paintEvent share m_painted: a paint records what it showed, and SetPos
 * asks for another only when PictureAt gives something different. PictureAt and paintEvent
 * therefore have to build the picture in the same way, or the comparison loses its meaning.
 */
#include "app/ProgressTimeToComplete.h"

#include "project/LogMessage.h"
#include "nertools/nertools.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace
{
constexpr int kBlockCount = 18;      // blocks of a full bar
constexpr double kIdleFraction = 0.02; // at or below, no estimate is shown

const char* PluralSuffix(long long nValue)
{
    return nValue == 1 ? "" : "s";
}
} // namespace

QString FormatTimeLeftText(double dSeconds)
{
    // Both branches use this remainder, since below 60 it is the whole value. For 125.7 it is 5
    // and the minutes are 2, giving "2 minutes, 5 seconds remaining".
    const long long nSeconds = static_cast<long long>(std::trunc(std::fmod(dSeconds, 60.0)));
    if (dSeconds < 60.0)
    {
        if (nSeconds < 1)
            return QStringLiteral("Completing process");
        return QString::asprintf("%lld second%s remaining", nSeconds, PluralSuffix(nSeconds));
    }
    const long long nMinutes = static_cast<long long>(std::trunc(dSeconds / 60.0));
    return QString::asprintf("%lld minute%s, %lld second%s remaining", nMinutes, PluralSuffix(nMinutes),
                             nSeconds, PluralSuffix(nSeconds));
}

double EstimateSecondsLeft(double dFraction, double dElapsedSeconds)
{
    // Elapsed time over the fraction is the projected total: 30 s at 0.25 project 120 s, of which
    // 0.75, or 90 s, are left.
    return dElapsedSeconds / dFraction * (1.0 - dFraction);
}

CProgressBarLayout LayoutProgressBar(const QRect& client, double dFraction, bool bVertical, bool bSmooth)
{
    const double dDone = std::clamp(dFraction, 0.0, 1.0);
    const int nExtent = bVertical ? client.height() : client.width();
    // The far edge is exclusive, as in the controls this bar replaces: blocks grow from there
    // when vertical.
    const int nBottom = client.top() + client.height();

    CProgressBarLayout layout;
    if (bSmooth)
    {
        const int nLength = static_cast<int>(nExtent * dDone);
        layout.filled = bVertical ? QRect(client.left(), nBottom - nLength, client.width(), nLength)
                                  : QRect(client.left(), client.top(), nLength, client.height());
        if (nLength > 0)
            layout.blocks.push_back(layout.filled);
        return layout;
    }

    // 378 pixels give (378 - 18) / 18 = 20 per block. An extent under 36 gives 0, and then no
    // blocks are laid out at all.
    const int nBlock = std::max(0, (nExtent - kBlockCount) / kBlockCount);
    // Adding 0.9 before truncating shows a block soon after its share begins: 0.01 gives 1.08, so
    // 1 block; 0.5 gives 9.9, so 9; 1.0 gives 18.9, so 18 and not more.
    const int nBlocks = static_cast<int>(dDone * kBlockCount + 0.9);
    if (nBlock == 0 || nBlocks == 0)
        return layout;
    for (int i = 0; i < nBlocks; ++i)
    {
        const int nOffset = i * (nBlock + 2);
        layout.blocks.push_back(bVertical ? QRect(client.left(), nBottom - nOffset - nBlock, client.width(), nBlock)
                                          : QRect(client.left() + nOffset, client.top(), nBlock, client.height()));
    }
    // Eighteen 20-pixel blocks end at 17 * 22 + 20 = 394, past an extent of 378, so the reach is
    // cut to the extent while the blocks keep their size.
    const int nReach = std::min(nExtent, (nBlocks - 1) * (nBlock + 2) + nBlock);
    layout.filled = bVertical ? QRect(client.left(), nBottom - nReach, client.width(), nReach)
                              : QRect(client.left(), client.top(), nReach, client.height());
    return layout;
}

TProgressTimeToComplete::TProgressTimeToComplete(QWidget* pParent)
    : QProgressBar(pParent)
{
    setValue(0); // a progress control starts at its lower bound, QProgressBar below it
    m_nStartTime = GetSteadyMilliseconds();
    m_font = font();
    m_font.setPointSize(9);
    m_crBar = UiRefFromColor(palette().color(QPalette::Highlight));
    // The whole widget is painted on every paint, so nothing needs erasing first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(this, &QProgressBar::valueChanged, this, qOverload<>(&QWidget::update));
}

TProgressTimeToComplete::~TProgressTimeToComplete() = default;

void TProgressTimeToComplete::SetOperationText(const QString& sOperation)
{
    m_strOperation = sOperation;
    update();
}

void TProgressTimeToComplete::SetPos(int nPos)
{
    const int nValue = std::clamp(nPos, minimum(), maximum());
    // Repeating a position ends here, so it does not refresh the time text either.
    if (nValue == value())
        return;
    // QProgressBar::setValue repaints at once whenever the value moved since its own paint,
    // which this bar replaces: it would repaint, synchronously, on every position. Updates are
    // held off around it, and a repaint is scheduled only when the picture changes.
    const bool bHold = updatesEnabled();
    // The attribute is set directly because setUpdatesEnabled(true) would itself schedule a
    // repaint. While it is set, the update() connected to valueChanged has no effect either.
    // Updates the caller has already disabled stay disabled.
    if (bHold)
        setAttribute(Qt::WA_UpdatesDisabled, true);
    setValue(nValue);
    if (bHold)
        setAttribute(Qt::WA_UpdatesDisabled, false);
    // The text depends on the clock as well as the position, hence the current time. Until the
    // first paint m_painted holds a block count of -1, which no layout produces, so the pictures
    // differ.
    if (PictureAt(GetSteadyMilliseconds()) != m_painted)
        update();
}

TProgressTimeToComplete::SPicture TProgressTimeToComplete::PictureAt(std::int64_t nNowMs) const
{
    const CProgressBarLayout layout =
        LayoutProgressBar(rect(), CurrentFraction(), orientation() == Qt::Vertical, m_bSmooth);
    return {layout.filled, static_cast<int>(layout.blocks.size()), TextAt(nNowMs)};
}

void TProgressTimeToComplete::ResetTimer()
{
    // Taken before pumping, so that a paint handled by the pump already counts from the new start.
    m_nStartTime = GetSteadyMilliseconds();
    NVT_PumpMessages();
}

QString TProgressTimeToComplete::FormatTimeLeft(double dSeconds) const
{
    if (!m_bShowTimeLeft)
        return QString();
    return FormatTimeLeftText(dSeconds);
}

double TProgressTimeToComplete::CurrentFraction() const
{
    // Widened before subtracting, because the difference of two extreme int bounds would overflow.
    const double dRange = static_cast<double>(maximum()) - minimum();
    if (dRange <= 0.0)
        return 0.0;
    return std::clamp((static_cast<double>(value()) - minimum()) / dRange, 0.0, 1.0);
}

QString TProgressTimeToComplete::TextAt(std::int64_t nNowMs) const
{
    const double dFraction = CurrentFraction();
    // This test also keeps a zero fraction away from the division in EstimateSecondsLeft.
    if (dFraction <= kIdleFraction)
        return m_strIdleText;
    const double dElapsed = static_cast<double>(nNowMs - m_nStartTime) / 1000.0;
    const QString sLeft = FormatTimeLeft(EstimateSecondsLeft(dFraction, dElapsed));
    return m_strOperation.isEmpty() ? sLeft : m_strOperation + QLatin1Char(' ') + sLeft;
}

QString TProgressTimeToComplete::text() const
{
    return TextAt(GetSteadyMilliseconds());
}

void TProgressTimeToComplete::SetSmooth(bool bSmooth)
{
    m_bSmooth = bSmooth;
    update();
}

void TProgressTimeToComplete::paintEvent(QPaintEvent*)
{
    m_dFraction = CurrentFraction();
    const bool bVertical = orientation() == Qt::Vertical;
    const QRect client = rect();
    const CProgressBarLayout layout = LayoutProgressBar(client, m_dFraction, bVertical, m_bSmooth);

    QPainter painter(this);
    // With WA_OpaquePaintEvent Qt erases nothing, so the background has to cover the whole client
    // before the blocks go on.
    painter.fillRect(client, palette().brush(backgroundRole()));
    for (const QRect& block : layout.blocks)
        painter.fillRect(block, UiColorFromRef(m_crBar));

    const QString sText = TextAt(GetSteadyMilliseconds());
    // Recorded before the early return, so that an empty text counts as shown too. It keeps the
    // string that is drawn, not a second reading of the clock.
    m_painted = {layout.filled, static_cast<int>(layout.blocks.size()), sText};
    if (sText.isEmpty())
        return;

    painter.setFont(m_font);
    const QFontMetrics metrics(m_font);
    const int nFlags = Qt::AlignCenter | Qt::TextSingleLine;
    const int nCx = metrics.horizontalAdvance(sText);
    const int nCy = metrics.height();

    // Twice, so that each part of the text contrasts with what lies behind it: the gaps between
    // blocks show the background, and the text over them keeps the window-text colour.
    QRegion filled;
    for (const QRect& block : layout.blocks)
        filled += block.intersected(layout.filled);
    const struct
    {
        QRegion clip;
        QPalette::ColorRole role;
    } passes[] = {{filled, QPalette::HighlightedText}, {QRegion(client).subtracted(filled), QPalette::WindowText}};
    for (const auto& pass : passes)
    {
        painter.save();
        // Set before the translation and rotation below, because the regions are in widget
        // coordinates. The restore at the end of the pass keeps clip and rotation out of the next
        // one.
        painter.setClipRegion(pass.clip);
        painter.setPen(palette().color(pass.role));
        if (bVertical)
        {
            // Reads bottom to top, centred: the text's own width runs up the bar.
            painter.translate((client.width() - nCy) / 2,
                              client.top() + client.height() - (client.height() - nCx) / 2);
            // After this turn x runs up the bar and y to the right. In a 20 by 200 client a text
            // of 100 by 14 starts at (3, 150) and ends at height 50.
            painter.rotate(-90.0);
            painter.drawText(QRect(0, 0, nCx, nCy), nFlags, sText);
        }
        else
        {
            painter.drawText(client, nFlags, sText);
        }
        painter.restore();
    }
}
