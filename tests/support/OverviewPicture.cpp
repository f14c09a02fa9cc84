/*
 * Opens the source with GDAL and translates it to the JPEG, the returned dataset handle being the
 * sign of success.
 */
#include "support/OverviewPicture.h"

#include <gdal.h>
#include <gdal_utils.h>

bool MakeOverviewPicture(const QString& sImage, const QString& sJpeg)
{
    GDALAllRegister();
    GDALDatasetH hSrc = GDALOpen(sImage.toUtf8().constData(), GA_ReadOnly);
    if (!hSrc)
        return false;
    // Bare -scale maps the source's own minimum..maximum to 0..255, so -ot Byte does not clip
    // larger values.
    const char* args[] = {"-of", "JPEG", "-ot", "Byte", "-scale", "-outsize", "25%", "25%", nullptr};
    GDALTranslateOptions* pOptions = GDALTranslateOptionsNew(const_cast<char**>(args), nullptr);
    GDALDatasetH hDst = GDALTranslate(sJpeg.toUtf8().constData(), hSrc, pOptions, nullptr);
    GDALTranslateOptionsFree(pOptions);
    GDALClose(hSrc);
    if (hDst)
        GDALClose(hDst);
    return hDst != nullptr;
}
