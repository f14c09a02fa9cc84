/*
 * Draws the current colour as the button's icon and lets a click replace it. A click runs
 * ChooseColor, which hands the colour to the dialog service and, if the answer differs, stores it
 * through SetColor, which redraws the swatch, and then emits colorChanged.
 */
#include "ui/ColorButton.h"

#include "ui/DialogService.h"

#include <QPainter>
#include <QPixmap>

#include <algorithm>

CColorButton::CColorButton(QWidget* pParent) : QPushButton(pParent)
{
    connect(this, &QPushButton::clicked, this, [this] { ChooseColor(); });
    UpdateSwatch();
}

void CColorButton::SetColor(UiColorRef cr)
{
    m_cr = cr & 0x00FFFFFFu;
    UpdateSwatch();
}

bool CColorButton::ChooseColor()
{
    QColor colour = UiColorFromRef(m_cr);
    if (!UiPickColour(this, m_sTitle, colour))
        return false;
    const UiColorRef cr = UiRefFromColor(colour);
    // Picking the same colour still returns true but emits nothing; SetColor on its own emits
    // nothing either.
    if (cr != m_cr)
    {
        SetColor(cr);
        emit colorChanged(m_cr);
    }
    return true;
}

void CColorButton::resizeEvent(QResizeEvent* pEvent)
{
    QPushButton::resizeEvent(pEvent);
    UpdateSwatch();
}

void CColorButton::UpdateSwatch()
{
    // The minimum of 8 keeps the pixmap valid when the button is tiny: a width of 10 would give
    // -2.
    const QSize size(std::max(8, width() - 12), std::max(8, height() - 10));
    QPixmap swatch(size);
    swatch.fill(UiColorFromRef(m_cr));
    QPainter painter(&swatch);
    painter.setPen(palette().color(QPalette::Shadow));
    painter.drawRect(0, 0, size.width() - 1, size.height() - 1);
    painter.end();
    setIcon(QIcon(swatch));
    setIconSize(size);
    setToolTip(UiColorFromRef(m_cr).name());
}
