/*
 * Adapts the user interface's filter conversion and folder picker to the library's calling
 * convention.
 */
#include "nertools/Dialogs.h"

#include "ui/DialogService.h"
#include "ui/FileFilter.h"

int NVT_MakeFilterPair(const QString& sFilter, int nSize, QString& sOut)
{
    sOut.clear();
    const QString sResult = UiFilterFromWindows(sFilter);
    // nSize includes a terminator: the 18 characters of "TIFF Image (*.tif)" need nSize 19.
    if (sResult.isEmpty() || nSize < 1 || sResult.size() > nSize - 1)
        return 0;
    sOut = sResult;
    return int(sOut.size());
}

QString NVT_PickFolderPath(const QString& sTitle, const QString& sStartFolder, QWidget* pOwner)
{
    return UiPickFolder(pOwner, sTitle, sStartFolder);
}
