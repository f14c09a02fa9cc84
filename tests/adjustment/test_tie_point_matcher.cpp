#include "adjustment/TiePointMatcher.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"

#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include <QDir>
#include <QTemporaryDir>

#include <cmath>
#include <cstdio>
#include <random>

namespace
{
/// A smooth ground texture: a sum of plane waves of wavelengths 6 to 40 m with fixed seed.
class CTexture
{
public:
    CTexture()
    {
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> dir(0.0, 2.0 * M_PI), len(6.0, 40.0), ph(0.0, 2.0 * M_PI);
        for (int k = 0; k < 24; ++k)
        {
            const double a = dir(rng), l = len(rng);
            m_waves.push_back({2.0 * M_PI / l * std::cos(a), 2.0 * M_PI / l * std::sin(a), ph(rng)});
        }
    }
    /// Row r of an n-pixel image sampled at ((c + off) g, (r + off) g), c = 0 .. n - 1.
    void Row(int n, int r, double g, double off, std::vector<unsigned char>& row) const
    {
        std::vector<double> v(static_cast<size_t>(n), 0.0);
        const double y = (r + off) * g;
        for (const auto& w : m_waves)
        {
            // sin(a x + b y + p) = sin(a x) cos(b y + p) + cos(a x) sin(b y + p)
            const double cy = std::cos(w[1] * y + w[2]), sy = std::sin(w[1] * y + w[2]);
            for (int c = 0; c < n; ++c)
            {
                const double x = (c + off) * g;
                v[c] += std::sin(w[0] * x) * cy + std::cos(w[0] * x) * sy;
            }
        }
        const double k = 100.0 / std::sqrt(static_cast<double>(m_waves.size()) * 2.0);
        row.resize(static_cast<size_t>(n));
        for (int c = 0; c < n; ++c)
            row[c] = static_cast<unsigned char>(std::clamp(std::lround(128.0 + k * v[c]), 1L, 255L));
    }

private:
    std::vector<std::array<double, 3>> m_waves;
};

/// An 8-bit image whose pixel centre (c, r) shows the texture at ((c + off) g, (r + off) g).
void WriteImage(const QString& path, int n, double g, double off, const CTexture& tex)
{
    GDALAllRegister();
    GDALDatasetUniquePtr ds(GetGDALDriverManager()->GetDriverByName("GTiff")->Create(
        path.toUtf8().constData(), n, n, 1, GDT_Byte, nullptr));
    ASSERT_TRUE(ds);
    std::vector<unsigned char> row(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r)
    {
        tex.Row(n, r, g, off, row);
        ASSERT_EQ(ds->GetRasterBand(1)->RasterIO(GF_Write, 0, r, n, 1, row.data(), n, 1, GDT_Byte, 0, 0, nullptr),
                  CE_None);
    }
}

/// An image record for the matcher only: path, GSD and the single band.
std::unique_ptr<CTRImage> Record(const QString& path, double g)
{
    auto image = std::make_unique<CTRImage>(nullptr);
    image->m_strPath = path;
    image->m_dGsd = g;
    image->m_vecBandNames = {"B1"};
    image->m_vecMatchingBands = {"B1"};
    return image;
}
} // namespace

// Synthetic pairs with a known sub-pixel shift: the reference (coarser or equal GSD) and a
// target whose grid is shifted by a fraction of its pixel. The matched position must equal the
// true one within 0.1 px. Printed beside it: the centroid of the squared correlation with the
// half pixel added and the scale g_ref / g, and the same centroid in the position formula used
// here.
TEST(CTiePointMatcher, SubPixelShiftsAtEqualAndCoarserReferenceGsd)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const CTexture tex;
    const int T = 64, S = 640;
    std::printf("GSD ratio, shift | worst error (px): quadric summit | centroid + 0.5, g_ref / g | centroid\n");
    for (double ratio : {1.0, 1.5})
    {
        for (double shift : {0.0, 0.25, 0.5, 0.75})
        {
            SCOPED_TRACE(testing::Message() << "GSD ratio " << ratio << ", shift " << shift);
            const double gRef = ratio, g = 1.0;
            const QString refPath = dir.filePath("ref.tif"), tgtPath = dir.filePath("tgt.tif");
            WriteImage(refPath, 400, gRef, 0.0, tex);
            WriteImage(tgtPath, static_cast<int>(400 * ratio) + 120, g, shift, tex);
            const auto refRec = Record(refPath, gRef), tgtRec = Record(tgtPath, g);
            CMatchImage ref, tgt;
            ASSERT_TRUE(ref.Open(*refRec));
            ASSERT_TRUE(tgt.Open(*tgtRec));
            CTiePointMatcher matcher(T, S, 0.45);
            double worst = 0.0, worstUnchanged = 0.0, worstNoHalf = 0.0;
            for (int ry : {170, 200, 230})
            {
                for (int rx : {180, 220})
                {
                    // Ground of the reference pixel centre, then the true target position.
                    const double tx = rx * gRef / g - shift, ty = ry * gRef / g - shift;
                    const int qx = static_cast<int>(std::lround(tx)) + 3, qy = static_cast<int>(std::lround(ty)) - 2;
                    ASSERT_TRUE(matcher.ReadTemplate(ref, rx, ry));
                    Wml::Point2<double> pos;
                    double peak = 0.0;
                    ASSERT_TRUE(matcher.MatchInto(tgt, gRef, qx, qy, pos, peak));
                    EXPECT_GT(peak, 0.95);
                    worst = std::max({worst, std::abs(pos.X() - tx), std::abs(pos.Y() - ty)});
                    // The centroid of the squared values on 5 x 5 cells, plus the half pixel, and
                    // scaled by g_ref / g: the earlier refinement and position formula.
                    const cv::Mat& corr = matcher.Correlation();
                    double mn = 0.0, mx = 0.0;
                    cv::Point lo, hi;
                    cv::minMaxLoc(corr, &mn, &mx, &lo, &hi);
                    double sx = 0.0, sy = 0.0, sw = 0.0;
                    for (int r = hi.y - 2; r <= hi.y + 2; ++r)
                        for (int c = hi.x - 2; c <= hi.x + 2; ++c)
                        {
                            const double v = corr.at<float>(r, c);
                            sx += c * v * v, sy += r * v * v, sw += v * v;
                        }
                    const int w = static_cast<int>(std::nearbyint(S * gRef / g));
                    const double x0 = qx - w / 2, y0 = qy - w / 2;
                    const double ex = x0 + (T / 2 + sx / sw + 0.5) * gRef / g - tx;
                    const double ey = y0 + (T / 2 + sy / sw + 0.5) * gRef / g - ty;
                    worstUnchanged = std::max({worstUnchanged, std::abs(ex), std::abs(ey)});
                    // The same centroid in the position formula used here.
                    const double s = static_cast<double>(w) / S;
                    const double cx = x0 + (T / 2 + sx / sw + 0.5) * s - 0.5 - tx;
                    const double cy = y0 + (T / 2 + sy / sw + 0.5) * s - 0.5 - ty;
                    worstNoHalf = std::max({worstNoHalf, std::abs(cx), std::abs(cy)});
                }
            }
            std::printf("%5.2f %5.2f | %8.3f | %8.3f | %8.3f\n", ratio, shift, worst, worstUnchanged, worstNoHalf);
            EXPECT_LT(worst, 0.1);
        }
    }
}
