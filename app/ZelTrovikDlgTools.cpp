// The main window's tools that work on image files outside any project.

#include "app/ZelTrovikDlg.h"

#include "project/MergeTil.h"
#include "project/RpcTextExport.h"

void CZelTrovikDlg::OnMergeTil()
{
    MergeTilCommand(this);
}

void CZelTrovikDlg::OnRpcGeomToTxt()
{
    RpcGeomToTxtCommand(this);
}
