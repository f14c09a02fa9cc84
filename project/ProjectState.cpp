/*
 * Starts the state with no datum and a silent progress sink, and tears it down from dependents to
 * owned records.
 */
#include "project/ProjectState.h"

#include "geometry/PQProjection.h"
#include "project/GroundPt.h"
#include "project/OverviewDrawing.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"

// Only the address of m_nullProgress is taken; being declared after m_pProgress, it is not yet
// constructed here.
CProjectState::CProjectState()
    : m_pDatumTable(&CPQProjection::DatumTable()), m_datum(CPQProjection::UndefinedDatum()),
      m_pProgress(&m_nullProgress)
{
}

CProjectState::~CProjectState()
{
    // Must come first: entities refer to points deleted below, and erasing their CAD counterparts
    // needs the overview still attached.
    DeletePointEntities();
    // An overview outliving its owner must not reach back into it.
    if (m_pOverview)
        m_pOverview->DestroyDrawing();
    for (CTRImage* pImage : m_images)
        delete pImage;
    for (CTRPoint* pPoint : m_tiePoints)
        delete pPoint;
    for (auto& [name, pPoint] : m_mapGcp)
        delete pPoint;
    for (auto& [name, pPoint] : m_mapCheckPoints)
        delete pPoint;
    DeleteTransformations();
}
