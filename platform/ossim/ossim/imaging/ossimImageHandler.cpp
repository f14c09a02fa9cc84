/*
 * Serves a raster file through GDAL as tiles, value ranges and an RPC geometry. A successful
 * open() fills the dataset, the scalar type and the null values that the other methods read;
 * without a dataset the size queries give 0, and getTile and getImageGeometry give null pointers.
 * getTile clips the request to the chosen level and reads straight into a tile already filled with
 * null values. The geometry is made at the first request and kept until close() or a changed
 * setUseGeomFile setting drops it.
 */
#include "ossim/imaging/ossimImageHandler.h"

#include "ossim/base/ossimKeywordlist.h"
#include "ossim/imaging/ossimRpcMetadataReader.h"
#include "ossim/projection/ossimRpcModel.h"

#include <cpl_error.h>
#include <gdal_priv.h>

#include <limits>

namespace
{
// A single tile of more than this is refused rather than allocated.
constexpr std::uint64_t kMaxTileBytes = 1ull << 30;

// Storage type plus metadata hints decide the scalar type, because GDAL's data type alone does not
// tell signed bytes or 11-bit samples apart. Types outside the switch, complex ones for example,
// come back as unknown, which makes open() refuse the file.
ossimScalarType scalarTypeOf(GDALRasterBand* band)
{
    const char* nbits = band->GetMetadataItem("NBITS", "IMAGE_STRUCTURE");
    switch (band->GetRasterDataType())
    {
    case GDT_Byte:
    {
        const char* pixelType = band->GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
        return pixelType && EQUAL(pixelType, "SIGNEDBYTE") ? OSSIM_SINT8 : OSSIM_UINT8;
    }
    // 16-bit storage with NBITS=11 holds 0 to 2047, and getMaxPixelValue reports that range; any
    // other NBITS, 12 for example, counts as full 16-bit.
    case GDT_UInt16: return nbits && std::atoi(nbits) == 11 ? OSSIM_USHORT11 : OSSIM_UINT16;
    case GDT_Int16: return OSSIM_SINT16;
    case GDT_UInt32: return OSSIM_UINT32;
    case GDT_Int32: return OSSIM_SINT32;
    case GDT_Float32: return OSSIM_FLOAT32;
    case GDT_Float64: return OSSIM_FLOAT64;
    default: return OSSIM_SCALAR_UNKNOWN;
    }
}

// Type of the buffer RasterIO fills. It must have the sample size ossimScalarSizeInBytes gives,
// since getTile derives its strides from that. Signed bytes travel as GDT_Byte with their bits
// unchanged, and 11-bit samples as plain 16-bit.
GDALDataType gdalTypeOf(ossimScalarType t)
{
    switch (t)
    {
    case OSSIM_UINT8:
    case OSSIM_SINT8: return GDT_Byte;
    case OSSIM_UINT16:
    case OSSIM_USHORT11: return GDT_UInt16;
    case OSSIM_SINT16: return GDT_Int16;
    case OSSIM_UINT32: return GDT_UInt32;
    case OSSIM_SINT32: return GDT_Int32;
    case OSSIM_FLOAT32: return GDT_Float32;
    case OSSIM_FLOAT64: return GDT_Float64;
    default: return GDT_Unknown;
    }
}
}

void ossimImageHandler::DatasetDeleter::operator()(GDALDataset* ds) const
{
    GDALClose(ds);
}

ossimImageHandler::ossimImageHandler() = default;
ossimImageHandler::~ossimImageHandler() = default;

// The copy gets a dataset of its own by opening the file again, so the two handlers share no GDAL
// state. The caller owns the result.
ossimImageHandler* ossimImageHandler::dup() const
{
    auto copy = std::make_unique<ossimImageHandler>();
    return copy->open(m_file) ? copy.release() : nullptr;
}

bool ossimImageHandler::open(const ossimFilename& file)
{
    // Must come first: the null values are appended below, so those of an earlier file would
    // otherwise stay in front and shift the band index.
    close();
    GDALAllRegister();
    m_file = file;
    std::string sWhy; // GDAL's own reason, kept out of the process-wide error state
    {
        CPLErrorHandlerPusher quiet(CPLQuietErrorHandler);
        CPLErrorStateBackuper keep;
        m_dataset.reset(GDALDataset::Open(file.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY));
        // Read inside this block, because the state backup restores the earlier error, and with it
        // the earlier message, when the block ends.
        if (!m_dataset)
            sWhy = CPLGetLastErrorMsg();
    }
    if (!m_dataset || m_dataset->GetRasterCount() < 1)
    {
        m_error = "cannot open the image " + file + (sWhy.empty() ? std::string() : ": " + sWhy);
        m_dataset.reset();
        return false;
    }
    // Band 1 sets the type for the whole image; RasterIO converts bands stored in another type to
    // it when tiles are read.
    m_scalar = scalarTypeOf(m_dataset->GetRasterBand(1));
    if (m_scalar == OSSIM_SCALAR_UNKNOWN)
    {
        m_error = "unsupported pixel type in " + file;
        m_dataset.reset();
        return false;
    }
    // GDAL counts bands from 1, m_nulls from 0: the null value of GDAL band 3 is m_nulls[2].
    for (int b = 1; b <= m_dataset->GetRasterCount(); ++b)
    {
        int has = 0;
        const double v = m_dataset->GetRasterBand(b)->GetNoDataValue(&has);
        m_nulls.push_back(has ? v : 0.0);
    }
    return true;
}

void ossimImageHandler::close()
{
    m_dataset.reset();
    m_nulls.clear();
    m_geometry = nullptr;
    m_scalar = OSSIM_SCALAR_UNKNOWN;
    m_error.clear();
}

ossim_uint32 ossimImageHandler::getNumberOfInputBands() const
{
    return m_dataset ? static_cast<ossim_uint32>(m_dataset->GetRasterCount()) : 0;
}

double ossimImageHandler::getNullPixelValue(ossim_uint32 band) const
{
    return band < m_nulls.size() ? m_nulls[band] : 0.0;
}

// Signed integer types start one above their lowest value (-127 rather than -128 for 8 bits),
// which leaves that lowest value outside the valid range.
double ossimImageHandler::getMinPixelValue(ossim_uint32) const
{
    switch (m_scalar)
    {
    case OSSIM_SINT8: return -127.0;
    case OSSIM_SINT16: return -32767.0;
    case OSSIM_SINT32: return -2147483647.0;
    case OSSIM_FLOAT32: return -std::numeric_limits<float>::max();
    case OSSIM_FLOAT64: return -std::numeric_limits<double>::max();
    default: return 1.0; // unsigned types keep 0 for the null value
    }
}

double ossimImageHandler::getMaxPixelValue(ossim_uint32) const
{
    switch (m_scalar)
    {
    case OSSIM_UINT8: return 255.0;
    case OSSIM_SINT8: return 127.0;
    case OSSIM_UINT16: return 65535.0;
    case OSSIM_USHORT11: return 2047.0;
    case OSSIM_SINT16: return 32767.0;
    case OSSIM_UINT32: return 4294967295.0;
    case OSSIM_SINT32: return 2147483647.0;
    case OSSIM_FLOAT32: return std::numeric_limits<float>::max();
    case OSSIM_FLOAT64: return std::numeric_limits<double>::max();
    default: return 0.0;
    }
}

ossim_uint32 ossimImageHandler::getNumberOfDecimationLevels() const
{
    return m_dataset ? 1u + static_cast<ossim_uint32>(m_dataset->GetRasterBand(1)->GetOverviewCount()) : 0u;
}

// Level 2, for example, is GDAL overview 1. The level check comes first because GetOverview is
// only meaningful for an index below the overview count.
ossim_uint32 ossimImageHandler::getNumberOfLines(ossim_uint32 resLevel) const
{
    if (!m_dataset || resLevel >= getNumberOfDecimationLevels())
        return 0;
    GDALRasterBand* band = m_dataset->GetRasterBand(1);
    return static_cast<ossim_uint32>(resLevel == 0 ? band->GetYSize() : band->GetOverview(resLevel - 1)->GetYSize());
}

ossim_uint32 ossimImageHandler::getNumberOfSamples(ossim_uint32 resLevel) const
{
    if (!m_dataset || resLevel >= getNumberOfDecimationLevels())
        return 0;
    GDALRasterBand* band = m_dataset->GetRasterBand(1);
    return static_cast<ossim_uint32>(resLevel == 0 ? band->GetXSize() : band->GetOverview(resLevel - 1)->GetXSize());
}

ossimIrect ossimImageHandler::getBoundingRect(ossim_uint32 resLevel) const
{
    const ossim_uint32 w = getNumberOfSamples(resLevel);
    const ossim_uint32 h = getNumberOfLines(resLevel);
    if (w == 0 || h == 0)
        return ossimIrect(0, 0, -1, -1);
    return ossimIrect(0, 0, static_cast<ossim_int32>(w) - 1, static_cast<ossim_int32>(h) - 1);
}

ossimRefPtr<ossimImageData> ossimImageHandler::getTile(const ossimIrect& rect, ossim_uint32 resLevel)
{
    if (!m_dataset || resLevel >= getNumberOfDecimationLevels() || rect.lr().x < rect.ul().x ||
        rect.lr().y < rect.ul().y)
        return nullptr;
    const ossim_uint32 bands = getNumberOfInputBands();
    // Computed in 64 bits before anything is allocated: 20000 x 20000 pixels in 3 bands of 2 bytes
    // are 2.4e9 bytes, over the limit of 1073741824, whereas a 32-bit product with more bands
    // could wrap round to a small number.
    const std::uint64_t bytes = static_cast<std::uint64_t>(rect.width()) * rect.height() * bands *
                                static_cast<std::uint64_t>(ossimScalarSizeInBytes(m_scalar));
    if (bytes > kMaxTileBytes)
        return nullptr;
    ossimRefPtr<ossimImageData> tile = new ossimImageData(m_scalar, bands, rect, m_nulls);
    const ossimIrect image = getBoundingRect(resLevel);
    if (!image.intersects(rect))
        return tile;
    // Only this overlap is read; the rest of the tile keeps the null values it was built with.
    const ossimIrect part = image.clipToRect(rect);
    const int bytesPerSample = ossimScalarSizeInBytes(m_scalar);
    const GSpacing lineSpace = static_cast<GSpacing>(rect.width()) * bytesPerSample;
    // Byte position of the overlap's first pixel within the tile. A 16-bit tile from (-10, -5)
    // with width 100 has its overlap starting at (0, 0): (5 * 100 + 10) * 2 = 1020. The line
    // spacing is the full tile row, 200 bytes, so that a narrower overlap still lands in the right
    // columns.
    const std::size_t offset = (static_cast<std::size_t>(part.ul().y - rect.ul().y) * rect.width() +
                                static_cast<std::size_t>(part.ul().x - rect.ul().x)) *
                               bytesPerSample;
    for (ossim_uint32 b = 0; b < bands; ++b)
    {
        GDALRasterBand* band = m_dataset->GetRasterBand(static_cast<int>(b) + 1);
        if (resLevel > 0)
            band = band->GetOverview(static_cast<int>(resLevel) - 1);
        auto* dst = static_cast<unsigned char*>(tile->getBuf(b)) + offset;
        // Source and buffer sizes are equal, so nothing is resampled. One failing band discards
        // the whole tile, so the caller does not get bands that are silently null.
        if (!band || band->RasterIO(GF_Read, part.ul().x, part.ul().y, static_cast<int>(part.width()),
                                    static_cast<int>(part.height()), dst, static_cast<int>(part.width()),
                                    static_cast<int>(part.height()), gdalTypeOf(m_scalar), bytesPerSample,
                                    lineSpace, nullptr) != CE_None)
            return nullptr;
    }
    tile->setDataObjectStatus(part == rect ? OSSIM_FULL : OSSIM_PARTIAL);
    return tile;
}

// Made once and then shared: a caller that changes the returned geometry changes what later
// callers get.
ossimRefPtr<ossimImageGeometry> ossimImageHandler::getImageGeometry()
{
    if (!m_geometry && m_dataset)
        m_geometry = createGeometry();
    return m_geometry;
}

void ossimImageHandler::setUseGeomFile(bool use)
{
    if (use != m_useGeomFile)
        m_geometry = nullptr;
    m_useGeomFile = use;
}

ossimImageGeometry* ossimImageHandler::createGeometry() const
{
    const ossimIpt size(static_cast<ossim_int32>(getNumberOfSamples(0)), static_cast<ossim_int32>(getNumberOfLines(0)));
    // Each way out passes through here, so the size and the image id come from the opened file,
    // replacing what a .geom file may have said about them.
    auto finish = [&](ossimImageGeometry* g) {
        g->setImageSize(size);
        if (auto* rpc = dynamic_cast<ossimRpcModel*>(g->getProjection()))
            rpc->setImageId(m_file.fileNoExtension());
        return g;
    };

    // A keyword list beside the image overrides the metadata delivered with it.
    const ossimFilename geomFile =
        m_useGeomFile ? m_file.findSiblingNoCase(m_file.fileNoExtension() + ".geom") : ossimFilename();
    if (!geomFile.empty())
    {
        ossimKeywordlist kwl(geomFile, ':');
        auto geometry = std::make_unique<ossimImageGeometry>();
        if (!kwl.getErrorStatus() && geometry->loadState(kwl))
            return finish(geometry.release());
        CPLError(CE_Warning, CPLE_AppDefined, "%s holds no RPC model that can be read; it is ignored",
                 geomFile.c_str());
    }

    auto rpc = std::make_unique<ossimRpcModel>();
    std::string error;
    bool found = ossimRpcMetadataReader::fromGdalMetadata(m_dataset->GetMetadata("RPC"), *rpc, error);
    if (!found)
    {
        const ossimFilename companion = ossimRpcMetadataReader::findCompanion(m_file);
        if (!companion.empty())
        {
            found = ossimRpcMetadataReader::fromCompanion(companion, *rpc, error);
            if (!found)
                CPLError(CE_Warning, CPLE_AppDefined, "%s", error.c_str());
        }
    }
    return finish(new ossimImageGeometry(found ? rpc.release() : nullptr));
}
