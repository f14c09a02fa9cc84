/*
 * Both updates run pending Qt events on the calling thread, so other handlers may execute before
 * either returns.
 */
#include "converter/PlomarProgress.h"

#include <QCoreApplication>

void CPlomarProgress::SetPos(int nPos)
{
    QCoreApplication::processEvents();
    TProgressTimeToComplete::SetPos(nPos);
}

void CPlomarProgress::SetCurrentOperation(const char* pszOperation)
{
    if (pszOperation)
        SetOperationText(QString::fromUtf8(pszOperation));
    QCoreApplication::processEvents();
}
