/*
 * Picks failure text by the exception's runtime type.
 */
#include "adjustment/RunFailure.h"

#include <new>

QString RunFailureText(const std::exception& e)
{
    // On a mismatch the pointer cast yields null instead of throwing.
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("not enough memory");
    return QString::fromLocal8Bit(e.what());
}
