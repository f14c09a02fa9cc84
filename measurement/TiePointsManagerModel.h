#pragma once

// What the tie-point manager does, without its window: the rows of the tie points that have an
// overview entity, a point shown in the overview, points removed by residual or by selection, and
// one point measured again. Each row keeps its entity, so rows never mix up points of one id.

#include "ui/ColorRef.h"

#include <QString>

#include <functional>
#include <vector>

class CEntTP;
class CProjectState;

class CTiePointsManagerModel
{
public:
    struct CRow
    {
        CEntTP* pEnt = nullptr;   ///< not owned (the project state's entity map owns it)
        int nEntId = 0;           ///< the entity's key in the map: a row is used only while it is there
        QString sId;              ///< "%d" of the point id
        QString sResidual;        ///< "%.3lf" of its residual
        UiColorRef crBackground = 0;
    };

    explicit CTiePointsManagerModel(CProjectState& state);

    /// Rebuilds the rows: one per entity with a tie point, in the entity map's order.
    void Fill();
    const std::vector<CRow>& Rows() const { return m_rows; }
    /// The overview's tie-point colour of a residual: low above the middle threshold, middle
    /// above the high one, else high (rejected points, -1, and points never adjusted, 0, too).
    UiColorRef RowColor(double dResidual) const;

    /// The threshold typed for "Remove TPs by residuals": a number, else its leading number;
    /// false when it is not greater than 0 ("Invalid threshold value!").
    static bool ParseThreshold(const QString& sText, double& dThreshold);

    /// Removes the rows whose point's residual is at least dThreshold, from the last row to the
    /// first, with their entities and points. When any was removed the automatic and then the
    /// manual tie points are saved and the overview updated. Returns the count removed.
    int RemoveByResidual(double dThreshold);
    /// Removes the rows (any order), from the highest to the lowest, then saves both files and
    /// updates the overview. Rows out of range, and rows whose entity is no longer in the
    /// project's entity map, are skipped (kept, not counted). Returns the count removed.
    int RemoveRows(std::vector<int> rows);

    /// Centres the overview on the row's point at the same scale and marks it with the
    /// highlight circle (its entity made once, then moved and shown). False without an overview
    /// or for a row out of range.
    bool ShowRow(int nRow);
    /// Hides the highlight circle (the manager closed).
    void HideHighlight();

    /// Measures the row's point again through collimate (CollimateTP with saving by default).
    /// When the point is deleted because it kept fewer than two observations, its row goes.
    /// Returns true when the row was removed.
    using CCollimate = std::function<void(CProjectState& state, CEntTP** ppEnt)>;
    bool CollimateRow(int nRow, const CCollimate& collimate = CCollimate());

private:
    void SaveTiePoints();
    /// The row's entity while the project's entity map still holds it under the row's key; else
    /// null (the row's pointer is then not read).
    CEntTP* RegisteredEntity(const CRow& row) const;

    CProjectState& m_state;
    std::vector<CRow> m_rows;
};
