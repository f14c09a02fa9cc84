#include "ui/ButtonST.h"

#include <QEnterEvent>

CButtonST::CButtonST(QWidget* pParent) : QPushButton(pParent)
{
    // Qt changes isDown() before it emits these signals, so UpdateIcon already sees the new state.
    connect(this, &QPushButton::pressed, this, &CButtonST::UpdateIcon);
    connect(this, &QPushButton::released, this, &CButtonST::UpdateIcon);
}

CButtonST::CButtonST(const QString& sText, QWidget* pParent) : CButtonST(pParent)
{
    setText(sText);
}

void CButtonST::SetIcon(const QIcon& iconIn, const QIcon& iconOut)
{
    m_iconIn = iconIn;
    m_iconOut = iconOut;
    UpdateIcon();
}

void CButtonST::SetIcon(const QString& sIn, const QString& sOut)
{
    SetIcon(sIn.isEmpty() ? QIcon() : QIcon(sIn), sOut.isEmpty() ? QIcon() : QIcon(sOut));
}

void CButtonST::SetColor(EColor eColor, UiColorRef cr)
{
    if (eColor < 0 || eColor >= BTNST_MAX_COLORS)
        return;
    // Clearing the top byte keeps stored values in the 0x00BBGGRR form, so GetColor can differ
    // from the value passed in.
    m_colors[eColor] = cr & 0x00FFFFFFu;
    UpdateStyle();
}

std::optional<UiColorRef> CButtonST::GetColor(EColor eColor) const
{
    if (eColor < 0 || eColor >= BTNST_MAX_COLORS)
        return std::nullopt;
    return m_colors[eColor];
}

void CButtonST::enterEvent(QEnterEvent* pEvent)
{
    m_bMouseOver = true;
    UpdateIcon();
    QPushButton::enterEvent(pEvent);
}

void CButtonST::leaveEvent(QEvent* pEvent)
{
    m_bMouseOver = false;
    UpdateIcon();
    QPushButton::leaveEvent(pEvent);
}

void CButtonST::changeEvent(QEvent* pEvent)
{
    // A disabled button no longer tracks the mouse; it shows its normal icon.
    if (pEvent->type() == QEvent::EnabledChange && !isEnabled())
    {
        m_bMouseOver = false;
        UpdateIcon();
    }
    QPushButton::changeEvent(pEvent);
}

void CButtonST::UpdateIcon()
{
    setIcon((m_bMouseOver || isDown()) ? m_iconIn : m_iconOut);
}

void CButtonST::UpdateStyle()
{
    auto rule = [this](const char* pszSelector, EColor eBk, EColor eFg) {
        QString sRule;
        if (m_colors[eBk])
            sRule += QStringLiteral("background-color: %1;").arg(UiColorFromRef(*m_colors[eBk]).name());
        if (m_colors[eFg])
            sRule += QStringLiteral("color: %1;").arg(UiColorFromRef(*m_colors[eFg]).name());
        return sRule.isEmpty() ? QString() : QStringLiteral("CButtonST%1 { %2 }").arg(pszSelector, sRule);
    };
    // Later rules win: focus over normal, hover over both.
    QString sSheet = rule("", BTNST_COLOR_BK_OUT, BTNST_COLOR_FG_OUT) +
                     rule(":focus", BTNST_COLOR_BK_FOCUS, BTNST_COLOR_FG_FOCUS) +
                     rule(":hover", BTNST_COLOR_BK_IN, BTNST_COLOR_FG_IN);
    if (!sSheet.isEmpty())
    {
        // A style sheet background replaces the style's frame: draw one, and mark toggles
        // that are on (a wider border inside the same size, so that the buttons around do not
        // move) and buttons that cannot be pressed.
        sSheet = QStringLiteral("CButtonST { border: 1px solid palette(mid); padding: 3px 6px; }") + sSheet +
                 QStringLiteral("CButtonST:checked { border: 2px solid palette(highlight); padding: 2px 5px; }"
                                "CButtonST:disabled { color: palette(mid); }");
    }
    setStyleSheet(sSheet);
}
