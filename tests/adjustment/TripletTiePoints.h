#pragma once

// The tie points measured once by template matching on the real triplet, kept as a fixture
// (data/triplet_tiepoints.txt: id, then column and row on img_01, img_02 and img_03).

#include "project/ProjectState.h"
#include "project/TRPoint.h"

#include <QFile>
#include <QFileInfo>
#include <QTextStream>

inline QString TripletTiePointsPath()
{
    return QFileInfo(QString::fromUtf8(__FILE__)).absolutePath() + "/data/triplet_tiepoints.txt";
}

/// Adds the fixture's points to the project as automatic tie points of images 0, 1 and 2, with
/// their entities; returns how many (0 when the fixture cannot be read).
inline int AddTripletTiePoints(CProjectState& state)
{
    QFile f(TripletTiePointsPath());
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    QTextStream in(&f);
    int n = 0;
    while (!in.atEnd())
    {
        const QStringList fields = in.readLine().split(u' ', Qt::SkipEmptyParts);
        if (fields.size() != 7 || fields[0].startsWith(u'#'))
            continue;
        auto* p = new CTRPoint();
        p->m_nId = fields[0].toInt();
        p->SetName(("tp" + fields[0]).toUtf8().constData());
        for (int k = 0; k < 3; ++k)
        {
            CTRColl c;
            c.m_nImage = k;
            c.m_pt = Wml::Point2<double>(fields[1 + 2 * k].toDouble(), fields[2 + 2 * k].toDouble());
            p->m_vecColl.push_back(c);
        }
        state.m_tiePoints.push_back(p);
        state.AddTiePointEntity(p, 0);
        ++n;
    }
    return n;
}
