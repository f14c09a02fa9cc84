#pragma once

// Short beeps of a given pitch and length.

#include "ui/ServiceSlot.h"

/// Where beeps go. The default rings the desktop's bell (the pitch and length cannot be chosen
/// there) and stays silent where no operator is present (UiIsHeadless); tests install a recorder.
class IBeepService
{
public:
    virtual ~IBeepService() = default;
    virtual void Beep(unsigned int nFrequency, unsigned int nMilliseconds) = 0;
};

/// Installs `pService` (not owned); nullptr restores the default. Returns the one before.
IBeepService* UiSetBeepService(IBeepService* pService);
using CBeepServiceGuard = TServiceGuard<IBeepService, &UiSetBeepService>;

/// A beep of nFrequency hertz for nMilliseconds through the installed service.
void Beep(unsigned int nFrequency, unsigned int nMilliseconds);
