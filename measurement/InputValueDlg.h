#pragma once

// The one-line prompt of the point managers, the point import and the coordinate-system
// dialogs.

#include <QDialog>
#include <QString>

#include <functional>

class QLineEdit;

class CInputValueDlg : public QDialog
{
    Q_OBJECT

public:
    /// The initial text: sValue, dValue with "%f", or nValue with "%d".
    explicit CInputValueDlg(const QString& sValue, QWidget* pParent = nullptr);
    explicit CInputValueDlg(double dValue, QWidget* pParent = nullptr);
    explicit CInputValueDlg(int nValue, QWidget* pParent = nullptr);

    /// Runs the prompt through the installed runner (exec() by default): the caption becomes
    /// m_strTitle when it is not empty, the edit gets the focus and m_strValue. OK keeps the
    /// edit's text in m_strValue; Cancel puts m_strInitial back.
    int DoModal();

    QString GetValue() const { return m_strValue; }

    QString m_strValue;
    QString m_strInitial;
    QString m_strTitle;

    /// Replaces how every prompt is answered (tests answer without a window): the runner gets
    /// the prompt after its start and returns QDialog::Accepted or Rejected; on Accepted
    /// m_strValue is the answer. An empty runner restores the default (a modal run; where no
    /// operator can answer, rejected at once).
    using CRunner = std::function<int(CInputValueDlg& prompt)>;
    static void SetRunner(CRunner runner);

    /// The edit, for a runner that types into it.
    QLineEdit* Edit() const { return m_pEdit; }

    void accept() override;
    void reject() override;

private:
    void Start();

    QLineEdit* m_pEdit = nullptr;
};

/// The "Set value to all" prompt of a variance column (bXY: "Var XY", else "Var Z"), asked again
/// after "Invalid value!" until the answer is accepted (CPointsImportModel::AcceptVarianceAnswer).
/// True with the accepted answer in sAnswer; false when the operator cancels.
bool AskVarianceForAll(QWidget* pParent, bool bXY, QString& sAnswer);

