/*
 * Turns a text file of points into control point records in stages. ParseFile splits the file into
 * m_parsed, RebuildPoints picks and orders its columns into m_points, and Import converts chosen
 * rows of m_points into m_controlPoints. m_parsed, m_parsedLines and m_points share one row index,
 * which lets a skipped row be reported by its line in the file. Edits such as new ids, changed
 * signs or converted coordinates live in m_points alone, so parsing again or changing an
 * assignment discards them. Comment characters and separators must be set before ParseFile, and
 * are also kept in the user profile.
 */
#include "measurement/PointsImportModel.h"

#include "geometry/GeometryDefs.h"
#include "measurement/ParseIt.h"
#include "nertools/nertools.h"
#include "project/LogMessage.h"

#include <QRegularExpression>

#include <charconv>
#include <limits>
#include <cstdlib>

namespace
{
const QString kSection = QStringLiteral("PointFile");
constexpr int kProfileChars = 128;   // values up to 127 characters
constexpr int kMaxNameChars = 1023;

QString ProfileValue(const QString& sKey, const QString& sDefault)
{
    QString sValue;
    NVT_GetUserProfileString(kSection, sKey, sDefault, sValue, kProfileChars);
    return sValue;
}

/// atof in the C locale: the leading number of the text, 0 when it starts with none.
double LeadingNumber(const QString& sText)
{
    // Created on the first call and kept for the life of the process. Naming the C locale makes
    // "1.5" read as 1.5 even where the user's locale has a decimal comma.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return strtod_l(sText.toUtf8().constData(), nullptr, cLocale);
}

/// The shortest text that reads back as exactly dValue.
QString ExactText(double dValue)
{
    // 64 characters exceed the longest shortest-form double, so the conversion cannot run out of
    // room.
    char acBuffer[64];
    const auto result = std::to_chars(acBuffer, acBuffer + sizeof acBuffer, dValue);
    return QString::fromLatin1(acBuffer, result.ptr - acBuffer);
}

// The preset tells the caller that no number was read, since the conversion's own result is
// dropped. Callers pick a value that they then reject, such as -1 for a variance or NOT_MEASURED
// for a coordinate.
double CellNumber(const QString& sText, double dPreset)
{
    double dValue = dPreset;
    NVT_StringToDouble(sText, dValue);
    return dValue;
}

/// The line of the file (from 1) on which each field of a split at line feeds and carriage
/// returns starts, field 1 first; a carriage return and line feed end one line together.
std::vector<int> FieldLines(const QString& sText)
{
    std::vector<int> lines{1};
    int nLine = 1;
    for (qsizetype i = 0; i < sText.size(); ++i)
    {
        const QChar c = sText[i];
        if (c != u'\n' && c != u'\r')
            continue;
        // A carriage return directly before a line feed does not advance the count; the line feed
        // does. For "a\r\nb" the fields are "a", an empty one and "b", and the result is 1, 1, 2.
        if (c == u'\n' || i + 1 == sText.size() || sText[i + 1] != u'\n')
            ++nLine;
        lines.push_back(nLine);
    }
    return lines;
}
} // namespace

// pExisting is kept as a pointer, so the map must outlive the model. It may be null, in which case
// automatic ids start without regard to listed points.
CPointsImportModel::CPointsImportModel(int nMode, const std::map<QString, CGroundPt*>* pExisting)
    : m_nMode(nMode == 0 ? 0 : 1), m_pExisting(pExisting)
{
}

QStringList CPointsImportModel::TargetTitles() const
{
    QStringList titles{QStringLiteral("ID"), QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Z")};
    if (m_nMode == 0)
        titles << QStringLiteral("Var XY") << QStringLiteral("Var Z");
    return titles;
}

QString CPointsImportModel::ProfileComments()
{
    return ProfileValue(QStringLiteral("Comments"), QStringLiteral("#%@+"));
}

QString CPointsImportModel::ProfileSeparators()
{
    return ProfileValue(QStringLiteral("Separators"), QStringLiteral(", ;"));
}

void CPointsImportModel::SetComments(const QString& sComments)
{
    m_strComments = sComments;
    NVT_WriteUserProfileString(kSection, QStringLiteral("Comments"), sComments);
}

void CPointsImportModel::SetSeparators(const QString& sSeparators)
{
    // The tab is added only to the separators in use. The profile keeps the user's text, so
    // reading it back and setting it again does not pile up tabs.
    m_strSeparators = sSeparators + QLatin1Char('\t');
    NVT_WriteUserProfileString(kSection, QStringLiteral("Separators"), sSeparators);
}

bool CPointsImportModel::ParseFile(CProgressSink* pProgress)
{
    // Cleared before reading, so a file that cannot be read leaves no rows of the previous one. An
    // empty path also ends with no rows, but returns true.
    m_parsed.clear();
    m_parsedLines.clear();
    m_nParsedColumns = 0;
    bool bRead = true;
    if (!m_strFilePath.isEmpty())
    {
        CParseIt lines;
        bRead = lines.ParseFile(m_strFilePath, QStringLiteral("\n\r"));
        if (bRead)
        {
            const int nLines = lines.GetFieldCount();
            const std::vector<int> fileLines = FieldLines(lines.HeldText());
            if (pProgress)
            {
                pProgress->SetRange(0, nLines);
                pProgress->SetPos(0);
            }
            for (int n = 1; n <= nLines; ++n)
            {
                if (pProgress)
                    pProgress->SetPos(n);
                const QString sLine = lines.GetField(n).Text();
                // The empty test must come first because front() needs at least one character. It
                // also drops the empty field between a carriage return and its line feed. A
                // comment character counts only as the very first character of the line.
                if (sLine.isEmpty() || m_strComments.contains(sLine.front()))
                    continue;
                CParseIt values;
                values.Parse(sLine, m_strSeparators);
                QStringList row;
                for (int j = 1; j <= values.GetFieldCount(); ++j)
                    row << values.GetField(j).Text();
                m_nParsedColumns = std::max(m_nParsedColumns, static_cast<int>(row.size()));
                m_parsed.push_back(std::move(row));
                // Fields are numbered from 1 and fileLines from 0. The index holds only while
                // FieldLines splits the text at the same characters as the parse above.
                m_parsedLines.push_back(fileLines[static_cast<size_t>(n - 1)]);
            }
            if (pProgress)
                pProgress->SetPos(0);
        }
    }
    RebuildPoints();
    return bRead;
}

void CPointsImportModel::Assign(ETarget eTarget, int nColumn)
{
    if (eTarget < 0 || eTarget >= TargetCount())
        return;
    // The column is not checked here: one outside a row simply gives an empty cell in
    // RebuildPoints.
    m_anAssignment[eTarget] = nColumn;
    RebuildPoints();
}

void CPointsImportModel::ResetAssignments()
{
    // Only ID, X, Y and Z return to columns 0 to 3; the variance assignments stay as they are.
    for (int i = TargetId; i <= TargetZ; ++i)
        m_anAssignment[i] = i;
    RebuildPoints();
}

void CPointsImportModel::RebuildPoints()
{
    m_points.clear();
    m_points.reserve(m_parsed.size());
    for (const QStringList& parsed : m_parsed)
    {
        QStringList row;
        // value() yields an empty string for a column the row does not have, so short rows still
        // get a cell for each target. With X assigned to column 2, the parsed row "A7", "10", "20"
        // gives "20" for X. Lowering the case affects names too: "A7" becomes "a7".
        for (int t = 0; t < TargetCount(); ++t)
            row << parsed.value(m_anAssignment[t]).toLower();
        m_points.push_back(std::move(row));
    }
}

void CPointsImportModel::AssignProgressiveIds()
{
    // The number is the row's position, from "ptc_000", with more digits when needed: row 1000
    // gets "ptc_1000". Import then finds the ids filled and assigns none itself.
    for (size_t i = 0; i < m_points.size(); ++i)
        m_points[i][TargetId] = QString::asprintf("ptc_%03d", static_cast<int>(i));
}

void CPointsImportModel::ChangeSign(int nColumn)
{
    if (nColumn < TargetX || nColumn > TargetZ)
        return;
    for (QStringList& row : m_points)
    {
        // Only the leading number survives, so "12.5m" becomes "-12.5". A zero, an empty cell or
        // plain text all end as "-0.000".
        const double dNegated = -LeadingNumber(row[nColumn]);
        row[nColumn] = dNegated == 0.0 ? QStringLiteral("-0.000") : ExactText(dNegated);
    }
}

void CPointsImportModel::SetColumnText(int nColumn, const QString& sText)
{
    if (nColumn < 0 || nColumn >= TargetCount())
        return;
    for (QStringList& row : m_points)
        row[nColumn] = sText;
}

bool CPointsImportModel::AcceptVarianceAnswer(QString& sAnswer)
{
    // An empty answer is rewritten as "-" for the caller too, so both mean variance 0 from here
    // on. The preset of -1 makes a text without a number fail like a negative one.
    if (sAnswer.isEmpty())
        sAnswer = QStringLiteral("-");
    if (sAnswer == QLatin1String("-"))
        return true;
    return CellNumber(sAnswer, -1.0) >= 0.0;
}

QByteArray CPointsImportModel::FormatRows(const std::vector<int>& rows, QChar cSeparator) const
{
    QByteArray text;
    for (int nRow : rows)
    {
        // Rows outside the table are skipped, and the others keep the caller's order.
        if (nRow < 0 || nRow >= static_cast<int>(m_points.size()))
            continue;
        text += m_points[nRow].join(cSeparator).toUtf8();
        text += '\n';
    }
    return text;
}

int CPointsImportModel::ConvertRows(const std::vector<int>& rows, const CConversion& convert)
{
    std::vector<int> kept;
    std::vector<double> adX, adY;
    for (int nRow : rows)
    {
        if (nRow < 0 || nRow >= static_cast<int>(m_points.size()))
            continue;
        const double dX = CellNumber(m_points[nRow][TargetX], NOT_MEASURED);
        const double dY = CellNumber(m_points[nRow][TargetY], NOT_MEASURED);
        // NOT_MEASURED marks a cell without a number, so a row lacking X or Y is left out of the
        // mean and the conversion.
        if (dX == NOT_MEASURED || dY == NOT_MEASURED)
            continue;
        // kept, adX and adY grow together, so entry i of the coordinates belongs to row kept[i].
        kept.push_back(nRow);
        adX.push_back(dX);
        adY.push_back(dY);
    }
    if (kept.empty() || !convert)
        return static_cast<int>(kept.size());
    double dSumX = 0.0, dSumY = 0.0;
    for (size_t i = 0; i < kept.size(); ++i)
    {
        dSumX += adX[i];
        dSumY += adY[i];
    }
    std::vector<char> abConverted(kept.size(), 1);
    // The mean point is passed with Y before X: X values 10 and 20 with Y values 1 and 3 give 2,
    // then 15. If the conversion fails, no cell is changed; the return value counts rows with
    // usable coordinates, not converted ones.
    if (!convert(dSumY / kept.size(), dSumX / kept.size(), adX, adY, abConverted))
        return static_cast<int>(kept.size());
    for (size_t i = 0; i < kept.size(); ++i)
    {
        if (!abConverted[i])
            continue;
        // Six decimals are kept, so 12.5 is written as "12.500000".
        m_points[kept[i]][TargetX] = QString::asprintf("%lf", adX[i]);
        m_points[kept[i]][TargetY] = QString::asprintf("%lf", adY[i]);
    }
    return static_cast<int>(kept.size());
}

int CPointsImportModel::FirstAutomaticNumber() const
{
    int nFirst = 0;
    if (!m_pExisting)
        return nFirst;
    static const QRegularExpression kAutomatic(QStringLiteral("^ptc_(\\d+)$"),
                                               QRegularExpression::CaseInsensitiveOption);
    for (const auto& [sName, pPoint] : *m_pExisting)
    {
        const QRegularExpressionMatch match = kAutomatic.match(sName);
        bool bOk = false;
        const int nNumber = match.hasMatch() ? match.captured(1).toInt(&bOk) : 0;
        // toInt fails on a number too large for int, and the largest int is passed over because
        // adding 1 would overflow. With "ptc_007" and "PTC_012" listed, the result is 13.
        if (bOk && nNumber < std::numeric_limits<int>::max())
            nFirst = std::max(nFirst, nNumber + 1);
    }
    return nFirst;
}

int CPointsImportModel::Import(const std::vector<int>& rows, CProgressSink* pProgress)
{
    // Taking the larger value continues the numbering after both the listed points and the ids
    // given by earlier imports of this model.
    m_nNextAutoId = std::max(m_nNextAutoId, FirstAutomaticNumber());
    m_controlPoints.clear();
    if (pProgress)
    {
        pProgress->SetRange(0, static_cast<int>(rows.size()));
        pProgress->SetPos(0);
    }
    int nDone = 0;
    for (int nRow : rows)
    {
        if (pProgress)
            pProgress->SetPos(++nDone);
        if (nRow < 0 || nRow >= static_cast<int>(m_points.size()))
            continue;
        QStringList& row = m_points[nRow];
        PQIO_ControlPoint record;
        record.nKind = 1;
        record.szName = row[TargetId].left(kMaxNameChars);
        if (record.szName.isEmpty())
        {
            record.szName = QString::asprintf("ptc_%03d", m_nNextAutoId++);
            // Written back to the row, so importing it again reuses this id instead of taking
            // another number.
            row[TargetId] = record.szName;
        }
        record.dX = CellNumber(row[TargetX], NOT_MEASURED);
        record.dY = CellNumber(row[TargetY], NOT_MEASURED);
        record.dZ = CellNumber(row[TargetZ], NOT_MEASURED);
        if (m_nMode == 0)
        {
            for (auto [nColumn, pdVariance] : {std::pair{int(TargetVarXY), &record.dVarXY},
                                                std::pair{int(TargetVarZ), &record.dVarZ}})
            {
                // Empty, "-", unreadable and negative cells all end as variance 0, so a bad
                // variance never rejects the point.
                const QString& sCell = row[nColumn];
                *pdVariance = (sCell.isEmpty() || sCell == QLatin1String("-")) ? 0.0 : CellNumber(sCell, 0.0);
                if (*pdVariance < 0.0)
                    *pdVariance = 0.0;
            }
        }
        if (record.dX == NOT_MEASURED || record.dY == NOT_MEASURED || record.dZ == NOT_MEASURED)
        {
            QStringList reasons;
            for (auto [nColumn, pszName] :
                 {std::pair{int(TargetX), "X"}, {int(TargetY), "Y"}, {int(TargetZ), "Z"}})
            {
                const QString& sCell = row[nColumn];
                if (sCell.isEmpty())
                    reasons << QStringLiteral("no %1 value").arg(QLatin1String(pszName));
                else if (CellNumber(sCell, NOT_MEASURED) == NOT_MEASURED)
                    reasons << QStringLiteral("%1 \"%2\" is not a number").arg(QLatin1String(pszName), sCell);
            }
            LogMessage(
                QStringLiteral("Line %1 skipped: %2").arg(m_parsedLines[nRow]).arg(reasons.join(u"; ")));
            continue;
        }
        record.nState = 3;
        m_controlPoints.push_back(record);
    }
    if (pProgress)
        pProgress->SetPos(0);
    return static_cast<int>(m_controlPoints.size());
}
