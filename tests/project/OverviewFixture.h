#pragma once

// A project state with an overview drawing shown in a 200 x 200 offscreen view of the model
// square (0, 0)-(100, 100), two pixels a unit, with the overview's callbacks installed.

#include "project/EntBundlePt.h"
#include "project/GroundPt.h"
#include "project/OverviewDrawing.h"
#include "project/ProjectState.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <memory>

struct OverviewFixture : ::testing::Test
{
    CProjectState state;
    COverviewDrawing ov;
    std::unique_ptr<QWidget> host = std::make_unique<QWidget>();
    VHWND hWnd = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(ov.CreateDrawing(&state), 1);
        COverviewDrawing::InstallCallbacks();
        host->resize(200, 200);
        hWnd = CadWndCreate(ov.m_hDrawing, host.get(), 0, 0, 0, 200, 200);
        ASSERT_NE(hWnd, nullptr);
        CadViewRect(ov.m_hDrawing, hWnd, 0, 100, 100, 0);
    }

    /// A tie point at map (x, y) (no coordinate system: WGS84 values are taken as they are).
    CEntTP* AddTiePoint(int nId, double dX, double dY, double dStatus = 0.0, int bManual = 0)
    {
        auto* pPoint = new CTRPoint;
        pPoint->m_nId = nId;
        pPoint->m_pos = Wml::Point3<double>(dX, dY, 0.0);
        pPoint->m_dStatus = dStatus;
        state.m_tiePoints.push_back(pPoint);
        return state.AddTiePointEntity(pPoint, bManual);
    }

    /// A ground point into the GCP (or check-point) map.
    CGroundPt* AddGroundPoint(bool bCheck, int nId, const char* szName, double dX, double dY,
                              double dResidual = 0.0, int nObservations = 1, int bUsed = 1)
    {
        auto* p = new CGroundPt;
        p->m_dX = dX;
        p->m_dY = dY;
        p->m_point.m_nId = nId;
        p->m_point.SetName(szName);
        p->m_point.m_dStatus = dResidual;
        for (int i = 0; i < nObservations; ++i)
        {
            CTRColl coll;
            coll.m_nImage = 0;
            p->m_point.m_vecColl.push_back(coll);
        }
        p->m_bUsed = bUsed;
        (bCheck ? state.m_mapCheckPoints : state.m_mapGcp)[QString::fromUtf8(szName)] = p;
        return p;
    }

    QPoint Win(double dX, double dY) const
    {
        int x = 0, y = 0;
        CadCoordModelToWin(ov.m_hDrawing, dX, dY, &x, &y);
        return {x, y};
    }
};
