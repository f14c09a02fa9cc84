/*
 * Builds a small frameless notice with one centred label and places it in the middle of the
 * primary screen.
 */
#include "app/InitLibDlg.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

CInitLibDlg::CInitLibDlg(QWidget* pParent)
    : QDialog(pParent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    auto* pFrame = new QGroupBox(this);
    auto* pText = new QLabel(QStringLiteral("Initializing libraries. Please wait..."), pFrame);
    pText->setAlignment(Qt::AlignCenter);
    auto* pFrameLayout = new QVBoxLayout(pFrame);
    pFrameLayout->addWidget(pText);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(pFrame);
    setFixedSize(320, 90);
    // The fixed size must be set before this, since rect() supplies the half size subtracted from
    // the screen's centre.
    if (const QScreen* pScreen = QGuiApplication::primaryScreen())
        move(pScreen->availableGeometry().center() - rect().center());
}
