#pragma once

// The converter window's progress bar: the main program's bar, kept painted while the engine
// works on the one thread.

#include "app/ProgressTimeToComplete.h"

class CPlomarProgress : public TProgressTimeToComplete
{
    Q_OBJECT

public:
    using TProgressTimeToComplete::TProgressTimeToComplete;

    /// Pumps pending messages, then sets the position (clamped to the range).
    void SetPos(int nPos) override;

    /// The "set current operation" request: a non-null text becomes the operation text; then
    /// messages are pumped.
    void SetCurrentOperation(const char* pszOperation);
};
