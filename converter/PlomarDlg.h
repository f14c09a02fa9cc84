#pragma once

// The converter's only window: a progress bar under the caption. It converts on its first timer
// tick and then closes itself, accepted when the conversion succeeded, rejected otherwise.

#include "converter/PlomarConversion.h"
#include "converter/PlomarProgress.h"

#include <QDialog>
#include <QString>

class CPlomarDlg : public QDialog
{
    Q_OBJECT

public:
    CPlomarDlg(const QString& sCaption, const QString& sSource, const QString& sTarget,
               QWidget* pParent = nullptr);

    CPlomarProgress* Progress() { return m_pProgress; }

protected:
    void showEvent(QShowEvent* pEvent) override;

private:
    void OnTimer();

    QString m_sSource;
    QString m_sTarget;
    CPlomarProgress* m_pProgress = nullptr;
    bool m_bStarted = false;
};
