/*
 * Turns GDAL's progress callbacks into widget updates and returns the operator's stop request to
 * GDAL. The listener arrives as the callback's user data and remembers the last percentage and
 * message, so the widgets are touched only on a change. Pending events run inside the callback,
 * which lets other handlers work during the operation.
 */
#include "app/GDALListener.h"

#include "nertools/nertools.h"

#include <algorithm>
#include <cmath>

CGDALListener::CGDALListener(QProgressBar* pProgressBar, QLabel* pMessageLabel, QLabel* pPercentLabel)
    : m_pProgressBar(pProgressBar), m_pMessageLabel(pMessageLabel), m_pPercentLabel(pPercentLabel)
{
}

CGDALListener::~CGDALListener() = default;

int CPL_STDCALL CGDALListener::Progress(double dfComplete, const char* pszMessage, void* pUserData)
{
    auto* pListener = static_cast<CGDALListener*>(pUserData);
    if (!pListener)
        return 1;
    // GDAL may report slightly outside 0..1; NaN counts as nothing done.
    const double dPercent = std::isnan(dfComplete) ? 0.0 : std::clamp(dfComplete * 100.0, 0.0, 100.0);
    const int nPercent = static_cast<int>(dPercent);
    if (pListener->m_nAbort)
        return 0;
    if (nPercent != pListener->m_nLastPercent)
    {
        if (pListener->m_pProgressBar)
            pListener->m_pProgressBar->setValue(nPercent);
        if (pListener->m_pPercentLabel)
            pListener->m_pPercentLabel->setText(QString::asprintf("%d %%", nPercent));
        // An abort set by a handler that runs here takes effect at the next call, because m_nAbort
        // was already tested above.
        NVT_PumpMessages();
    }
    // The pump may have deleted a label; QPointer tells.
    if (pszMessage && pListener->m_sLastMessage != pszMessage && pListener->m_pMessageLabel)
    {
        pListener->m_sLastMessage = pszMessage;
        pListener->m_pMessageLabel->setText(QString::fromUtf8(pszMessage));
    }
    pListener->m_nLastPercent = nPercent;
    return 1;
}
