#pragma once

// Answers the New command's dialog as an operator would, for tests that press "New".

#include "app/NewProjectDlg.h"
#include "ui/DirTreeCtrl.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>

/// Once the next modal dialog runs: when it is the new-project dialog, selects sFolder in its
/// tree, types sName and presses OK; any other dialog is rejected. Call right before the click.
inline void AnswerNewProjectDialog(const QString& sFolder, const QString& sName)
{
    QTimer::singleShot(0, [sFolder, sName] {
        QWidget* pModal = QApplication::activeModalWidget();
        auto* pDlg = qobject_cast<CNewProjectDlg*>(pModal);
        if (!pDlg)
        {
            if (auto* pOther = qobject_cast<QDialog*>(pModal))
                pOther->reject();
            return;
        }
        pDlg->m_treeFolders->SetSelPath(sFolder);
        pDlg->m_editName->setText(sName);
        pDlg->accept();
    });
}
