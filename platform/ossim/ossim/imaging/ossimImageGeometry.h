#pragma once

#include "ossim/base/ossimDpt.h"
#include "ossim/base/ossimGpt.h"
#include "ossim/base/ossimIpt.h"
#include "ossim/base/ossimObject.h"

#include <memory>

class ossimKeywordlist;
class ossimProjection;

/// The geometry of an image: its size and its projection (an ossimRpcModel here), owned.
/// Its keyword list is the projection's own keys under the same prefix, so an RPC
/// geometry saved without prefix loads as an ossimRpcModel without prefix.
class ossimImageGeometry : public ossimObject
{
public:
    ossimImageGeometry();
    /// Takes ownership of the projection (may be null).
    explicit ossimImageGeometry(ossimProjection* projection);
    /// Deep copy: the projection is duplicated.
    ossimImageGeometry(const ossimImageGeometry& other);
    ossimImageGeometry& operator=(const ossimImageGeometry& other);
    ~ossimImageGeometry() override;
    ossimImageGeometry* dup() const override { return new ossimImageGeometry(*this); }

    ossimProjection* getProjection() { return m_projection.get(); }
    const ossimProjection* getProjection() const { return m_projection.get(); }
    /// Takes ownership; the old projection is deleted.
    void setProjection(ossimProjection* projection);
    bool hasProjection() const { return m_projection != nullptr; }

    /// Image size in pixels (samples, lines); (0, 0) while unknown. Passed on to an RPC projection.
    const ossimIpt& getImageSize() const { return m_imageSize; }
    void setImageSize(const ossimIpt& size);

    ossimDpt getMetersPerPixel() const;
    /// Image point to the ground on the elevation surface (NaN height where there is none).
    bool localToWorld(const ossimDpt& local, ossimGpt& world) const;
    bool worldToLocal(const ossimGpt& world, ossimDpt& local) const;

    /// Ground points of the four corner pixels (upper left, upper right, lower right, lower
    /// left), on the elevation surface, or where their lines of sight meet no elevation data at
    /// the terrain height under the image (the model's height offset where the data cover none
    /// of it). False when there is no projection or no image size.
    bool getCornerGpts(ossimGpt& ul, ossimGpt& ur, ossimGpt& lr, ossimGpt& ll) const;

    bool saveState(ossimKeywordlist& kwl, const char* prefix = nullptr) const;
    /// False, the geometry unchanged, when the list holds no projection this layer can read.
    bool loadState(const ossimKeywordlist& kwl, const char* prefix = nullptr);

private:
    std::unique_ptr<ossimProjection> m_projection;
    ossimIpt m_imageSize{0, 0};
};
