/*
 * Runs one conversion behind a small progress window and returns its outcome as the dialog's
 * result. The first show starts a single-shot timer; its slot converts synchronously, feeding the
 * bar, and then closes the dialog.
 */
#include "converter/PlomarDlg.h"

#include <QIcon>
#include <QTimer>
#include <QVBoxLayout>

namespace
{
constexpr int kStartDelayMs = 100;   // the window is on screen before the work starts
}

CPlomarDlg::CPlomarDlg(const QString& sCaption, const QString& sSource, const QString& sTarget,
                       QWidget* pParent)
    : QDialog(pParent, Qt::Tool), m_sSource(sSource), m_sTarget(sTarget)
{
    setWindowTitle(sCaption);
    setWindowIcon(QIcon::fromTheme(QStringLiteral("document-save-as")));
    auto* pLayout = new QVBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    m_pProgress = new CPlomarProgress(this);
    m_pProgress->SetSmooth(true);
    m_pProgress->setRange(0, 100);
    m_pProgress->setValue(0);
    pLayout->addWidget(m_pProgress);
    resize(382, 24);
}

void CPlomarDlg::showEvent(QShowEvent* pEvent)
{
    QDialog::showEvent(pEvent);
    // Show events recur when a window is hidden and shown again; the flag keeps the conversion
    // from starting twice.
    if (!m_bStarted)
    {
        m_bStarted = true;
        QTimer::singleShot(kStartDelayMs, this, &CPlomarDlg::OnTimer);
    }
}

void CPlomarDlg::OnTimer()
{
    CPlomarConversion conversion(m_sSource, m_sTarget, *m_pProgress);
    done(conversion.Convert() == 1 ? QDialog::Accepted : QDialog::Rejected);
}
