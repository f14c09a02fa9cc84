#pragma once

#include "ui/ColorRef.h"

#include <QIcon>
#include <QPushButton>

#include <array>
#include <optional>

/// Push button with an icon pair: the "in" icon while the mouse is over the button or the
/// button is held down, the "out" icon otherwise; and its own background and text colours for
/// the normal, hover and focus states. Made checkable, it is a push-like check box (toggle).
class CButtonST : public QPushButton
{
    Q_OBJECT

public:
    /// Colour slots, as the button kit numbers them.
    enum EColor
    {
        BTNST_COLOR_BK_IN = 0,   ///< background while the mouse is over the button
        BTNST_COLOR_FG_IN,       ///< text while the mouse is over the button
        BTNST_COLOR_BK_OUT,      ///< background otherwise
        BTNST_COLOR_FG_OUT,      ///< text otherwise
        BTNST_COLOR_BK_FOCUS,    ///< background while focused (and the mouse is elsewhere)
        BTNST_COLOR_FG_FOCUS,    ///< text while focused
        BTNST_MAX_COLORS
    };

    explicit CButtonST(QWidget* pParent = nullptr);
    explicit CButtonST(const QString& sText, QWidget* pParent = nullptr);

    /// The hover ("in") and normal ("out") icons.
    void SetIcon(const QIcon& iconIn, const QIcon& iconOut);
    /// One icon for both states.
    void SetIcon(const QIcon& icon) { SetIcon(icon, icon); }
    /// Files or Qt resources ("://icons/new_in.png"); an empty path gives no icon.
    void SetIcon(const QString& sIn, const QString& sOut);

    void SetColor(EColor eColor, UiColorRef cr);
    /// The colour of a slot, empty when it was not set (the style's colour is used).
    std::optional<UiColorRef> GetColor(EColor eColor) const;

    bool IsMouseOver() const { return m_bMouseOver; }
    /// The icon shown now.
    QIcon CurrentIcon() const { return icon(); }
    QIcon IconIn() const { return m_iconIn; }
    QIcon IconOut() const { return m_iconOut; }

protected:
    void enterEvent(QEnterEvent* pEvent) override;
    void leaveEvent(QEvent* pEvent) override;
    void changeEvent(QEvent* pEvent) override;

private:
    void UpdateIcon();
    void UpdateStyle();

    QIcon m_iconIn, m_iconOut;
    std::array<std::optional<UiColorRef>, BTNST_MAX_COLORS> m_colors;
    bool m_bMouseOver = false;
};
