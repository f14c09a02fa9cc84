/*
 * Rings the desktop bell as the default beep service; the free Beep asks the slot on each call, so
 * a service installed through UiSetBeepService takes over from the next beep.
 */
#include "ui/Beep.h"

#include "ui/AppInit.h"

#include <QApplication>

namespace
{
class CBellBeepService : public IBeepService
{
public:
    void Beep(unsigned int, unsigned int) override
    {
        // The cast gives null without a QApplication, so a console program makes no sound.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) && !UiIsHeadless())
            QApplication::beep();
    }
};

using CBeepSlot = TServiceSlot<IBeepService, CBellBeepService>;
} // namespace

IBeepService* UiSetBeepService(IBeepService* pService)
{
    return CBeepSlot::Set(pService);
}

void Beep(unsigned int nFrequency, unsigned int nMilliseconds)
{
    CBeepSlot::Get().Beep(nFrequency, nMilliseconds);
}
