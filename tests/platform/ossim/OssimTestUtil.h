#pragma once

#include <ossim/projection/ossimRpcModel.h>

#include <gdal.h>
#include <gdal_alg.h>

#include <memory>
#include <string>
#include <vector>

/// GDAL's own RPC transformer over an RPC metadata set, for comparisons.
class GdalRpcTransformer
{
public:
    explicit GdalRpcTransformer(const GDALRPCInfoV2& info)
        : m_handle(GDALCreateRPCTransformerV2(&info, FALSE, 0.0, nullptr), GDALDestroyRPCTransformer)
    {
    }
    bool valid() const { return m_handle != nullptr; }
    /// Ground (lon, lat, h) to GDAL's pixel and line (pixel-corner convention).
    bool groundToImage(double lon, double lat, double h, double& pixel, double& line) const
    {
        double x = lon, y = lat, z = h;
        int ok = 0;
        GDALRPCTransform(m_handle.get(), TRUE, 1, &x, &y, &z, &ok);
        pixel = x;
        line = y;
        return ok != 0;
    }
    void* handle() const { return m_handle.get(); }

private:
    std::unique_ptr<void, void (*)(void*)> m_handle;
};

/// RPC metadata of a triplet image as GDAL reads it, and our model built from the same metadata.
struct TripletRpc
{
    GDALRPCInfoV2 info{};
    ossimRpcModel model;
};

/// index 1 to 3, the model with the image's size; fails the current test when the image or its
/// metadata cannot be read.
bool LoadTripletRpc(int index, TripletRpc& out);

/// GDAL's RPC metadata set for the parameters of one of our models.
GDALRPCInfoV2 ToGdalInfo(const ossimRpcModel& model);

/// Every parameter bit-identical.
bool SameRpcParameters(const ossimRpcModel::rpcModelStruct& a, const ossimRpcModel::rpcModelStruct& b);

/// Writes the preferences text to sPath and initialises the library with it as the program does
/// (argument count 2, "-P" and the path); false when the file cannot be written.
bool InitializeWithPreferences(const std::string& sPath, const std::string& sText);

/// Copy of a raster cut to a window of its own coordinates (upper left x, y, lower right x, y),
/// with extra options of gdal_translate; the target path.
std::string CropRaster(const std::string& source, const std::string& target, const double window[4],
                       std::vector<const char*> extra = {});
