#pragma once

/// One replaceable service of the toolkit (message boxes, file dialogs, popup menus): the
/// default implementation unless another one is installed. User-interface thread only.
template <class IService, class CDefault>
class TServiceSlot
{
public:
    static IService& Get()
    {
        static CDefault s_default;
        return Installed() ? *Installed() : s_default;
    }

    /// Installs `pService` (not owned); nullptr restores the default. Returns the one before.
    static IService* Set(IService* pService)
    {
        IService* pPrevious = Installed();
        Installed() = pService;
        return pPrevious;
    }

private:
    static IService*& Installed()
    {
        static IService* s_pInstalled = nullptr;
        return s_pInstalled;
    }
};

/// Installs a service for the lifetime of the guard, then restores the one installed before.
/// `SetService` is the service's installer, e.g. UiSetMessageBoxService.
template <class IService, IService* (*SetService)(IService*)>
class TServiceGuard
{
public:
    explicit TServiceGuard(IService& service) : m_pPrevious(SetService(&service)) {}
    ~TServiceGuard() { SetService(m_pPrevious); }
    TServiceGuard(const TServiceGuard&) = delete;
    TServiceGuard& operator=(const TServiceGuard&) = delete;

private:
    IService* m_pPrevious;
};
