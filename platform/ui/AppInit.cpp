#include "ui/AppInit.h"

#include <clocale>

void UiInitApplication()
{
    std::setlocale(LC_NUMERIC, "C");
}
