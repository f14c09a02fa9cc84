#pragma once

#include <string>
#include <vector>

/// Thin string type of the sensor-model interfaces; converts from and to std::string.
class ossimString : public std::string
{
public:
    ossimString() = default;
    ossimString(const std::string& s) : std::string(s) {}
    ossimString(std::string&& s) : std::string(std::move(s)) {}
    ossimString(const char* s) : std::string(s ? s : "") {}
    ossimString(const char* s, std::size_t n) : std::string(s, n) {}

    const char* chars() const { return c_str(); }
    const std::string& string() const { return *this; }

    ossimString downcase() const;
    ossimString upcase() const;
    /// Without leading and trailing blanks, tabs, CR and LF.
    ossimString trim() const;
    bool contains(const std::string& s) const { return find(s) != npos; }
    /// Pieces between the separator characters; empty pieces are dropped when skipBlankFields is set.
    std::vector<ossimString> split(const std::string& separators, bool skipBlankFields = false) const;

    /// C-locale conversions; a text that is not entirely a number gives NaN (toDouble) or 0 (toInt).
    double toDouble() const;
    int toInt() const;
    bool toBool() const;
    /// Parses the whole text as a number in the C locale; false when it is not one.
    bool toDouble(double& value) const;

    /// Shortest text that reads back to exactly the same double (C locale); "nan" for NaN.
    static ossimString toString(double value);
    static ossimString toString(int value) { return std::to_string(value); }
};
