#pragma once

// Measuring one ground control point, check point or tie point: the images that see it are
// opened and handed to the measurement dialog, and after OK its result becomes the point's
// observations, saved to the point file and shown in the overview.

#include "measurement/CollimationModel.h"
#include "project/OverviewDrawing.h"

#include <functional>

class CEntCP;
class CEntGCP;
class CEntTP;
class CProjectState;

/// What the dialog is given for one measurement.
struct SCollimationRequest
{
    QString sFolder; ///< picture folder; empty for tie points
    QString sName;   ///< the point's name
    QString sTitle;
    SCollimationArrays arrays;
};

/// Runs the measurement dialog over the request (it may change the initial and result arrays)
/// and returns QDialog::Accepted after OK, anything else otherwise.
using CollimationDialogRunner = std::function<int(CProjectState* pState, SCollimationRequest& request)>;

/// Replaces the dialog the launchers run (tests edit the arrays and answer); an empty function
/// restores CMonoCollimationDlgEx. Returns the runner installed before (empty for the default).
CollimationDialogRunner SetCollimationDialogRunner(CollimationDialogRunner runner);

/// Measures the entity's point. Nothing happens without an entity or point record. After OK
/// only: the observations follow the dialog's results, the point file of its kind is written
/// (a failed write is logged and shown) and the overview is refreshed. An observation whose
/// image index is outside the project, or whose image neither GDAL nor the sensor-model library
/// opens (logged), is left as it was.
void CollimateGCP(CProjectState* pState, CEntGCP* pEnt);
void CollimateCP(CProjectState* pState, CEntCP* pEnt);
/// The same for a tie point, which becomes manual. A tie point left with fewer than two
/// observations is deleted with its entity everywhere and *ppEnt becomes null. bSave: write the
/// tie-point files here (manual, and automatic when the point was automatic).
void CollimateTP(CProjectState* pState, CEntTP** ppEnt, int bSave);

/// The launchers as the overview's actions on one project.
class CCollimationActions : public COverviewActions
{
public:
    explicit CCollimationActions(CProjectState* pState) : m_pState(pState) {}
    void CollimateGcp(CEntGCP* pEnt) override { CollimateGCP(m_pState, pEnt); }
    void CollimateCp(CEntCP* pEnt) override { CollimateCP(m_pState, pEnt); }
    void CollimateTp(CEntTP** ppEnt, int bSave) override { CollimateTP(m_pState, ppEnt, bSave); }

private:
    CProjectState* m_pState;
};
