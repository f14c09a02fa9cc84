#pragma once

#include "support/TestData.h"

#include <ossim/base/ossimGpt.h>
#include <ossim/imaging/ossimRpcMetadataReader.h>
#include <ossim/projection/ossimRpcModel.h>

#include <gdal_priv.h>
#include <cstdio>

#include <random>

/// The RPC model of triplet image index (1 to 3), read from the image's RPC metadata;
/// false, with the reason on stderr, when it cannot be read.
inline bool LoadTripletModel(int index, ossimRpcModel& model)
{
    GDALAllRegister();
    const std::string path = TestDataPathStd(QString("pleiades-triplet/img_0%1.tif").arg(index));
    GDALDatasetUniquePtr ds(GDALDataset::Open(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
    if (!ds)
    {
        std::fprintf(stderr, "cannot open %s\n", path.c_str());
        return false;
    }
    std::string error;
    if (!ossimRpcMetadataReader::fromGdalMetadata(ds->GetMetadata("RPC"), model, error))
    {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    return true;
}

/// Uniform ground point of a model's validity box (offset +- scale on each axis).
inline ossimGpt RandomGroundPoint(const ossimRpcModel& model, std::mt19937& rng, double fraction = 1.0)
{
    ossimRpcModel::rpcModelStruct p;
    model.getRpcParameters(p);
    std::uniform_real_distribution<double> u(-fraction, fraction);
    return ossimGpt(p.latOffset + u(rng) * p.latScale, p.lonOffset + u(rng) * p.lonScale,
                    p.hgtOffset + u(rng) * p.hgtScale);
}
