/*
 * Turns RPC metadata from GDAL's name/value list, from RPB statements or from _RPC.TXT lines into
 * an ossimRpcModel. Each reader translates its own keys into one common form: a map of named
 * values and four coefficient lists, ordered line numerator, line denominator, sample numerator,
 * sample denominator. fromValues() then checks that form and builds the model, so the rules on
 * missing values sit in one place. The caller's model is written only on success; a failure leaves
 * it as it was and sets the error text.
 */
#include "ossim/imaging/ossimRpcMetadataReader.h"

#include "ossim/projection/ossimRpcModel.h"

#include <cpl_string.h>
#include <gdal.h>

#include <fstream>
#include <map>
#include <sstream>

namespace
{
// Sidecars are a few kilobytes; anything much larger is not one.
constexpr std::streamoff kMaxSidecarBytes = 1024 * 1024;

// Reads the whole file at once. Binary mode makes the size from tellg() match the bytes read;
// carriage returns therefore stay in the text, and the parsers treat them as separators.
bool readText(const ossimFilename& file, std::string& text, std::string& error)
{
    std::ifstream in(file.string(), std::ios::binary);
    if (!in)
    {
        error = "cannot open " + file;
        return false;
    }
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // A failed tellg() gives -1 and is refused here too, before the size is used for an
    // allocation.
    if (size <= 0 || size > kMaxSidecarBytes)
    {
        error = file + " is empty or too large for an RPC file";
        return false;
    }
    text.assign(static_cast<std::size_t>(size), '\0');
    // read() fails when fewer bytes arrive than were asked for, so a file that shrank meanwhile is
    // an error and not a text padded with zero bytes.
    if (!in.read(text.data(), size))
    {
        error = "cannot read " + file;
        return false;
    }
    return true;
}

// Builds the model from named values: the 10 offsets and scales and the 4 x 20 coefficients.
bool fromValues(const std::map<std::string, double>& v, const std::vector<double> coeffs[4], ossimRpcModel& model,
                std::string& error, const std::string& source)
{
    // The order is that of the first ten parameters of setAttributes(), to which p[0] to p[9] are
    // passed by position.
    static const char* const names[10] = {"SAMP_OFF", "LINE_OFF", "SAMP_SCALE", "LINE_SCALE", "LAT_OFF",
                                          "LONG_OFF", "HEIGHT_OFF", "LAT_SCALE", "LONG_SCALE", "HEIGHT_SCALE"};
    double p[10];
    for (int i = 0; i < 10; ++i)
    {
        const auto it = v.find(names[i]);
        if (it == v.end())
        {
            error = source + ": missing " + names[i];
            return false;
        }
        p[i] = it->second;
    }
    for (int k = 0; k < 4; ++k)
        if (coeffs[k].size() != 20)
        {
            error = source + ": a coefficient set does not hold 20 numbers";
            return false;
        }
    // Built in a local so that a refusal leaves the caller's model alone. The lists hold the line
    // polynomials first while setAttributes() wants the sample ones first, hence indices 2, 3, 0,
    // 1.
    ossimRpcModel m;
    if (!m.setAttributes(p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], p[9], coeffs[2], coeffs[3], coeffs[0],
                         coeffs[1], ossimRpcModel::B, true))
    {
        error = source + ": invalid RPC parameters (a scale is 0)";
        return false;
    }
    // The error figures are optional and count as 0 when the source has none.
    const auto bias = v.find("ERR_BIAS");
    const auto rand = v.find("ERR_RAND");
    m.setErrors(bias == v.end() ? 0.0 : bias->second, rand == v.end() ? 0.0 : rand->second);
    model = m;
    return true;
}

bool parseNumbers(const std::string& text, std::vector<double>& out)
{
    // Brackets, commas and white space all separate numbers, so "(1.5, -2)" gives 1.5 and -2. A
    // wrong count is not noticed here; fromValues() refuses lists that do not hold 20.
    out.clear();
    for (const ossimString& piece : ossimString(text).split(" ,\t\r\n()", true))
    {
        double d = 0.0;
        if (!piece.toDouble(d))
            return false;
        out.push_back(d);
    }
    return true;
}
}

namespace ossimRpcMetadataReader
{
bool fromGdalMetadata(char** md, ossimRpcModel& model, std::string& error)
{
    // One key serves as the probe that tells an image without RPC from one whose RPC is
    // incomplete, which gets a different message below.
    if (!md || !CSLFetchNameValue(md, "LINE_NUM_COEFF"))
    {
        error = "no RPC metadata";
        return false;
    }
    GDALRPCInfoV2 info;
    if (!GDALExtractRPCInfoV2(md, &info))
    {
        error = "the RPC metadata are incomplete";
        return false;
    }
    std::map<std::string, double> v = {{"SAMP_OFF", info.dfSAMP_OFF},     {"LINE_OFF", info.dfLINE_OFF},
                                       {"SAMP_SCALE", info.dfSAMP_SCALE}, {"LINE_SCALE", info.dfLINE_SCALE},
                                       {"LAT_OFF", info.dfLAT_OFF},       {"LONG_OFF", info.dfLONG_OFF},
                                       {"HEIGHT_OFF", info.dfHEIGHT_OFF}, {"LAT_SCALE", info.dfLAT_SCALE},
                                       {"LONG_SCALE", info.dfLONG_SCALE}, {"HEIGHT_SCALE", info.dfHEIGHT_SCALE},
                                       {"ERR_BIAS", info.dfERR_BIAS},     {"ERR_RAND", info.dfERR_RAND}};
    std::vector<double> c[4];
    // This order is the one fromValues() expects.
    const double* sets[4] = {info.adfLINE_NUM_COEFF, info.adfLINE_DEN_COEFF, info.adfSAMP_NUM_COEFF,
                             info.adfSAMP_DEN_COEFF};
    for (int k = 0; k < 4; ++k)
        c[k].assign(sets[k], sets[k] + 20);
    return fromValues(v, c, model, error, "RPC metadata");
}

bool fromRpbFile(const ossimFilename& file, ossimRpcModel& model, std::string& error)
{
    std::string text;
    if (!readText(file, text, error))
        return false;
    // The left side is in lower case because keys are lowered before the lookup; the right side
    // uses the names fromValues() looks for.
    static const std::map<std::string, std::string> keys = {
        {"lineoffset", "LINE_OFF"},     {"sampoffset", "SAMP_OFF"},     {"latoffset", "LAT_OFF"},
        {"longoffset", "LONG_OFF"},     {"heightoffset", "HEIGHT_OFF"}, {"linescale", "LINE_SCALE"},
        {"sampscale", "SAMP_SCALE"},    {"latscale", "LAT_SCALE"},      {"longscale", "LONG_SCALE"},
        {"heightscale", "HEIGHT_SCALE"}, {"errbias", "ERR_BIAS"},       {"errrand", "ERR_RAND"}};
    static const char* const coeffKeys[4] = {"linenumcoef", "linedencoef", "sampnumcoef", "sampdencoef"};
    std::map<std::string, double> v;
    std::vector<double> c[4];
    // Statements end with ';' and may span lines (the coefficient lists do); group lines
    // carry no ';' and are dropped first.
    std::string statements;
    for (const ossimString& line : ossimString(text).split("\n", true))
    {
        const ossimString t = line.trim().upcase();
        // If a line "BEGIN_GROUP = IMAGE" were kept, it would join the statement after it, the
        // first '=' would belong to the group, and that statement's value would be lost.
        if (t.rfind("BEGIN_GROUP", 0) == 0 || t.rfind("END_GROUP", 0) == 0)
            continue;
        // split() took the line break away; it is put back so that the last word of one line does
        // not run into the first of the next.
        statements += line + "\n";
    }
    for (const ossimString& statement : ossimString(statements).split(";", true))
    {
        const std::size_t eq = statement.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = ossimString(statement.substr(0, eq)).trim().downcase();
        const std::string value = statement.substr(eq + 1);
        // Keys found in neither table are ignored, whatever their value. A key that occurs twice
        // keeps its last value, and a repeated coefficient list replaces the earlier one.
        if (const auto it = keys.find(key); it != keys.end())
        {
            double d = 0.0;
            if (!ossimString(value).toDouble(d))
            {
                error = file + ": " + key + " is not a number";
                return false;
            }
            v[it->second] = d;
        }
        for (int k = 0; k < 4; ++k)
            if (key == coeffKeys[k] && !parseNumbers(value, c[k]))
            {
                error = file + ": " + key + " holds text that is not a number";
                return false;
            }
    }
    return fromValues(v, c, model, error, file);
}

bool fromRpcTxtFile(const ossimFilename& file, ossimRpcModel& model, std::string& error)
{
    std::string text;
    if (!readText(file, text, error))
        return false;
    std::map<std::string, double> v;
    // Coefficients come one per line with an index, so the lists get their full size beforehand
    // and are filled by position.
    std::vector<double> c[4] = {std::vector<double>(20, 0.0), std::vector<double>(20, 0.0),
                                std::vector<double>(20, 0.0), std::vector<double>(20, 0.0)};
    static const char* const coeffKeys[4] = {"LINE_NUM_COEFF_", "LINE_DEN_COEFF_", "SAMP_NUM_COEFF_",
                                             "SAMP_DEN_COEFF_"};
    int found[4] = {0, 0, 0, 0};
    for (const ossimString& line : ossimString(text).split("\n", true))
    {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const std::string key = ossimString(line.substr(0, colon)).trim().upcase();
        // Values may carry a unit ("18339.5 pixels").
        const std::vector<ossimString> words = ossimString(line.substr(colon + 1)).split(" \t\r", true);
        double d = 0.0;
        // Any line with a colon must have a number as its first word after it, even under an
        // unknown key; otherwise the whole file is refused.
        if (words.empty() || !words[0].toDouble(d))
        {
            error = file + ": " + key + " is not a number";
            return false;
        }
        bool isCoeff = false;
        for (int k = 0; k < 4; ++k)
        {
            const std::string prefix = coeffKeys[k];
            if (key.compare(0, prefix.size(), prefix) != 0)
                continue;
            isCoeff = true;
            const ossimString index = key.substr(prefix.size());
            // Indices in the file run from 1 to 20: LINE_NUM_COEFF_7 goes to c[0][6]. The range
            // test below guards that subscript.
            const int i = index.toInt();
            if (i < 1 || i > 20)
            {
                error = file + ": coefficient index out of range in " + key;
                return false;
            }
            c[k][i - 1] = d;
            ++found[k];
        }
        // The upper-case key is already the name fromValues() looks up, so no translation table is
        // needed.
        if (!isCoeff)
            v[key] = d;
    }
    // The lists have 20 entries from the start, so the size test in fromValues() cannot tell a
    // short set; a file with 19 lines for one set is refused here.
    for (int k = 0; k < 4; ++k)
        if (found[k] != 20)
        {
            error = file + std::string(": expected 20 ") + coeffKeys[k] + "n values";
            return false;
        }
    return fromValues(v, c, model, error, file);
}

ossimFilename findCompanion(const ossimFilename& image)
{
    const ossimString title = image.fileNoExtension();
    // The RPB file is tried first and wins when both companions exist.
    for (const std::string& name : {title + ".RPB", title + "_RPC.TXT"})
    {
        const ossimFilename f = image.findSiblingNoCase(name);
        if (!f.empty())
            return f;
    }
    return ossimFilename();
}

bool fromCompanion(const ossimFilename& companion, ossimRpcModel& model, std::string& error)
{
    // Any other extension is read as the line-by-line text form.
    if (companion.ext().downcase() == "rpb")
        return fromRpbFile(companion, model, error);
    return fromRpcTxtFile(companion, model, error);
}
}
