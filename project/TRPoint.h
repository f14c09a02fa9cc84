#pragma once

// Tie points and their observations on the images.

#include "wml/WmlVector2.h"
#include "wml/WmlVector3.h"

#include <QString>

#include <vector>

/// One observation of a point on one image.
class CTRColl
{
public:
    CTRColl() = default;
    CTRColl(const CTRColl& other) = default;
    virtual ~CTRColl() = default;
    virtual CTRColl& operator=(const CTRColl& other) = default;

    int m_nImage = -1;                              ///< index in the project's image array; -1 none
    Wml::Point2<double> m_pt{0.0, 0.0};             ///< image column and row (pixels)
    Wml::Point3<double> m_residual{0.0, 0.0, 0.0};  ///< vx, vy and |v| of the last adjustment (pixels)
    double m_dWeight = 1.0;                         ///< observation weight
};

/// One tie point, and the point part of a ground point.
class CTRPoint
{
public:
    static constexpr int NameSize = 256; ///< bytes of m_szName, terminator included

    CTRPoint() = default;
    CTRPoint(const CTRPoint& other) { *this = other; }
    virtual ~CTRPoint() = default;
    /// Copies every field; the name keeps at most NameSize - 1 characters.
    virtual CTRPoint& operator=(const CTRPoint& other);

    /// Stores a name, cut to NameSize - 1 bytes and zero-terminated.
    void SetName(const char* szName);
    /// The name as text: UTF-8, or Latin-1 when it is not valid UTF-8 (names written on Windows).
    QString NameText() const;
    /// Drops the observations whose image index is outside 0 .. nImages - 1.
    void DropObservationsOutside(int nImages);

    int m_nId = -1;                            ///< point id
    char m_szName[NameSize] = {};              ///< zero-terminated name
    Wml::Point3<double> m_pos{0.0, 0.0, 0.0};  ///< longitude, latitude (degrees), ellipsoidal height (m) on WGS84
    std::vector<CTRColl> m_vecColl;            ///< the observations
    double m_dVarXY = 0.0;                     ///< horizontal variance of an imported ground point
    double m_dVarZ = 0.0;                      ///< vertical variance of an imported ground point
    /// Tie point: mean residual after an adjustment, -1.0 when the adjustment rejected it.
    /// Ground point: length of its residual vector.
    double m_dStatus = 0.0;
};
