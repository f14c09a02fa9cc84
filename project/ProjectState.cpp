#include "project/ProjectState.h"

#include "geometry/PQProjection.h"
#include "project/GroundPt.h"
#include "project/TRImage.h"
#include "project/TRPoint.h"

CProjectState::CProjectState()
    : m_pDatumTable(&CPQProjection::DatumTable()), m_datum(CPQProjection::UndefinedDatum()),
      m_pProgress(&m_nullProgress)
{
}

CProjectState::~CProjectState()
{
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
