#pragma once

// The real triplet with its supplied RPC models moved by a known image-space error, adjusted with
// the tie-point fixture (data/triplet_tiepoints.txt), ground control points and check points whose
// positions come from dsm.tif (heights above the ellipsoid) and whose true image positions come
// from the unmoved models (kTruthShift). Judged apart from the program: independent matches through the
// refined models (the relative error), the check points' distances from their true positions,
// and how far each refined model lies from the unmoved one.

#include "SearchFixture.h"
#include "TripletTiePoints.h"
#include "support/IndependentMatches.h"
#include "support/TestData.h"

#include "adjustment/TrovikSolver.h"
#include "geometry/RpcSolverEx.h"
#include "project/GroundPt.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"
#include "ui/MessageBox.h"

#include <ossim/base/ossimKeywordlist.h>
#include <ossim/imaging/ossimImageGeometry.h>
#include <ossim/projection/ossimRpcModel.h>

#include <QDir>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace perturbed
{
/// An image-space error of a model: its image points p become c + shift + R(theta) diag(sx, sy) (p - c),
/// c the image's centre.
struct SImageError
{
    double dx = 0.0, dy = 0.0, dTheta = 0.0, dScaleX = 1.0, dScaleY = 1.0;

    void Apply(double x, double y, double c, double& ox, double& oy) const
    {
        const double u = dScaleX * (x - c), v = dScaleY * (y - c);
        const double cs = std::cos(dTheta), sn = std::sin(dTheta);
        ox = c + dx + cs * u - sn * v;
        oy = c + dy + sn * u + cs * v;
    }
};

enum class EErrorKind
{
    None,  ///< the supplied models as they are
    Shift, ///< a shift per image
    Affine ///< a shift, a rotation and a scale per image axis
};

inline const char* KindName(EErrorKind e)
{
    return e == EErrorKind::None ? "none" : e == EErrorKind::Shift ? "shift" : "rot/scale";
}

/// The errors given to img_01, img_02 and img_03 (corners 2.2 to 2.7 px from where the shift alone
/// puts them).
inline SImageError ErrorOf(EErrorKind e, int k)
{
    static const SImageError shifts[3] = {{2.0, -1.5}, {-2.5, 1.0}, {1.5, 2.5}};
    static const SImageError affine[3] = {{2.0, -1.5, 0.0015, 1.0020, 0.9990},
                                          {-2.5, 1.0, -0.0025, 0.9980, 1.0015},
                                          {1.5, 2.5, 0.0020, 1.0010, 0.9980}};
    if (e == EErrorKind::Shift)
        return shifts[k];
    if (e == EErrorKind::Affine)
        return affine[k];
    return SImageError();
}

struct SCase
{
    EErrorKind eKind = EErrorKind::None;
    int nGcps = 0;
    double dNoise = 0.0; ///< px, standard deviation per axis of the GCP measurements
};

struct SResult
{
    bool bRun = false;      ///< the adjustment succeeded
    std::string sFailure;   ///< why not
    double across[3] = {};  ///< mean |across-track| of the pairs 1/2, 1/3, 2/3, px
    double dWorstPair = 0.0;
    double dCheckMean = 0.0; ///< px over every check-point observation
    double dCheckMax = 0.0;
    double dDistance = 0.0;  ///< largest distance of a model from the true one (5 x 5 grid of the image), px
    double dDrift = 0.0;     ///< largest distance of a model from the supplied one (5 x 5 grid), px
    int nIterations = 0;
};

/// The true models: the supplied ones moved by the shift per image that makes them agree with the
/// tie points (the mean move of the supplied models by an adjustment of the unmoved triplet
/// without control, measured once). The supplied models disagree with the images' matches by up
/// to 1.2 px across track; true positions from them would be no truth for any model that fits
/// the matches.
constexpr double kTruthShift[3][2] = {{0.62, -0.06}, {-0.05, 0.32}, {-0.58, -0.33}};

/// A ground point with its true image positions on the three images.
struct STruePoint
{
    double lon = 0.0, lat = 0.0, h = 0.0;
    double col[3] = {}, row[3] = {};
};

class CPerturbedTriplet
{
public:
    /// Reads the data, the unmoved models and the independent matches once; ok() tells whether
    /// that worked.
    CPerturbedTriplet()
    {
        std::string sError;
        m_dem = CPlainDem::Open(TestDataPathStd("pleiades-triplet/dem_msl.tif"), true, sError);
        m_dsm = CPlainDem::Open(TestDataPathStd("pleiades-triplet/dsm.tif"), false, sError);
        if (!m_dem || !m_dsm)
            return;
        for (int k = 0; k < 3; ++k)
        {
            std::optional<CPlainRpc> m = CPlainRpc::FromImage(ImagePath(k), sError);
            if (!m)
                return;
            m_truth.push_back(*m);
        }
        for (const auto& [a, b] : kPairs)
            m_matches.push_back(MatchIndependently(ImagePath(a), ImagePath(b)));
        // Candidates on a grid of img_01 where the surface model has a height and every image
        // sees the point well inside its edges.
        for (int y = 40; y < 1000; y += 20)
            for (int x = 40; x < 1000; x += 20)
            {
                STruePoint p;
                if (!m_dsm->Intersect(m_truth[0], x, y, p.lon, p.lat, p.h))
                    continue;
                bool bInside = true;
                for (int k = 0; k < 3 && bInside; ++k)
                {
                    m_truth[k].ToImage(p.lon, p.lat, p.h, p.col[k], p.row[k]);
                    p.col[k] += kTruthShift[k][0];
                    p.row[k] += kTruthShift[k][1];
                    bInside = p.col[k] > 30 && p.row[k] > 30 && p.col[k] < 993 && p.row[k] < 993;
                }
                if (bInside)
                    m_candidates.push_back(p);
            }
        m_bOk = m_candidates.size() > 100 && std::all_of(m_matches.begin(), m_matches.end(),
                                                           [](const auto& m) { return m.size() > 1000; });
    }
    bool ok() const { return m_bOk; }

    /// The candidates nearest to the given img_01 positions (fractions of the image), each once.
    std::vector<STruePoint> Pick(const std::vector<std::pair<double, double>>& where) const
    {
        std::vector<STruePoint> picked;
        std::vector<char> taken(m_candidates.size(), 0);
        for (const auto& [fx, fy] : where)
        {
            size_t best = 0;
            double dBest = INFINITY;
            for (size_t j = 0; j < m_candidates.size(); ++j)
            {
                const double d = std::hypot(m_candidates[j].col[0] - fx * 1023.0, m_candidates[j].row[0] - fy * 1023.0);
                if (!taken[j] && d < dBest)
                    best = j, dBest = d;
            }
            taken[best] = 1;
            picked.push_back(m_candidates[best]);
        }
        return picked;
    }
    std::vector<STruePoint> Gcps(int n) const
    {
        static const std::vector<std::pair<double, double>> where = {{0.50, 0.50}, {0.15, 0.20}, {0.85, 0.25},
                                                                     {0.45, 0.85}, {0.85, 0.85}, {0.15, 0.65}};
        if (n == 1)
            return Pick({where[0]});
        if (n == 3)
            return Pick({where[1], where[2], where[3]});
        return Pick(std::vector<std::pair<double, double>>(where.begin(), where.begin() + std::min<size_t>(n, 6)));
    }
    /// About 30 check points on a 6 x 5 grid, between the control points.
    std::vector<STruePoint> Checks() const
    {
        std::vector<std::pair<double, double>> where;
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 6; ++i)
                where.emplace_back(0.08 + 0.168 * i, 0.10 + 0.2 * j);
        return Pick(where);
    }

    /// The three figures of a set of models.
    void Judge(const std::vector<CPlainRpc>& models, const std::vector<STruePoint>& checks, SResult& r) const
    {
        r.dWorstPair = 0.0;
        for (size_t p = 0; p < 3; ++p)
        {
            r.across[p] = AcrossTrackError(m_matches[p], models[kPairs[p].first], models[kPairs[p].second], *m_dem).dMeanAbs;
            r.dWorstPair = std::max(r.dWorstPair, r.across[p]);
        }
        double sum = 0.0;
        int n = 0;
        r.dCheckMax = 0.0;
        for (const STruePoint& c : checks)
            for (int k = 0; k < 3; ++k)
            {
                double x = 0.0, y = 0.0;
                models[k].ToImage(c.lon, c.lat, c.h, x, y);
                const double d = std::hypot(x - c.col[k], y - c.row[k]);
                sum += d;
                ++n;
                r.dCheckMax = std::max(r.dCheckMax, d);
            }
        r.dCheckMean = n ? sum / n : 0.0;
        r.dDistance = r.dDrift = 0.0;
        for (int k = 0; k < 3; ++k)
        {
            r.dDrift = std::max(r.dDrift, ModelDrift(m_truth[k], models[k], *m_dem));
            const int w = m_truth[k].Width(), h = m_truth[k].Height();
            for (int i = 0; i < 5; ++i)
                for (int j = 0; j < 5; ++j)
                {
                    const double col = (w - 1) * i / 4.0, row = (h - 1) * j / 4.0;
                    double lon = 0.0, lat = 0.0, hgt = 0.0, x = 0.0, y = 0.0;
                    if (!m_dem->Intersect(m_truth[k], col, row, lon, lat, hgt))
                        continue;
                    models[k].ToImage(lon, lat, hgt, x, y);
                    r.dDistance = std::max(r.dDistance,
                                           std::hypot(x - col - kTruthShift[k][0], y - row - kTruthShift[k][1]));
                }
        }
    }

    /// The moved models before the adjustment (sBefore) and the adjustment's result.
    SResult Run(const SCase& c, SResult* pBefore = nullptr, unsigned nSeed = 28) const
    {
        SResult r;
        CScriptedMessageBoxService boxes;
        CMessageBoxServiceGuard guard(boxes);
        CTripletProject project(25.0);
        if (!project.ok())
        {
            r.sFailure = "the project cannot be built";
            return r;
        }
        CProjectState& state = project.m_state;
        std::vector<CPlainRpc> moved;
        for (int k = 0; k < 3; ++k)
        {
            CTRImage& image = *state.m_images[k];
            if (c.eKind != EErrorKind::None && !Move(image, ErrorOf(c.eKind, k)))
            {
                r.sFailure = "a moved model cannot be fitted";
                return r;
            }
            const QString sGeom = QDir(project.Folder()).filePath(QString("moved_%1.geom").arg(k));
            std::string sError;
            std::optional<CPlainRpc> m;
            if (CTRImage::SaveRefinedModelFile(*image.GetRpcModel(), sGeom))
                m = CPlainRpc::FromGeom(sGeom.toStdString(), m_truth[k], sError);
            if (!m)
            {
                r.sFailure = "a moved model cannot be read back";
                return r;
            }
            moved.push_back(*m);
        }
        if (AddTripletTiePoints(state) < 100)
        {
            r.sFailure = "no tie-point fixture";
            return r;
        }
        const std::vector<STruePoint> checks = Checks();
        std::mt19937 rng(nSeed);
        std::normal_distribution<double> noise(0.0, c.dNoise > 0.0 ? c.dNoise : 1.0);
        int nId = 100000;
        const auto add = [&](const std::vector<STruePoint>& points, const char* prefix, double dNoise,
                             std::map<QString, CGroundPt*>& map) {
            for (size_t j = 0; j < points.size(); ++j)
            {
                const STruePoint& t = points[j];
                auto* p = new CGroundPt();
                double x = t.lon, y = t.lat;
                state.m_pWgs84ToProject->Transform(1, &x, &y);
                p->m_dX = x;
                p->m_dY = y;
                p->m_dZ = t.h;
                p->m_bUsed = 1;
                p->m_point.m_nId = ++nId;
                const std::string sName = prefix + std::to_string(j + 1);
                p->m_point.SetName(sName.c_str());
                for (int k = 0; k < 3; ++k)
                {
                    CTRColl o;
                    o.m_nImage = k;
                    o.m_pt = Wml::Point2<double>(t.col[k] + (dNoise > 0.0 ? noise(rng) : 0.0),
                                                 t.row[k] + (dNoise > 0.0 ? noise(rng) : 0.0));
                    p->m_point.m_vecColl.push_back(o);
                }
                map[QString::fromStdString(sName)] = p;
            }
        };
        add(Gcps(c.nGcps), "gcp", c.dNoise, state.m_mapGcp);
        add(checks, "cp", 0.0, state.m_mapCheckPoints);
        if (pBefore)
        {
            Judge(moved, checks, *pBefore);
            pBefore->bRun = true;
        }

        CTrovikSolver solver(&state);
        const int nResult = solver.Run(nullptr);
        r.nIterations = solver.GetIterationCount();
        if (nResult != 1)
        {
            r.sFailure = boxes.Shown().empty() ? "the adjustment failed" : boxes.Shown().back().sText.toStdString();
            return r;
        }
        std::vector<CPlainRpc> refined;
        for (int k = 0; k < 3; ++k)
        {
            std::string sError;
            std::optional<CPlainRpc> m =
                CPlainRpc::FromGeom(state.m_images[k]->GetRefinedModelPath().toStdString(), m_truth[k], sError);
            if (!m)
            {
                r.sFailure = sError;
                return r;
            }
            refined.push_back(*m);
        }
        Judge(refined, checks, r);
        r.bRun = true;
        return r;
    }

private:
    static constexpr std::pair<int, int> kPairs[3] = {{0, 1}, {0, 2}, {1, 2}};

    static std::string ImagePath(int k)
    {
        return TestDataPathStd(QString("pleiades-triplet/img_0%1.tif").arg(k + 1));
    }

    /// Replaces the image's model by one fitted to its image points moved by e, on a ground grid
    /// over the whole image at heights 300 m around its height offset.
    static bool Move(CTRImage& image, const SImageError& e)
    {
        const ossimRpcModel& supplied = *image.GetRpcModel();
        const auto [w, h] = image.GetSize();
        const double c = (w - 1) / 2.0;
        std::vector<ossimDpt> imagePoints;
        std::vector<ossimGpt> groundPoints;
        ossimRpcModel::rpcModelStruct params;
        supplied.getRpcParameters(params);
        const double h0 = params.hgtOffset;
        for (int k = 0; k <= 6; ++k)
            for (int j = 0; j <= 20; ++j)
                for (int i = 0; i <= 20; ++i)
                {
                    const ossimDpt ip((w - 1) * i / 20.0, (h - 1) * j / 20.0);
                    ossimGpt g;
                    supplied.lineSampleHeightToWorld(ip, h0 - 300.0 + 100.0 * k, g);
                    ossimDpt p;
                    supplied.worldToLineSample(g, p);
                    double x = 0.0, y = 0.0;
                    e.Apply(p.x, p.y, c, x, y);
                    imagePoints.emplace_back(x, y);
                    groundPoints.push_back(g);
                }
        ossimRpcSolverEx solver;
        solver.SolveCoefficients(imagePoints, groundPoints, std::vector<int>(imagePoints.size(), 0));
        std::unique_ptr<ossimRpcModel> fitted(solver.createRpcModel());
        if (!fitted || !(solver.getRmsError() < 0.01))
            return false;
        ossimKeywordlist kwl(':');
        auto* pModel = new ossimRpcModel();
        if (!fitted->saveState(kwl) || !pModel->loadState(kwl))
        {
            delete pModel;
            return false;
        }
        pModel->setMetersPerPixel(supplied.getMetersPerPixel());
        image.m_pGeometry->setProjection(pModel);
        return true;
    }

    std::optional<CPlainDem> m_dem; ///< dem_msl.tif: the measure of the matches and of the models' distance
    std::optional<CPlainDem> m_dsm; ///< dsm.tif: where the control and check points lie
    std::vector<CPlainRpc> m_truth; ///< the supplied models
    std::vector<std::vector<SPlainMatch>> m_matches;
    std::vector<STruePoint> m_candidates;
    bool m_bOk = false;
};
} // namespace perturbed
