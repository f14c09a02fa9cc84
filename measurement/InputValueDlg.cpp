/*
 * Asks for one line of text and hands it back through m_strValue. DoModal() fills the edit, then
 * gets the answer from the installed runner, from a modal run, or, with neither possible, treats
 * it as a cancel. Text passes from the edit to m_strValue in accept(), so a runner that types into
 * the edit must call accept(), while one that sets m_strValue itself need not.
 */
#include "measurement/InputValueDlg.h"

#include "measurement/PointsImportModel.h"
#include "ui/AppInit.h"
#include "ui/MessageBox.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace
{
// A function-local static is built on first use, so a runner can be installed even during static
// initialisation.
CInputValueDlg::CRunner& Runner()
{
    static CInputValueDlg::CRunner runner;
    return runner;
}
} // namespace

CInputValueDlg::CInputValueDlg(const QString& sValue, QWidget* pParent)
    : QDialog(pParent), m_strValue(sValue), m_strInitial(sValue)
{
    auto* pLayout = new QVBoxLayout(this);
    m_pEdit = new QLineEdit(this);
    pLayout->addWidget(m_pEdit);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pLayout->addWidget(pButtons);
    connect(pButtons, &QDialogButtonBox::accepted, this, &CInputValueDlg::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &CInputValueDlg::reject);
    resize(320, sizeHint().height());
}

CInputValueDlg::CInputValueDlg(double dValue, QWidget* pParent)
    : CInputValueDlg(QString::asprintf("%f", dValue), pParent)
{
}

CInputValueDlg::CInputValueDlg(int nValue, QWidget* pParent)
    : CInputValueDlg(QString::asprintf("%d", nValue), pParent)
{
}

void CInputValueDlg::SetRunner(CRunner runner)
{
    Runner() = std::move(runner);
}

void CInputValueDlg::Start()
{
    if (!m_strTitle.isEmpty())
        setWindowTitle(m_strTitle);
    m_pEdit->setText(m_strValue);
    m_pEdit->selectAll();
    m_pEdit->setFocus();
}

int CInputValueDlg::DoModal()
{
    Start();
    int nResult = QDialog::Rejected;
    if (Runner())
        nResult = Runner()(*this);
    else if (!UiIsHeadless())
        nResult = exec();
    // Covers the ways to a rejection that bypass reject(): a runner that just returns Rejected,
    // and a headless run, where nResult keeps its starting value.
    if (nResult != QDialog::Accepted)
        m_strValue = m_strInitial;
    return nResult;
}

void CInputValueDlg::accept()
{
    m_strValue = m_pEdit->text();
    QDialog::accept();
}

void CInputValueDlg::reject()
{
    m_strValue = m_strInitial;
    QDialog::reject();
}

bool AskVarianceForAll(QWidget* pParent, bool bXY, QString& sAnswer)
{
    const QString sTitle = bXY ? QStringLiteral("Type new Var XY (\"-\" for undef value)")
                               : QStringLiteral("Type new Var Z (\"-\" for undef value)");
    for (;;)
    {
        // Each round builds a new prompt, so after a refused answer the edit shows "-" again.
        // sAnswer is overwritten before the check and may hold refused text when the operator then
        // cancels; use it only on true.
        CInputValueDlg prompt(QStringLiteral("-"), pParent);
        prompt.m_strTitle = sTitle;
        if (prompt.DoModal() != QDialog::Accepted)
            return false;
        sAnswer = prompt.GetValue();
        if (CPointsImportModel::AcceptVarianceAnswer(sAnswer))
            return true;
        UiMessageBox(pParent, QStringLiteral("Invalid value!"), EMsgButtons::Ok, EMsgIcon::Information);
    }
}
