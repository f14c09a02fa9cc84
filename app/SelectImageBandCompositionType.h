#pragma once

// "Select images": the choice of one band composition (or multi-band list) among those a
// folder scan found, with the number of images of each.

#include <QDialog>
#include <QString>

#include <map>

class CReportCtrl;

class CSelectImageBandCompositionType : public QDialog
{
    Q_OBJECT

public:
    explicit CSelectImageBandCompositionType(QWidget* pParent = nullptr);

    /// Text -> number of images; set before DoModal (not owned). Without it the dialog ends
    /// with Rejected.
    const std::map<QString, int>* m_pCounts = nullptr;
    /// After Accepted: the first column of the selected row.
    QString m_strChoice;

    /// Fills the list (rows in ascending order of their text) and runs the dialog.
    int DoModal();
    /// Fills the list from m_pCounts; false without it.
    bool Fill();

    CReportCtrl* m_list = nullptr;

    /// The selected row's text becomes the choice; with none selected "Select image type".
    void accept() override;
};
