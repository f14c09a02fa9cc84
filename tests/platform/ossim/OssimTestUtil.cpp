/*
 * Gives the tests and benchmarks RPC models read from image metadata, the same parameters in
 * GDAL's structure, a library start from a preferences text, and cropped rasters. LoadTripletRpc
 * hands one metadata list to both GDAL and the ossim reader, so comparisons of the two start from
 * the same numbers. Failures to load or crop are reported to GoogleTest without ending the calling
 * test, so a caller that needs the result must check for it.
 */
#include "OssimTestUtil.h"

#include "support/TestData.h"

#include <ossim/imaging/ossimRpcMetadataReader.h>
#include <ossim/init/ossimInit.h>

#include <gdal_priv.h>
#include <gdal_utils.h>
#include <cstdio>
#include <gtest/gtest.h>

bool LoadTripletRpc(int index, TripletRpc& out)
{
    GDALAllRegister();
    const std::string path = TestDataPathStd(QString("pleiades-triplet/img_0%1.tif").arg(index));
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!ds)
    {
        ADD_FAILURE() << "cannot open " << path;
        return false;
    }
    // The list belongs to the dataset, so ds has to stay open until both readers have used it.
    char** md = ds->GetMetadata("RPC");
    if (!GDALExtractRPCInfoV2(md, &out.info))
    {
        ADD_FAILURE() << "no RPC metadata in " << path;
        return false;
    }
    std::string error;
    if (!ossimRpcMetadataReader::fromGdalMetadata(md, out.model, error))
    {
        ADD_FAILURE() << error;
        return false;
    }
    // As the image handler does: the model serves the crop, not the box of its scene's offsets.
    out.model.setImageSize(ossimDpt(ds->GetRasterXSize(), ds->GetRasterYSize()));
    return true;
}

GDALRPCInfoV2 ToGdalInfo(const ossimRpcModel& model)
{
    ossimRpcModel::rpcModelStruct p;
    model.getRpcParameters(p);
    // Value initialisation leaves the fields not set below, such as the error terms, at zero.
    GDALRPCInfoV2 info{};
    info.dfLINE_OFF = p.lineOffset;
    info.dfSAMP_OFF = p.sampOffset;
    info.dfLAT_OFF = p.latOffset;
    info.dfLONG_OFF = p.lonOffset;
    info.dfHEIGHT_OFF = p.hgtOffset;
    info.dfLINE_SCALE = p.lineScale;
    info.dfSAMP_SCALE = p.sampScale;
    info.dfLAT_SCALE = p.latScale;
    info.dfLONG_SCALE = p.lonScale;
    info.dfHEIGHT_SCALE = p.hgtScale;
    // Copied index by index without reordering, which relies on both structures listing the 20
    // polynomial terms in the same order.
    for (int i = 0; i < 20; ++i)
    {
        info.adfLINE_NUM_COEFF[i] = p.lineNumCoef[i];
        info.adfLINE_DEN_COEFF[i] = p.lineDenCoef[i];
        info.adfSAMP_NUM_COEFF[i] = p.sampNumCoef[i];
        info.adfSAMP_DEN_COEFF[i] = p.sampDenCoef[i];
    }
    // Bounds of the whole globe, so that the box excludes no ground point.
    info.dfMIN_LONG = -180.0;
    info.dfMIN_LAT = -90.0;
    info.dfMAX_LONG = 180.0;
    info.dfMAX_LAT = 90.0;
    return info;
}

bool SameRpcParameters(const ossimRpcModel::rpcModelStruct& a, const ossimRpcModel::rpcModelStruct& b)
{
    // Compared without tolerance: a rounding difference in one value gives false, and so does a
    // NaN on either side.
    bool same = a.lineScale == b.lineScale && a.sampScale == b.sampScale && a.latScale == b.latScale &&
                a.lonScale == b.lonScale && a.hgtScale == b.hgtScale && a.lineOffset == b.lineOffset &&
                a.sampOffset == b.sampOffset && a.latOffset == b.latOffset && a.lonOffset == b.lonOffset &&
                a.hgtOffset == b.hgtOffset && a.type == b.type;
    for (int i = 0; i < 20; ++i)
        same = same && a.lineNumCoef[i] == b.lineNumCoef[i] && a.lineDenCoef[i] == b.lineDenCoef[i] &&
               a.sampNumCoef[i] == b.sampNumCoef[i] && a.sampDenCoef[i] == b.sampDenCoef[i];
    return same;
}

bool InitializeWithPreferences(const std::string& sPath, const std::string& sText)
{
    // Binary mode keeps the CR LF line ends of the text as they are.
    std::FILE* f = std::fopen(sPath.c_str(), "wb");
    if (!f)
        return false;
    const bool bWritten = std::fwrite(sText.data(), 1, sText.size(), f) == sText.size();
    // fclose comes first in the condition so that the file is closed even after a short write. Its
    // result matters too, because buffered bytes may only reach the disk here.
    if (std::fclose(f) != 0 || !bWritten)
        return false;
    // initialize takes pointers to writable characters, hence the local copies of the path and the
    // flag. The flag sits at argv[0], where a program name would normally be.
    std::string path = sPath;
    char flag[8] = "-P";
    char* argv[] = {flag, path.data()};
    ossimInit::instance()->initialize(2, argv);
    return true;
}

std::string CropRaster(const std::string& source, const std::string& target, const double window[4],
                       std::vector<const char*> extra)
{
    GDALAllRegister();
    GDALDatasetUniquePtr ds(GDALDataset::Open(source.c_str(), GDAL_OF_RASTER));
    EXPECT_TRUE(ds) << source;
    // EXPECT_TRUE only records the failure, so the function must leave by itself; the returned
    // path then names a file that was not written by this call.
    if (!ds)
        return target;
    // args stores bare pointers into these strings, so they must live until the options have been
    // built.
    const std::string win[4] = {std::to_string(window[0]), std::to_string(window[1]), std::to_string(window[2]),
                                std::to_string(window[3])};
    std::vector<const char*> args = {"-projwin", win[0].c_str(), win[1].c_str(), win[2].c_str(), win[3].c_str()};
    args.insert(args.end(), extra.begin(), extra.end());
    // GDAL finds the end of the list by this null, so it has to follow the extra options.
    args.push_back(nullptr);
    GDALTranslateOptions* options = GDALTranslateOptionsNew(const_cast<char**>(args.data()), nullptr);
    GDALDatasetH out = GDALTranslate(target.c_str(), ds.get(), options, nullptr);
    GDALTranslateOptionsFree(options);
    EXPECT_TRUE(out) << target;
    // Closing writes out what is still cached; only then can the caller open the target by its
    // path.
    GDALClose(out);
    return target;
}
