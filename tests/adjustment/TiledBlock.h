#pragma once

// A block of the extent of full scenes for the tie-point search: every crop of the triplet
// repeated n x n times in a tiled GeoTIFF (UInt16, 256 x 256 tiles), whose RPC model is the
// crop's linearised at the crop's centre (an affine model over the whole tiling), over a flat
// DEM, in a project as CTripletProject builds one. Around the crop's own place in the tiling
// the images agree as the crops do; elsewhere the repeated content does not follow the models,
// so the block measures the work of reading and matching, not the accuracy.

#include "SearchFixture.h"
#include "Utm31Transformation.h"
#include "support/TestData.h"

#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

/// Bytes this process has read through system calls so far (from the page cache too): what the
/// search reads, deterministic where timings are not.
inline double ProcessBytesRead()
{
    std::ifstream in("/proc/self/io");
    std::string key;
    double value = 0.0;
    while (in >> key >> value)
        if (key == "rchar:")
            return value;
    return 0.0;
}

class CTiledBlock
{
public:
    /// Image side of the tiling's blocks (pixels).
    static constexpr int TileSide = 256;

    /// nTimes x nTimes copies of each crop, a search grid of dSpacing metres; the files in a
    /// temporary folder below sParent (the system's temporary folder when empty), removed with
    /// the block.
    CTiledBlock(int nTimes, double dSpacing, const QString& sParent = QString())
        : m_dir(sParent.isEmpty() ? QDir::tempPath() + "/zt-tiled-XXXXXX" : sParent + "/zt-tiled-XXXXXX")
    {
        GDALAllRegister();
        if (!m_dir.isValid())
            return;
        QStringList images;
        double lon = 0.0, lat = 0.0, h = 0.0;
        for (int i = 1; i <= 3; ++i)
        {
            const QString sPath = QDir(m_dir.path()).filePath(QString("scene_0%1.tif").arg(i));
            if (!WriteTiling(TestDataPathStd(QString("pleiades-triplet/img_0%1.tif").arg(i)),
                             sPath.toStdString(), nTimes, lon, lat, h))
                return;
            images << sPath;
        }
        const QString sDem = QDir(m_dir.path()).filePath("flat_dem.tif");
        if (!WriteFlatDem(sDem.toStdString(), lon, lat, h, nTimes))
            return;
        m_pProject = std::make_unique<CTripletProject>(dSpacing, sDem, images);
        if (!m_pProject->ok())
            m_pProject.reset();
    }

    bool ok() const { return m_pProject != nullptr; }
    CTripletProject& Project() { return *m_pProject; }
    /// Bytes of the samples of the three images.
    double BlockBytes() const { return m_dBlockBytes; }

private:
    /// Writes the tiling of sCrop and returns its centre on the ground (lon, lat, h) when it is
    /// the first image (every image's model is linearised at the first one's centre).
    bool WriteTiling(const std::string& sCrop, const std::string& sPath, int n, double& lon0, double& lat0,
                     double& h0)
    {
        GDALDatasetUniquePtr crop(GDALDataset::Open(sCrop.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        GDALRPCInfoV2 rpc{};
        if (!crop || !GDALExtractRPCInfoV2(crop->GetMetadata("RPC"), &rpc))
            return false;
        const int W = crop->GetRasterXSize(), H = crop->GetRasterYSize();
        std::vector<GUInt16> pixels(static_cast<size_t>(W) * H);
        if (crop->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, W, H, pixels.data(), W, H, GDT_UInt16, 0, 0, nullptr) !=
            CE_None)
            return false;
        void* pTransformer = GDALCreateRPCTransformerV2(&rpc, FALSE, 0.0, nullptr);
        if (!pTransformer)
            return false;
        const auto toImage = [&](double lon, double lat, double h, double& x, double& y) {
            double z = h;
            int ok = 0;
            x = lon;
            y = lat;
            GDALRPCTransform(pTransformer, TRUE, 1, &x, &y, &z, &ok);
            return ok != 0;
        };
        bool bOk = true;
        if (lon0 == 0.0 && lat0 == 0.0)
        {
            h0 = rpc.dfHEIGHT_OFF;
            double x = W / 2.0, y = H / 2.0, z = h0;
            int ok = 0;
            GDALRPCTransform(pTransformer, FALSE, 1, &x, &y, &z, &ok);
            lon0 = x;
            lat0 = y;
            bOk = ok != 0;
        }
        // The Jacobian of the crop's pixel position at the centre, by central differences.
        const double dStep[3] = {1e-4, 1e-4, 10.0};
        double J[2][3] = {};
        double c[2] = {};
        bOk = bOk && toImage(lon0, lat0, h0, c[0], c[1]);
        for (int k = 0; k < 3 && bOk; ++k)
        {
            double p[3] = {lon0, lat0, h0}, m[3] = {lon0, lat0, h0};
            p[k] += dStep[k];
            m[k] -= dStep[k];
            double xp = 0.0, yp = 0.0, xm = 0.0, ym = 0.0;
            bOk = toImage(p[0], p[1], p[2], xp, yp) && toImage(m[0], m[1], m[2], xm, ym);
            J[0][k] = (xp - xm) / (2.0 * dStep[k]);
            J[1][k] = (yp - ym) / (2.0 * dStep[k]);
        }
        GDALDestroyRPCTransformer(pTransformer);
        if (!bOk)
            return false;

        // The crop's centre where the copy of row n/2, column n/2 has it.
        const double ox = W * (n / 2), oy = H * (n / 2);
        GDALRPCInfoV2 affine{};
        affine.dfLONG_OFF = lon0;
        affine.dfLAT_OFF = lat0;
        affine.dfHEIGHT_OFF = h0;
        affine.dfLONG_SCALE = rpc.dfLONG_SCALE * n;
        affine.dfLAT_SCALE = rpc.dfLAT_SCALE * n;
        affine.dfHEIGHT_SCALE = rpc.dfHEIGHT_SCALE;
        affine.dfSAMP_OFF = ox + c[0] - 0.5; // GDAL's pixels have their corner at 0
        affine.dfLINE_OFF = oy + c[1] - 0.5;
        affine.dfSAMP_SCALE = W * n / 2.0;
        affine.dfLINE_SCALE = H * n / 2.0;
        const double scales[3] = {affine.dfLONG_SCALE, affine.dfLAT_SCALE, affine.dfHEIGHT_SCALE};
        affine.adfSAMP_DEN_COEFF[0] = affine.adfLINE_DEN_COEFF[0] = 1.0;
        for (int k = 0; k < 3; ++k)
        {
            affine.adfSAMP_NUM_COEFF[k + 1] = J[0][k] * scales[k] / affine.dfSAMP_SCALE;
            affine.adfLINE_NUM_COEFF[k + 1] = J[1][k] * scales[k] / affine.dfLINE_SCALE;
        }
        affine.dfMIN_LONG = lon0 - affine.dfLONG_SCALE;
        affine.dfMAX_LONG = lon0 + affine.dfLONG_SCALE;
        affine.dfMIN_LAT = lat0 - affine.dfLAT_SCALE;
        affine.dfMAX_LAT = lat0 + affine.dfLAT_SCALE;

        GDALDriver* pDriver = GetGDALDriverManager()->GetDriverByName("GTiff");
        const std::string sTile = std::to_string(TileSide);
        const std::string sBlockX = "BLOCKXSIZE=" + sTile, sBlockY = "BLOCKYSIZE=" + sTile;
        const char* options[] = {"TILED=YES", sBlockX.c_str(), sBlockY.c_str(), nullptr};
        GDALDatasetUniquePtr out(
            pDriver ? pDriver->Create(sPath.c_str(), W * n, H * n, 1, GDT_UInt16, const_cast<char**>(options))
                    : nullptr);
        if (!out)
            return false;
        char** md = RPCInfoV2ToMD(&affine);
        out->SetMetadata(md, "RPC");
        CSLDestroy(md);
        // One row of copies at a time.
        std::vector<GUInt16> row(static_cast<size_t>(W) * n * H);
        for (int y = 0; y < H; ++y)
            for (int k = 0; k < n; ++k)
                std::copy(pixels.begin() + static_cast<size_t>(y) * W, pixels.begin() + static_cast<size_t>(y + 1) * W,
                          row.begin() + (static_cast<size_t>(y) * n + k) * W);
        for (int j = 0; j < n; ++j)
            if (out->GetRasterBand(1)->RasterIO(GF_Write, 0, j * H, W * n, H, row.data(), W * n, H, GDT_UInt16, 0, 0,
                                                nullptr) != CE_None)
                return false;
        m_dBlockBytes += 2.0 * W * n * H * n;
        CPLErrorReset();
        out.reset(); // writes the file's last blocks and directory
        return CPLGetLastErrorType() < CE_Failure;
    }

    /// A DEM of one height over the tiling (UTM 31 N, 200 m cells): h minus the area's EGM96
    /// undulation, as the project reads DEMs above mean sea level.
    bool WriteFlatDem(const std::string& sPath, double lon, double lat, double h, int n)
    {
        const std::unique_ptr<OGRCoordinateTransformation> ct = MakeUtm31Transformation();
        double x = lon, y = lat;
        if (!ct || !ct->Transform(1, &x, &y))
            return false;
        constexpr double kCell = 200.0;
        const int nCells = static_cast<int>(n * 1024 * 0.5 * 3.0 / kCell) + 4;
        GDALDriver* pDriver = GetGDALDriverManager()->GetDriverByName("GTiff");
        GDALDatasetUniquePtr out(pDriver ? pDriver->Create(sPath.c_str(), nCells, nCells, 1, GDT_Float32, nullptr)
                                         : nullptr);
        if (!out)
            return false;
        double gt[6] = {x - nCells * kCell / 2, kCell, 0.0, y + nCells * kCell / 2, 0.0, -kCell};
        out->SetGeoTransform(gt);
        char* pszWkt = nullptr;
        ct->GetTargetCS()->exportToWkt(&pszWkt);
        out->SetProjection(pszWkt);
        CPLFree(pszWkt);
        std::vector<float> cells(static_cast<size_t>(nCells) * nCells, static_cast<float>(h - 49.32));
        if (out->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, nCells, nCells, cells.data(), nCells, nCells, GDT_Float32,
                                            0, 0, nullptr) != CE_None)
            return false;
        CPLErrorReset();
        out.reset(); // writes the file's last blocks and directory
        return CPLGetLastErrorType() < CE_Failure;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<CTripletProject> m_pProject;
    double m_dBlockBytes = 0.0;
};
