/*
 * Measures RPC sensor models against matches found in the images themselves, with GDAL, PROJ and
 * OpenCV doing the reading, transforming and detecting. A model comes from image metadata or a
 * keyword list, and CPlainDem::Intersect alternates its image-to-ground solution with DEM height
 * lookups until both agree on a point. AcrossTrackError and ModelDrift build on that intersection
 * and project the ground point through a second model. Offsets, scales and coefficient sets share
 * one fixed index order between the loaders and ToImage. The transforms are cached per thread,
 * while image features are cached once for the process behind a mutex.
 */
#include "support/IndependentMatches.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <numeric>
#include <tuple>
#include <sstream>

namespace
{
// Stands for "no value" in Undulation and ModelDrift; it compares unequal to itself, so test for
// it with std::isnan.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Fills the 20 cubic monomials of the normalised longitude x, latitude y and height z. Position is
// meaning here: t[i] is multiplied by coefficient i of each set, so swapping two lines changes
// every projection without any error. For x = 1, y = z = 0 just t[0], t[1], t[7] and t[11] are 1.
void Terms(double x, double y, double z, double t[20])
{
    t[0] = 1.0;
    t[1] = x;
    t[2] = y;
    t[3] = z;
    t[4] = x * y;
    t[5] = x * z;
    t[6] = y * z;
    t[7] = x * x;
    t[8] = y * y;
    t[9] = z * z;
    t[10] = x * y * z;
    t[11] = x * x * x;
    t[12] = x * y * y;
    t[13] = x * z * z;
    t[14] = x * x * y;
    t[15] = y * y * y;
    t[16] = y * z * z;
    t[17] = x * x * z;
    t[18] = y * y * z;
    t[19] = z * z * z;
}

double Dot(const double a[20], const double t[20])
{
    double s = 0.0;
    for (int i = 0; i < 20; ++i)
        s += a[i] * t[i];
    return s;
}

// Lets unique_ptr close a dataset on every return path; unique_ptr does not call it for a null
// pointer, so a failed open needs no special case.
struct SGdalClose
{
    void operator()(GDALDataset* p) const { GDALClose(p); }
};
using GdalDataset = std::unique_ptr<GDALDataset, SGdalClose>;

GdalDataset OpenRaster(const std::string& sPath)
{
    GDALAllRegister();
    return GdalDataset(GDALDataset::Open(sPath.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
}

/// A transform from WGS 84 longitude/latitude (traditional axis order) to a reference system.
std::unique_ptr<OGRCoordinateTransformation> FromWgs84(const OGRSpatialReference& target)
{
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    // Without this, GDAL 3 follows the authority's axis order for EPSG:4326 and would take
    // latitude first, while callers here pass longitude first.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // A copy, because setting the axis strategy changes the object and the caller's reference is
    // const.
    OGRSpatialReference to(target);
    to.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return std::unique_ptr<OGRCoordinateTransformation>(OGRCreateCoordinateTransformation(&wgs84, &to));
}

/// Thread-local transforms: OGR transforms keep state and are not to be shared between threads.
OGRCoordinateTransformation* DemTransform(const std::string& sWkt)
{
    // Keyed by the WKT text, so DEMs with the same reference system share a transform within a
    // thread. A failed creation leaves a null entry, which is tried again on the next call and
    // returned as null.
    thread_local std::map<std::string, std::unique_ptr<OGRCoordinateTransformation>> cache;
    auto& p = cache[sWkt];
    if (!p)
    {
        OGRSpatialReference srs;
        srs.importFromWkt(sWkt.c_str());
        p = FromWgs84(srs);
    }
    return p.get();
}

/// EGM96 undulation: the ellipsoidal height of a point at mean sea level, through PROJ's grid.
double Undulation(double dLon, double dLat)
{
    thread_local std::unique_ptr<OGRCoordinateTransformation> ct;
    if (!ct)
    {
        OGRSpatialReference msl, ell;
        msl.SetFromUserInput("EPSG:4326+5773");
        ell.importFromEPSG(4979);
        msl.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        ell.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
        ct.reset(OGRCreateCoordinateTransformation(&msl, &ell));
    }
    // The height goes in as 0 above mean sea level and comes back above the ellipsoid, so the
    // returned z is the undulation itself. A missing or failing transform gives NaN.
    double x = dLon, y = dLat, z = 0.0;
    return ct && ct->Transform(1, &x, &y, &z) ? z : kNan;
}

/// An 8-bit picture of the first band, stretched between the 0.5 and 99.5 percentiles.
cv::Mat ReadStretched(const std::string& sPath)
{
    GdalDataset ds = OpenRaster(sPath);
    if (!ds || ds->GetRasterCount() < 1)
        return {};
    const int w = ds->GetRasterXSize(), h = ds->GetRasterYSize();
    cv::Mat values(h, w, CV_32F);
    if (ds->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, w, h, values.data, w, h, GDT_Float32, 0, 0) != CE_None)
        return {};
    std::vector<float> sorted(values.begin<float>(), values.end<float>());
    std::sort(sorted.begin(), sorted.end());
    // One two-hundredth of the pixels is skipped at each end: of 1000 sorted values, indices 5 and
    // 994 are taken. This keeps a few extreme pixels from flattening the contrast.
    const double lo = sorted[sorted.size() / 200], hi = sorted[sorted.size() - 1 - sorted.size() / 200];
    cv::Mat picture;
    // Maps lo to 0 and hi to 255, and convertTo saturates what lies outside. With lo = 100 and hi
    // = 610 the factor is 0.5, so 300 becomes 0.5 * 300 - 50 = 100. The lower bound of 1 on the
    // range avoids a division by zero on a uniform image.
    values.convertTo(picture, CV_8U, 255.0 / std::max(hi - lo, 1.0), -lo * 255.0 / std::max(hi - lo, 1.0));
    return picture;
}
} // namespace

std::optional<CPlainRpc> CPlainRpc::FromImage(const std::string& sPath, std::string& sError)
{
    GdalDataset ds = OpenRaster(sPath);
    if (!ds)
    {
        sError = "cannot open " + sPath;
        return std::nullopt;
    }
    GDALRPCInfoV2 info;
    if (!GDALExtractRPCInfoV2(ds->GetMetadata("RPC"), &info))
    {
        sError = sPath + " has no RPC metadata";
        return std::nullopt;
    }
    CPlainRpc m;
    // The index order sample, line, longitude, latitude, height is the one ToImage and ToGround
    // rely on; offsets and scales must both keep it.
    const double off[5] = {info.dfSAMP_OFF, info.dfLINE_OFF, info.dfLONG_OFF, info.dfLAT_OFF,
                           info.dfHEIGHT_OFF};
    const double scale[5] = {info.dfSAMP_SCALE, info.dfLINE_SCALE, info.dfLONG_SCALE, info.dfLAT_SCALE,
                             info.dfHEIGHT_SCALE};
    std::copy(off, off + 5, m.m_off);
    std::copy(scale, scale + 5, m.m_scale);
    // The sets go in as line numerator, line denominator, sample numerator, sample denominator;
    // ToImage divides set 0 by set 1 and set 2 by set 3.
    std::copy(info.adfLINE_NUM_COEFF, info.adfLINE_NUM_COEFF + 20, m.m_coef[0]);
    std::copy(info.adfLINE_DEN_COEFF, info.adfLINE_DEN_COEFF + 20, m.m_coef[1]);
    std::copy(info.adfSAMP_NUM_COEFF, info.adfSAMP_NUM_COEFF + 20, m.m_coef[2]);
    std::copy(info.adfSAMP_DEN_COEFF, info.adfSAMP_DEN_COEFF + 20, m.m_coef[3]);
    m.m_nWidth = ds->GetRasterXSize();
    m.m_nHeight = ds->GetRasterYSize();
    // A supplied model serves its whole scene: Newton from its ground offsets finds the centre.
    m.m_startLon = m.m_off[2];
    m.m_startLat = m.m_off[3];
    double lon = 0.0, lat = 0.0;
    if (!m.ToGround(0.5 * m.m_nWidth, 0.5 * m.m_nHeight, m.m_off[4], lon, lat))
    {
        sError = sPath + ": the RPC model does not see the image's centre";
        return std::nullopt;
    }
    // From here on ToGround starts at the centre just found instead of the model's offsets, which
    // brings later searches closer to their solution.
    m.m_startLon = lon;
    m.m_startLat = lat;
    return m;
}

// Collects all "key: value" lines first and then picks the needed keys, so their order in the file
// is free and a repeated key keeps its last value. Any absent or unreadable number ends the load
// with sError naming the key.
std::optional<CPlainRpc> CPlainRpc::FromGeom(const std::string& sPath, const CPlainRpc& refines,
                                             std::string& sError)
{
    std::ifstream in(sPath);
    if (!in)
    {
        sError = "cannot open " + sPath;
        return std::nullopt;
    }
    std::map<std::string, std::string> kwl;
    std::string line;
    while (std::getline(in, line))
    {
        const size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string value = line.substr(colon + 1);
        const size_t first = value.find_first_not_of(" \t");
        // The carriage return is trimmed as well, so files with CR LF line ends give the same
        // values.
        const size_t last = value.find_last_not_of(" \t\r");
        kwl[line.substr(0, colon)] = first == std::string::npos ? "" : value.substr(first, last - first + 1);
    }
    auto number = [&](const std::string& key, double& d) {
        const auto it = kwl.find(key);
        if (it == kwl.end())
        {
            sError = sPath + ": no " + key;
            return false;
        }
        std::istringstream s(it->second);
        if (!(s >> d) || !std::isfinite(d))
        {
            sError = sPath + ": " + key + " is not a number: " + it->second;
            return false;
        }
        return true;
    };
    // The lookup yields an empty string for an absent key, so a file without the entry is refused
    // too.
    if (kwl["polynomial_format"] != "B")
    {
        sError = sPath + ": polynomial_format is not B";
        return std::nullopt;
    }
    CPlainRpc m;
    const char* offsets[5] = {"samp_off", "line_off", "long_off", "lat_off", "height_off"};
    const char* scales[5] = {"samp_scale", "line_scale", "long_scale", "lat_scale", "height_scale"};
    for (int k = 0; k < 5; ++k)
        if (!number(offsets[k], m.m_off[k]) || !number(scales[k], m.m_scale[k]))
            return std::nullopt;
    const char* sets[4] = {"line_num_coeff_", "line_den_coeff_", "samp_num_coeff_", "samp_den_coeff_"};
    for (int s = 0; s < 4; ++s)
        for (int i = 0; i < 20; ++i)
        {
            char key[32];
            // Two digits with a leading zero: the keys run from line_num_coeff_00 to
            // line_num_coeff_19, and likewise for the other sets.
            std::snprintf(key, sizeof key, "%s%02d", sets[s], i);
            if (!number(key, m.m_coef[s][i]))
                return std::nullopt;
        }
    m.m_nWidth = refines.m_nWidth;
    m.m_nHeight = refines.m_nHeight;
    m.m_startLon = refines.m_startLon;
    m.m_startLat = refines.m_startLat;
    return m;
}

// Normalises the ground point, evaluates two ratios of cubics and scales them back to pixels. With
// a sample offset and scale of 5000, a ratio of 0.5 gives column 7500. A zero denominator is not
// caught here; it shows up as a non-finite result, which ToGround turns into failure.
void CPlainRpc::ToImage(double dLon, double dLat, double dHeight, double& dCol, double& dRow) const
{
    double t[20];
    Terms((dLon - m_off[2]) / m_scale[2], (dLat - m_off[3]) / m_scale[3], (dHeight - m_off[4]) / m_scale[4],
          t);
    dRow = Dot(m_coef[0], t) / Dot(m_coef[1], t) * m_scale[1] + m_off[1];
    dCol = Dot(m_coef[2], t) / Dot(m_coef[3], t) * m_scale[0] + m_off[0];
}

// The outputs are written only on success, so callers must not read them after false.
bool CPlainRpc::ToGround(double dCol, double dRow, double dHeight, double& dLon, double& dLat) const
{
    // Newton on the two image equations with a numerical Jacobian; the step of a degree's
    // fraction is small against any image's extent and large against rounding.
    double lon = m_startLon, lat = m_startLat;
    const double d = 1e-7;
    for (int it = 0; it < 30; ++it)
    {
        double c = 0.0, r = 0.0, cx = 0.0, rx = 0.0, cy = 0.0, ry = 0.0;
        ToImage(lon, lat, dHeight, c, r);
        const double ec = dCol - c, er = dRow - r;
        if (std::hypot(ec, er) < 1e-6)
        {
            dLon = lon;
            dLat = lat;
            return true;
        }
        ToImage(lon + d, lat, dHeight, cx, rx);
        ToImage(lon, lat + d, dHeight, cy, ry);
        // The forward differences form the Jacobian: a and b are the column's change per degree of
        // longitude and latitude, e and f the row's.
        const double a = (cx - c) / d, b = (cy - c) / d, e = (rx - r) / d, f = (ry - r) / d;
        const double det = a * f - b * e;
        // A non-finite projection reaches this test as well, since it never passes the distance
        // check above; a singular Jacobian would otherwise divide by zero.
        if (!std::isfinite(det) || det == 0.0)
            return false;
        // Cramer's rule for the 2 x 2 system. With a = 100000, f = -100000, b = e = 0 and errors
        // ec = 50, er = 20, longitude grows by 0.0005 and latitude falls by 0.0002 degrees.
        lon += (f * ec - b * er) / det;
        lat += (a * er - e * ec) / det;
    }
    return false;
}

// Reads the whole first band into memory, so later lookups need no open dataset. The model of
// heights is chosen by the caller: bAboveMeanSeaLevel decides whether HeightAt adds the
// undulation.
std::optional<CPlainDem> CPlainDem::Open(const std::string& sPath, bool bAboveMeanSeaLevel,
                                         std::string& sError)
{
    GdalDataset ds = OpenRaster(sPath);
    CPlainDem dem;
    if (!ds || ds->GetRasterCount() < 1 || ds->GetGeoTransform(dem.m_gt) != CE_None)
    {
        sError = "cannot open " + sPath + " as a georeferenced raster";
        return std::nullopt;
    }
    dem.m_nWidth = ds->GetRasterXSize();
    dem.m_nHeight = ds->GetRasterYSize();
    // The cast makes the product size_t, so a large raster does not overflow int.
    dem.m_heights.resize(size_t(dem.m_nWidth) * dem.m_nHeight);
    GDALRasterBand* band = ds->GetRasterBand(1);
    int bHas = 0;
    dem.m_noData = band->GetNoDataValue(&bHas);
    dem.m_bHasNoData = bHas != 0;
    if (band->RasterIO(GF_Read, 0, 0, dem.m_nWidth, dem.m_nHeight, dem.m_heights.data(), dem.m_nWidth,
                       dem.m_nHeight, GDT_Float32, 0, 0)
        != CE_None)
    {
        sError = "cannot read " + sPath;
        return std::nullopt;
    }
    const OGRSpatialReference* srs = ds->GetSpatialRef();
    if (!srs)
    {
        sError = sPath + " has no reference system";
        return std::nullopt;
    }
    char* wkt = nullptr;
    srs->exportToWkt(&wkt);
    dem.m_sWkt = wkt ? wkt : "";
    // GDAL allocated the text, so it has to be released with CPLFree after the copy.
    CPLFree(wkt);
    dem.m_bMsl = bAboveMeanSeaLevel;
    // HeightAt uses the transform without testing it for null, so a reference system that yields
    // none is refused here. The trial undulation at 0, 0 does the same for the EGM96 conversion.
    if (!DemTransform(dem.m_sWkt) || (dem.m_bMsl && std::isnan(Undulation(0.0, 0.0))))
    {
        sError = "no transform from WGS 84 to the reference system of " + sPath + " or to EGM96 heights";
        return std::nullopt;
    }
    return dem;
}

std::optional<double> CPlainDem::HeightAt(double dLon, double dLat) const
{
    double x = dLon, y = dLat;
    if (!DemTransform(m_sWkt)->Transform(1, &x, &y))
        return std::nullopt;
    // North-up DEM: cell centres at half-integer pixel positions.
    const double px = (x - m_gt[0]) / m_gt[1] - 0.5, py = (y - m_gt[3]) / m_gt[5] - 0.5;
    // With an origin of 100 and cells 2 wide, x = 107 gives 7 / 2 - 0.5 = 3, exactly the centre of
    // cell 3, which spans 106 to 108.
    const int x0 = static_cast<int>(std::floor(px)), y0 = static_cast<int>(std::floor(py));
    // All four surrounding cell centres must exist, so the outer half cell of the DEM has no
    // height.
    if (x0 < 0 || y0 < 0 || x0 + 1 >= m_nWidth || y0 + 1 >= m_nHeight)
        return std::nullopt;
    const double fx = px - x0, fy = py - y0;
    double h = 0.0;
    // k % 2 picks the column and k / 2 the row of the neighbour. For fx = 0.25 and fy = 0.5 the
    // weights are 0.375, 0.125, 0.375 and 0.125, which sum to 1. One void neighbour voids the
    // result, even where its weight is zero.
    for (int k = 0; k < 4; ++k)
    {
        const double v = m_heights[size_t(y0 + k / 2) * m_nWidth + x0 + k % 2];
        if (!std::isfinite(v) || (m_bHasNoData && v == m_noData))
            return std::nullopt;
        h += v * (k % 2 ? fx : 1.0 - fx) * (k / 2 ? fy : 1.0 - fy);
    }
    return m_bMsl ? h + Undulation(dLon, dLat) : h;
}

bool CPlainDem::Intersect(const CPlainRpc& model, double dCol, double dRow, double& dLon, double& dLat,
                          double& dHeight) const
{
    // Fixed point on the height along the ray, started from the DEM's height under the image's
    // centre; halving the step where it would overshoot keeps steep views converging.
    double lon = 0.0, lat = 0.0;
    std::optional<double> start;
    if (model.ToGround(0.5 * model.Width(), 0.5 * model.Height(), model.HeightOffset(), lon, lat))
        start = HeightAt(lon, lat);
    // If the centre cannot be localised or lies off the DEM, the iteration starts from the model's
    // own height offset.
    double h = start.value_or(model.HeightOffset());
    double step = 1.0;
    double last = std::numeric_limits<double>::infinity();
    for (int it = 0; it < 100; ++it)
    {
        if (!model.ToGround(dCol, dRow, h, lon, lat))
            return false;
        const std::optional<double> ground = HeightAt(lon, lat);
        if (!ground)
            return false;
        const double dh = *ground - h;
        if (std::abs(dh) < 1e-3)
        {
            // The point on the ray (its height within 1 mm of the DEM's).
            dLon = lon;
            dLat = lat;
            dHeight = h;
            return true;
        }
        // A correction that did not shrink means the iteration is overshooting. After dh = 20 and
        // then -25 the step becomes 0.5 and h moves by -12.5; the step is never raised again. The
        // infinite initial value keeps the first pass from halving.
        if (std::abs(dh) >= std::abs(last))
            step *= 0.5;
        last = dh;
        h += step * dh;
    }
    return false;
}

namespace
{
// Row i of descriptors belongs to points[i]; matching depends on this pairing.
struct SFeatures
{
    std::vector<cv::KeyPoint> points;
    cv::Mat descriptors;
};

/// An image's SIFT features, found once per process: each image takes part in several pairs.
const SFeatures& Features(const std::string& sPath)
{
    static std::mutex mutex;
    static std::map<std::string, SFeatures> cache;
    // Held through the detection, so a second thread asking for the same image waits rather than
    // computing it again. Returned references outlive the lock because std::map does not move its
    // entries on insertion.
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = cache.find(sPath);
    if (it != cache.end())
        return it->second;
    // The entry is created before reading, so an unreadable image stays cached as empty and is not
    // tried again.
    SFeatures& f = cache[sPath];
    const cv::Mat picture = ReadStretched(sPath);
    if (picture.empty())
        return f;
    std::vector<cv::KeyPoint> points;
    cv::Mat descriptors;
    cv::SIFT::create()->detectAndCompute(picture, cv::noArray(), points, descriptors);
    // The detector's threads hand their key points over in any order; sorted, the approximate
    // neighbour search sees the same input in every run.
    std::vector<int> order(points.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorts indices rather than key points, so the same permutation can be applied to the
    // descriptor rows below.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const cv::KeyPoint &p = points[a], &q = points[b];
        return std::tie(p.pt.y, p.pt.x, p.size, p.angle, p.response, p.octave)
               < std::tie(q.pt.y, q.pt.x, q.size, q.angle, q.response, q.octave);
    });
    f.descriptors.create(descriptors.rows, descriptors.cols, descriptors.type());
    for (size_t i = 0; i < order.size(); ++i)
    {
        f.points.push_back(points[order[i]]);
        descriptors.row(order[i]).copyTo(f.descriptors.row(static_cast<int>(i)));
    }
    return f;
}
} // namespace

// Image a is the query side and b the trained side. The ratio test runs in this direction alone,
// so one key point of b may appear in several matches.
std::vector<SPlainMatch> MatchIndependently(const std::string& sImageA, const std::string& sImageB)
{
    const SFeatures& a = Features(sImageA);
    const SFeatures& b = Features(sImageB);
    const std::vector<cv::KeyPoint>&ka = a.points, &kb = b.points;
    const cv::Mat &da = a.descriptors, &db = b.descriptors;
    if (ka.size() < 8 || kb.size() < 8)
        return {};
    // Approximate neighbours (kd-trees) instead of brute force: tens of thousands of key points per image.
    cv::FlannBasedMatcher matcher(cv::makePtr<cv::flann::KDTreeIndexParams>(4),
                                  cv::makePtr<cv::flann::SearchParams>(32));
    std::vector<std::vector<cv::DMatch>> knn;
    // Fixed seeds for the kd-trees (C rand) and the RANSAC (OpenCV's thread RNG): the same
    // matches in every run and every process.
    std::srand(1);
    matcher.knnMatch(da, db, knn, 2);
    std::vector<cv::Point2f> pa, pb;
    // The second neighbour is needed for the ratio: a best distance of 150 against 200 passes
    // because it is below 160, while 170 fails. The approximate search may return fewer than two,
    // and such points are dropped.
    for (const auto& m : knn)
        if (m.size() == 2 && m[0].distance < 0.8f * m[1].distance)
        {
            pa.push_back(ka[m[0].queryIdx].pt);
            pb.push_back(kb[m[0].trainIdx].pt);
        }
    if (pa.size() < 8)
        return {};
    std::vector<uchar> inlier;
    cv::theRNG() = cv::RNG(1);
    cv::findFundamentalMat(pa, pb, cv::FM_RANSAC, 1.0, 0.999, inlier);
    std::vector<SPlainMatch> matches;
    // The size test covers an empty mask, in which case no match is returned.
    for (size_t i = 0; i < pa.size(); ++i)
        if (i < inlier.size() && inlier[i])
            matches.push_back({pa[i].x, pa[i].y, pb[i].x, pb[i].y});
    return matches;
}

// Takes the ground point from a's ray and the DEM, then measures how far b's observation lies from
// its projection, across the direction in which a height error would move it. Matches that cannot
// be localised are skipped and not counted.
SAcrossTrack AcrossTrackError(const std::vector<SPlainMatch>& matches, const CPlainRpc& a, const CPlainRpc& b,
                              const CPlainDem& dem)
{
    SAcrossTrack result;
    for (const SPlainMatch& m : matches)
    {
        double lon = 0.0, lat = 0.0, h = 0.0;
        if (!dem.Intersect(a, m.ax, m.ay, lon, lat, h))
            continue;
        // The epipolar direction in b: the image of a's ray as the height moves by +-10 m.
        double lowLon = 0.0, lowLat = 0.0, highLon = 0.0, highLat = 0.0;
        if (!a.ToGround(m.ax, m.ay, h - 10.0, lowLon, lowLat)
            || !a.ToGround(m.ax, m.ay, h + 10.0, highLon, highLat))
            continue;
        double x = 0.0, y = 0.0, x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
        b.ToImage(lon, lat, h, x, y);
        b.ToImage(lowLon, lowLat, h - 10.0, x0, y0);
        b.ToImage(highLon, highLat, h + 10.0, x1, y1);
        const double len = std::hypot(x1 - x0, y1 - y0);
        // Written as a negation so that a NaN length is skipped along with a zero one.
        if (!(len > 0.0))
            continue;
        // Projects the offset on the unit normal of the trace. For a trace of (3, 4) and an offset
        // of (5, 0) this is 5 * -4 / 5 = -4, while an offset of (3, 4) along the trace gives 0.
        const double across = ((m.bx - x) * -(y1 - y0) + (m.by - y) * (x1 - x0)) / len;
        result.dMeanAbs += std::abs(across);
        result.dSignedMean += across;
        ++result.nUsed;
    }
    // Without any usable match both means stay 0, so nUsed has to be checked before reading them
    // as a perfect result.
    if (result.nUsed > 0)
    {
        result.dMeanAbs /= result.nUsed;
        result.dSignedMean /= result.nUsed;
    }
    return result;
}

double ModelDrift(const CPlainRpc& supplied, const CPlainRpc& refined, const CPlainDem& dem)
{
    double worst = kNan;
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
        {
            // Nodes include the first and last pixel: a width of 1001 gives columns 0, 250, 500,
            // 750 and 1000.
            const double col = (supplied.Width() - 1) * i / 4.0, row = (supplied.Height() - 1) * j / 4.0;
            double lon = 0.0, lat = 0.0, h = 0.0;
            if (!dem.Intersect(supplied, col, row, lon, lat, h))
            {
                h = supplied.HeightOffset();
                if (!supplied.ToGround(col, row, h, lon, lat))
                    continue;
            }
            double x = 0.0, y = 0.0;
            refined.ToImage(lon, lat, h, x, y);
            const double d = std::hypot(x - col, y - row);
            // The first node replaces the NaN explicitly, because std::max(NaN, d) would return
            // NaN and hide every later distance.
            worst = std::isnan(worst) ? d : std::max(worst, d);
        }
    return worst;
}
