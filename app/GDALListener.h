#pragma once

#include <QLabel>
#include <QPointer>
#include <QProgressBar>

#include <cpl_port.h>

#include <string>

/// Shows the progress of a long GDAL operation (overview building and the like) in a progress
/// bar and two labels, and lets the operator stop it. Pass CGDALListener::Progress as the
/// operation's progress function and the listener as its user data. Any of the widgets may be
/// null or be deleted while the operation runs. User-interface thread only: Progress pumps
/// pending events, so other handlers (among them the one that sets m_nAbort) run meanwhile.
class CGDALListener
{
public:
    CGDALListener(QProgressBar* pProgressBar, QLabel* pMessageLabel, QLabel* pPercentLabel);
    virtual ~CGDALListener();

    /// GDAL progress function; pUserData is the CGDALListener* (or null). Returns 1 to go on,
    /// 0 once m_nAbort is nonzero.
    static int CPL_STDCALL Progress(double dfComplete, const char* pszMessage, void* pUserData);

    QPointer<QProgressBar> m_pProgressBar;  //!< gets the percentage
    QPointer<QLabel> m_pMessageLabel;       //!< shows the last message
    QPointer<QLabel> m_pPercentLabel;       //!< shows "<n> %"
    int m_nAbort = 0;                       //!< nonzero asks GDAL to stop
    int m_nLastPercent = 0;                 //!< the percentage shown last
    std::string m_sLastMessage;             //!< the message shown last
};
