/*
 * Finds the geoid grid on disk, reads it whole into memory and interpolates undulations from it.
 * Loading must succeed before a query gives anything but NaN; a filled grid is what marks the
 * object as loaded, and further loads then return at once. Queries only read the members.
 */
#include "ossim/elevation/ossimGeoidEgm96.h"

#include "ossim/base/ossimFilename.h"

#include <cpl_string.h>
#include <gdal_priv.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <limits>

std::string ossimGeoidEgm96::findGridFile()
{
    std::vector<std::string> folders;
    char** paths = OSRGetPROJSearchPaths();
    for (char** p = paths; p && *p; ++p)
        folders.emplace_back(*p);
    // The list belongs to the caller; its strings were copied above, so it can be freed here.
    CSLDestroy(paths);
    for (const char* env : {"PROJ_DATA", "PROJ_LIB"})
        if (const char* v = std::getenv(env))
            folders.emplace_back(v);
    folders.emplace_back("/usr/share/proj");
    // The first folder holding the grid wins, so GDAL's own search paths go before the environment
    // variables and the fixed folder.
    for (const std::string& f : folders)
    {
        const ossimFilename file = ossimFilename(f).dirCat("egm96_15.gtx");
        if (file.isFile())
            return file;
    }
    return std::string();
}

bool ossimGeoidEgm96::load(std::string& error)
{
    if (isLoaded())
        return true;
    const ossimFilename file = findGridFile();
    if (file.empty())
    {
        error = "the EGM96 geoid grid egm96_15.gtx was not found (package proj-data)";
        return false;
    }
    GDALAllRegister();
    GDALDatasetUniquePtr ds(GDALDataset::Open(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    double gt[6];
    // The lookup divides both axes by one step and counts rows southwards, so only an unrotated,
    // north-up grid with square cells is accepted (gt[5] equal to -gt[1]).
    if (!ds || ds->GetRasterCount() < 1 || ds->GetGeoTransform(gt) != CE_None || gt[2] != 0.0 || gt[4] != 0.0 ||
        gt[1] <= 0.0 || std::abs(gt[1] + gt[5]) > 1e-12)
    {
        error = "cannot read the EGM96 geoid grid " + file;
        return false;
    }
    const int w = ds->GetRasterXSize();
    const int h = ds->GetRasterYSize();
    // Read into a local buffer first: a failed read leaves the object unloaded, with its members
    // untouched.
    std::vector<float> grid(static_cast<std::size_t>(w) * h);
    if (ds->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, w, h, grid.data(), w, h, GDT_Float32, 0, 0, nullptr) != CE_None)
    {
        error = "cannot read the EGM96 geoid grid " + file;
        return false;
    }
    m_width = w;
    m_height = h;
    m_step = gt[1];
    // The geotransform gives the outer corner of the first cell; half a step leads to its centre,
    // where the value applies.
    m_originLon = gt[0] + gt[1] / 2.0;
    m_originLat = gt[3] + gt[5] / 2.0;
    m_grid.swap(grid);
    return true;
}

double ossimGeoidEgm96::offsetFromEllipsoid(double lat, double lon) const
{
    if (!isLoaded() || std::isnan(lat) || std::isnan(lon))
        return std::numeric_limits<double>::quiet_NaN();
    // fmod keeps the sign of its first argument, hence the added turn. With a step of 0.25 and
    // 1440 columns, a point 0.1 degrees west of the first centre becomes 359.9, then column
    // 1439.6: x0 is 1439, x1 wraps to 0 and fx is 0.6.
    double cx = std::fmod(lon - m_originLon, 360.0);
    if (cx < 0.0)
        cx += 360.0;
    cx /= m_step;
    const double cy = std::clamp((m_originLat - lat) / m_step, 0.0, m_height - 1.0);
    const int x0 = static_cast<int>(std::floor(cx)) % m_width;
    const int x1 = (x0 + 1) % m_width; // the grid does not repeat its first column
    // Stopping one row early keeps y0 + 1 inside the grid. On the last of 721 rows cy is 720, so
    // y0 is 719 and fy is 1, which gives that row the full weight.
    const int y0 = std::min(static_cast<int>(std::floor(cy)), m_height - 2);
    const double fx = cx - std::floor(cx);
    const double fy = cy - y0;
    const auto at = [this](int x, int y) { return static_cast<double>(m_grid[static_cast<std::size_t>(y) * m_width + x]); };
    return (1 - fx) * (1 - fy) * at(x0, y0) + fx * (1 - fy) * at(x1, y0) + (1 - fx) * fy * at(x0, y0 + 1) +
           fx * fy * at(x1, y0 + 1);
}
