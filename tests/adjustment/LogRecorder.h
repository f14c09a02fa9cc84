/*
 * Registers itself as a log listener for its own lifetime and keeps each row received, in arrival
 * order, for tests to search by case-sensitive substring.
 */
#pragma once

// The log rows written while a recorder lives.

#include "project/LogMessage.h"

#include <QString>

#include <vector>

struct SLogRecorder : CLogListener
{
    SLogRecorder() { AddLogListener(this); }
    ~SLogRecorder() override { RemoveLogListener(this); }
    void OnLogRow(const QString& sRow) override { rows.push_back(sRow); }
    bool Has(const QString& s) const
    {
        for (const QString& r : rows)
            if (r.contains(s))
                return true;
        return false;
    }
    std::vector<QString> rows;
};
