// The main window's coordinate-system commands.

#include "app/ZelTrovikDlg.h"

#include "app/CoordinateConversionDlg.h"
#include "app/GeoProjectionDlg.h"

#include <ogr_spatialref.h>

void CZelTrovikDlg::OnSetCoordinateSystem()
{
    const QString sBefore = BuildProjectionWkt();
    CGeoProjectionDlg dlg(this, this);
    // A WKT or EPSG import applies at once and Cancel keeps it: the footprints follow the
    // system the project has when the dialog closes.
    if (dlg.exec() == QDialog::Accepted || BuildProjectionWkt() != sBefore)
        UpdateImageFootprints();
}

bool CZelTrovikDlg::ConvertGeographicPoints(double dLatitude, double dLongitude, std::vector<double>& adX,
                                            std::vector<double>& adY, std::vector<char>& abConverted)
{
    CCoordinateConversionDlg dlg(dLatitude, dLongitude, this);
    if (dlg.exec() != QDialog::Accepted || !dlg.GetTransformation())
        return false;
    for (size_t i = 0; i < adX.size() && i < adY.size(); ++i)
    {
        double x = adX[i], y = adY[i];
        if (dlg.GetTransformation()->Transform(1, &x, &y))
        {
            adX[i] = x;
            adY[i] = y;
        }
        else if (i < abConverted.size())
            abConverted[i] = 0;
    }
    return true;
}
