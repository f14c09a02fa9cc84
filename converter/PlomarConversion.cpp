/*
 * Converts one drawing by loading it into a temporary CAD drawing and saving that under the
 * target's format. The extensions decide first whether the pair is accepted and which path is
 * written. The engine reports through a plain function without a context pointer, so the running
 * conversion is kept in a file-wide pointer, through which the static callback reaches the object
 * and its progress sink. That shared pointer ties the code to one thread.
 */
#include "converter/PlomarConversion.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace
{
CPlomarConversion* g_pCurrent = nullptr;

bool IsVec(const QString& sExt)
{
    return sExt == QLatin1String("vec");
}

bool IsForeignDrawing(const QString& sExt)
{
    return sExt == QLatin1String("dwg") || sExt == QLatin1String("dxf");
}

QString ExtensionOf(const QString& sPath)
{
    return QFileInfo(sPath).suffix().toLower();
}

void PumpMessages()
{
    QCoreApplication::processEvents();
}
} // namespace

bool IsConvertiblePair(const QString& sSource, const QString& sTarget)
{
    const QString sFrom = ExtensionOf(sSource);
    const QString sTo = ExtensionOf(sTarget);
    // Exactly one side must be .vec, so .dwg to .dxf and .vec to .vec are both refused.
    return (IsVec(sFrom) && IsForeignDrawing(sTo)) || (IsForeignDrawing(sFrom) && IsVec(sTo));
}

QString WrittenTargetPath(const QString& sTarget)
{
    const QFileInfo info(sTarget);
    if (info.suffix().compare(QLatin1String("dwg"), Qt::CaseInsensitive) != 0)
        return sTarget;
    // Only the suffix is cut and the dot stays: "plan.v2.DWG" loses 3 of its 11 characters and
    // becomes "plan.v2.dxf".
    return sTarget.left(sTarget.size() - info.suffix().size()) + QStringLiteral("dxf");
}

CPlomarConversion::CPlomarConversion(QString sSource, QString sTarget, CProgressSink& progress)
    : m_sSource(std::move(sSource)), m_sTarget(std::move(sTarget)), m_progress(progress)
{
}

CPlomarConversion::~CPlomarConversion()
{
    if (g_pCurrent == this)
        g_pCurrent = nullptr;
}

CPlomarConversion* CPlomarConversion::Current()
{
    return g_pCurrent;
}

int CPlomarConversion::Convert()
{
    if (!IsConvertiblePair(m_sSource, m_sTarget))
        return 0;
    const QString sWritten = WrittenTargetPath(m_sTarget);
    // Messages are pumped during the run, so another conversion could start inside this one; the
    // outer one is remembered and becomes current again afterwards.
    CPlomarConversion* pOuter = g_pCurrent;
    g_pCurrent = this;
    CadOnEventLoadSave(&CPlomarConversion::LoadSaveProgressCallback);
    const VDWG hDrawing = CadCreate();
    // The save is attempted only after a successful load; the drawing is deleted below in either
    // case.
    const bool bDone = CadFileOpen(hDrawing, 0, m_sSource) && CadFileSaveAs(hDrawing, 0, sWritten);
    CadDelete(hDrawing);
    CadOnEventLoadSave(nullptr);
    g_pCurrent = pOuter;
    // The engine writes the target whole or not at all: a failed conversion wrote nothing, and
    // an existing target (not this run's) stays as it was.
    return bDone ? 1 : 0;
}

void CPlomarConversion::LoadSaveProgressCallback(VDWG, int nMode, int nEvent, int nPercent)
{
    if (g_pCurrent)
        g_pCurrent->OnLoadSave(nMode, nEvent, nPercent);
}

void CPlomarConversion::OnLoadSave(int nMode, int nEvent, int nPercent)
{
    switch (nEvent)
    {
    case CAD_LS_BEGIN:
        if (nMode == CAD_LS_LOAD)
            m_progress.SetOperationText(QStringLiteral("Converting file.."));
        else if (nMode == CAD_LS_SAVE)
            m_progress.SetOperationText(QStringLiteral("Saving file.."));
        m_progress.SetPos(0);
        m_progress.ResetTimer();   // restarts the estimate and pumps
        break;
    case CAD_LS_PROGRESS:
        m_progress.SetPos(nPercent);
        break;
    case CAD_LS_END:
        m_progress.SetOperationText(QString());
        m_progress.SetPos(0);
        break;
    default:
        break;
    }
    // Convert() blocks the user-interface thread, so the window repaints during the run only
    // because events are processed here.
    PumpMessages();
}
