/*
 * Makes a label act as a link. A left mouse release and the Return, Enter and Space keys lead to
 * Open, which emits clicked, resolves the stored target and passes it to UiOpenUrl; on success
 * SetVisited switches the colour through UpdateLook.
 */
#include "ui/HyperLink.h"

#include "ui/UrlOpener.h"

#include <QKeyEvent>
#include <QMouseEvent>

CHyperLink::CHyperLink(QWidget* pParent) : QLabel(pParent)
{
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
    // keyPressEvent needs the focus, which a plain label does not take by default.
    setFocusPolicy(Qt::TabFocus);
    UpdateLook();
}

CHyperLink::CHyperLink(const QString& sText, const QString& sTarget, QWidget* pParent) : CHyperLink(pParent)
{
    setText(sText);
    SetURL(sTarget);
}

void CHyperLink::SetURL(const QString& sTarget)
{
    m_sTarget = sTarget;
    setToolTip(sTarget);
}

QUrl CHyperLink::GetResolvedUrl() const
{
    return QUrl::fromUserInput(m_sTarget.trimmed());
}

void CHyperLink::SetVisited(bool bVisited)
{
    m_bVisited = bVisited;
    UpdateLook();
}

bool CHyperLink::Open()
{
    // Emitted before the target is resolved, so a directly connected slot can still change it with
    // SetURL.
    emit clicked();
    const bool bOpened = UiOpenUrl(GetResolvedUrl());
    if (bOpened)
        SetVisited(true);
    return bOpened;
}

void CHyperLink::mouseReleaseEvent(QMouseEvent* pEvent)
{
    // Letting go of the button outside the label does not open the link.
    if (pEvent->button() == Qt::LeftButton && rect().contains(pEvent->position().toPoint()))
        Open();
    QLabel::mouseReleaseEvent(pEvent);
}

void CHyperLink::keyPressEvent(QKeyEvent* pEvent)
{
    if (pEvent->key() == Qt::Key_Return || pEvent->key() == Qt::Key_Enter || pEvent->key() == Qt::Key_Space)
        Open();
    else
        QLabel::keyPressEvent(pEvent);
}

void CHyperLink::UpdateLook()
{
    QFont f = font();
    f.setUnderline(true);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::WindowText, m_bVisited ? QColor(0x55, 0x1A, 0x8B) : QColor(0x00, 0x00, 0xEE));
    setPalette(pal);
}
