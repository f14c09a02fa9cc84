#pragma once

#include <QString>

#include <exception>

/// The operator's words for an exception that ended a search or an adjustment: "not enough
/// memory" for a failed allocation, else the exception's own text.
QString RunFailureText(const std::exception& e);
