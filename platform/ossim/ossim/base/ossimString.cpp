/*
 * Case, trimming, splitting and number conversions that do not depend on the locale for numbers.
 * The parsers trim first and then require std::from_chars to use up the whole remaining text.
 */
#include "ossim/base/ossimString.h"

#include <cctype>
#include <charconv>
#include <cmath>

ossimString ossimString::downcase() const
{
    std::string s(*this);
    // The cast matters: std::tolower is undefined for negative char values, which bytes above 127
    // can be.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

ossimString ossimString::upcase() const
{
    std::string s(*this);
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

ossimString ossimString::trim() const
{
    const char* ws = " \t\r\n";
    const size_type b = find_first_not_of(ws);
    if (b == npos)
        return ossimString();
    const size_type e = find_last_not_of(ws);
    return substr(b, e - b + 1);
}

std::vector<ossimString> ossimString::split(const std::string& separators, bool skipBlankFields) const
{
    std::vector<ossimString> out;
    size_type start = 0;
    while (true)
    {
        // "a,,b" split at "," gives "a", "" and "b"; an empty text gives one empty piece unless
        // blanks are skipped.
        const size_type pos = find_first_of(separators, start);
        const std::string piece = substr(start, pos == npos ? npos : pos - start);
        if (!(skipBlankFields && piece.empty()))
            out.emplace_back(piece);
        if (pos == npos)
            break;
        start = pos + 1;
    }
    return out;
}

bool ossimString::toDouble(double& value) const
{
    const ossimString t = trim();
    if (t.empty())
        return false;
    const char* b = t.data();
    const char* e = b + t.size();
    // std::from_chars does not accept a leading plus sign, so it is stepped over.
    if (*b == '+')
        ++b;
    const auto r = std::from_chars(b, e, value);
    // Trailing text ("12m") and out-of-range numbers ("1e999") both fail here.
    return r.ec == std::errc() && r.ptr == e;
}

double ossimString::toDouble() const
{
    double v = 0.0;
    return toDouble(v) ? v : std::nan("");
}

int ossimString::toInt() const
{
    const ossimString t = trim();
    int v = 0;
    const char* b = t.data();
    if (!t.empty() && *b == '+')
        ++b;
    const char* e = t.data() + t.size();
    const auto r = std::from_chars(b, e, v);
    // "12.5" gives 0, because parsing stops at the point; so does 3000000000, which overflows int.
    return r.ec == std::errc() && r.ptr == e ? v : 0;
}

bool ossimString::toBool() const
{
    const ossimString t = trim().downcase();
    return t == "true" || t == "yes" || t == "1" || t == "on";
}

ossimString ossimString::toString(double value)
{
    if (std::isnan(value))
        return ossimString("nan");
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, value);
    return ossimString(buf, static_cast<std::size_t>(r.ptr - buf));
}
