#pragma once

#include "ossim/base/ossimFilename.h"
#include "ossim/imaging/ossimImageGeometry.h"
#include "ossim/imaging/ossimImageSource.h"

#include <memory>
#include <string>
#include <vector>

class GDALDataset;

/// An image file read through GDAL. Tiles are read with RasterIO, so only the blocks a tile
/// touches are read, through GDAL's bounded block cache; nothing else of the image is held.
/// Resolution level n > 0 is GDAL's overview n - 1.
class ossimImageHandler : public ossimImageSource
{
public:
    ossimImageHandler();
    ~ossimImageHandler() override;
    /// Opens the same file again; nullptr when that fails.
    ossimImageHandler* dup() const override;

    /// False, with getErrorMessage() set, when GDAL cannot open the file as a raster.
    bool open(const ossimFilename& file);
    void close();
    bool isOpen() const { return m_dataset != nullptr; }
    const ossimFilename& getFilename() const { return m_file; }
    const std::string& getErrorMessage() const { return m_error; }

    ossim_uint32 getNumberOfInputBands() const;
    ossim_uint32 getNumberOfOutputBands() const override { return getNumberOfInputBands(); }
    ossimScalarType getOutputScalarType() const override { return m_scalar; }
    /// GDAL's nodata value of the band, else 0.
    double getNullPixelValue(ossim_uint32 band = 0) const;
    double getMinPixelValue(ossim_uint32 band = 0) const;
    double getMaxPixelValue(ossim_uint32 band = 0) const;

    ossim_uint32 getNumberOfDecimationLevels() const;
    ossim_uint32 getNumberOfLines(ossim_uint32 resLevel = 0) const;
    ossim_uint32 getNumberOfSamples(ossim_uint32 resLevel = 0) const;
    /// (0, 0) to (samples - 1, lines - 1) of the level; an empty rectangle when not open.
    ossimIrect getBoundingRect(ossim_uint32 resLevel = 0) const override;
    ossimIrect getImageRectangle(ossim_uint32 resLevel = 0) const { return getBoundingRect(resLevel); }

    /// Every band of the rectangle; outside the image the null value. A null pointer when not
    /// open, for a level that does not exist, or for a rectangle larger than 1 GiB of samples.
    ossimRefPtr<ossimImageData> getTile(const ossimIrect& rect, ossim_uint32 resLevel = 0) override;

    /// The image's geometry: `<title>.geom` beside the image when it holds an RPC model (unless
    /// setUseGeomFile(false)), else the RPC metadata GDAL reads (TIFF tags, product metadata), else
    /// a companion RPB or _RPC.TXT file found whatever the case of its name. A geometry without
    /// projection when there is none.
    ossimRefPtr<ossimImageGeometry> getImageGeometry();

    /// Whether getImageGeometry reads `<title>.geom` beside the image (the default). Off, the
    /// geometry is the one delivered with the image, and the `.geom` file is never touched.
    /// Changing it drops a geometry made before. Kept across open().
    void setUseGeomFile(bool use);
    bool getUseGeomFile() const { return m_useGeomFile; }

private:
    ossimImageGeometry* createGeometry() const;

    struct DatasetDeleter
    {
        void operator()(GDALDataset* ds) const;
    };

    ossimFilename m_file;
    std::unique_ptr<GDALDataset, DatasetDeleter> m_dataset;
    ossimScalarType m_scalar = OSSIM_SCALAR_UNKNOWN;
    std::vector<double> m_nulls;
    ossimRefPtr<ossimImageGeometry> m_geometry;
    std::string m_error;
    bool m_useGeomFile = true;
};
