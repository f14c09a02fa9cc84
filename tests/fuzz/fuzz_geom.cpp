// Keyword lists (.geom files) through ossimKeywordlist::parseString, and the RPC models in them
// through ossimRpcModel::loadState with no prefix and under "projection." (the two places a
// refined-model file holds its model). A list that parses is written and reads back to the same
// keys and values; a model that loads saves to a list that loads again and saves the same.
#include "FuzzSupport.h"

#include <ossim/base/ossimKeywordlist.h>
#include <ossim/projection/ossimRpcModel.h>

#include <string>

namespace
{

/// Near the triplet: one degree of longitude and latitude over a 20000-pixel image.
ossimRpcModel SeedModel()
{
    ossimRpcModel::rpcModelStruct m{};
    m.type = 'B';
    m.lineOffset = 10000.0;
    m.sampOffset = 10000.0;
    m.latOffset = 43.27;
    m.lonOffset = 5.53;
    m.hgtOffset = 300.0;
    m.lineScale = 10000.0;
    m.sampScale = 10000.0;
    m.latScale = 0.05;
    m.lonScale = 0.07;
    m.hgtScale = 500.0;
    m.lineDenCoef[0] = m.sampDenCoef[0] = 1.0;
    m.lineNumCoef[2] = -1.0; // line grows southwards
    m.sampNumCoef[1] = 1.0;
    m.lineNumCoef[3] = 0.01;
    m.sampNumCoef[7] = 0.002;
    ossimRpcModel model;
    model.setAttributes(m);
    return model;
}

void WriteSeeds(const QString& sFolder)
{
    const ossimRpcModel model = SeedModel();
    ossimKeywordlist plain;
    model.saveState(plain);
    FuzzSeed(sFolder, "rpc.geom", QByteArray::fromStdString(plain.toString()));

    ossimKeywordlist derived;
    model.saveState(derived, "projection.");
    derived.add("type", "ossimImageGeometry");
    derived.add("projection.", "type", "ossimQuickbirdRpcModel");
    derived.add("projection.", "image_id", "PHR1A_P_2012\n  second line");
    derived.add("projection.", "sensor", "\"quoted\"");
    derived.remove("projection.", "meters_per_pixel_x");
    FuzzSeed(sFolder, "derived.geom", QByteArray::fromStdString(derived.toString()));

    FuzzSeed(sFolder, "quoted.geom",
             "// comment\r\na: \"\"\"one\"\"\"\r\nb:  \"\"\"two\r\nthree: 3\r\n\"\"\"\r\n"
             "c: \"plain\"\r\nd: x\"\"\"y\n");
}

/// The list written as text and read again; it must read, with the same keys and values.
ossimKeywordlist ReadBack(const ossimKeywordlist& kwl, const char* pszWhat)
{
    ossimKeywordlist back;
    if (!back.parseString(kwl.toString()))
        FuzzFinding(pszWhat);
    if (back.getMap() != kwl.getMap())
        FuzzFinding("a written keyword list reads back to other keys or values");
    return back;
}

} // namespace

ZT_FUZZ_INITIALIZE(WriteSeeds)

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    ossimKeywordlist kwl;
    if (!kwl.parseString(std::string(reinterpret_cast<const char*>(pData), nSize)))
    {
        if (kwl.getErrorMessage().empty() || !kwl.empty())
            FuzzFinding("a refused keyword list gives no reason or keeps entries");
        return 0;
    }
    ReadBack(kwl, "a keyword list that read does not read after a write");

    for (const char* pszPrefix : {static_cast<const char*>(nullptr), "projection."})
    {
        ossimRpcModel model;
        if (!model.loadState(kwl, pszPrefix))
            continue;
        ossimKeywordlist saved;
        if (!model.saveState(saved, pszPrefix))
            FuzzFinding("a model that loaded cannot be saved");
        ossimRpcModel again;
        if (!again.loadState(ReadBack(saved, "the list of a loaded model does not read"), pszPrefix))
            FuzzFinding("the saved list of a loaded model does not load");
        ossimKeywordlist savedAgain;
        if (!again.saveState(savedAgain, pszPrefix) || savedAgain.getMap() != saved.getMap())
            FuzzFinding("a model changes through a save and a load");
    }
    return 0;
}
