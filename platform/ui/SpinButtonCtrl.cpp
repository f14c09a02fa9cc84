/*
 * Stacks two arrow buttons in a gapless column and turns their clicks into DeltaPos steps; it
 * neither stores nor limits a position.
 */
#include "ui/SpinButtonCtrl.h"

#include <QToolButton>
#include <QVBoxLayout>

CSpinButtonCtrl::CSpinButtonCtrl(QWidget* pParent)
    : QWidget(pParent), m_pUp(new QToolButton(this)), m_pDown(new QToolButton(this))
{
    m_pUp->setArrowType(Qt::UpArrow);
    m_pDown->setArrowType(Qt::DownArrow);
    for (QToolButton* p : {m_pUp, m_pDown})
    {
        // Holding an arrow down repeats clicked, so one long press emits a run of DeltaPos steps.
        p->setAutoRepeat(true);
        p->setFocusPolicy(Qt::NoFocus);
        p->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    }
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(0);
    pLayout->addWidget(m_pUp);
    pLayout->addWidget(m_pDown);
    connect(m_pUp, &QToolButton::clicked, this, [this] { emit DeltaPos(-1); });
    connect(m_pDown, &QToolButton::clicked, this, [this] { emit DeltaPos(1); });
}
