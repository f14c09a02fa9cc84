#pragma once

#include "geometry/EPSGDatum.h"

#include <ogr_spatialref.h>

#include <vector>

/// The program's table of geodetic datums (EPSG codes and names) and its lookups.
class CPQProjection : public OGRSpatialReference
{
public:
    /// Number of rows of the static table.
    static constexpr int DatumCount = 237;

    /// Fills the global datum table with the rows of the static table, in table order.
    /// Filling again gives the same table (no row is added twice).
    static void FillDatumTable();

    /// The global datum table; empty until FillDatumTable. Released at program exit.
    static std::vector<EPSGDatum>& DatumTable();

    /// The undefined datum {0, -1, "Non Definito", "Non Definito"}.
    static EPSGDatum UndefinedDatum();

    /// The first row of the global table whose name equals name exactly (case-sensitive);
    /// the undefined datum when none does (or name is null).
    static EPSGDatum FindDatumByName(const char* name);
    /// The first row of the global table with the given EPSG datum code; the undefined datum
    /// when none has it.
    static EPSGDatum FindDatumByCode(int code);
};
