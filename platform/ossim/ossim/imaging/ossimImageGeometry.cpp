/*
 * Ties an image's size to the projection it owns and forwards coordinate conversions and saved
 * state to that projection. Without a projection, conversions return false and the pixel size is
 * NaN. The size is kept here and copied into an RPC model whenever either of them is set; loading
 * goes the other way and takes the size from the model.
 */
#include "ossim/imaging/ossimImageGeometry.h"

#include "ossim/base/ossimKeywordlist.h"
#include "ossim/projection/ossimRpcModel.h"

ossimImageGeometry::ossimImageGeometry() = default;

ossimImageGeometry::ossimImageGeometry(ossimProjection* projection) : m_projection(projection) {}

ossimImageGeometry::ossimImageGeometry(const ossimImageGeometry& other)
    : ossimObject(other), m_projection(other.m_projection ? other.m_projection->dup() : nullptr),
      m_imageSize(other.m_imageSize)
{
}

ossimImageGeometry& ossimImageGeometry::operator=(const ossimImageGeometry& other)
{
    if (this != &other)
    {
        // dup makes the copy before reset deletes the old projection, so the two geometries never
        // share one.
        m_projection.reset(other.m_projection ? other.m_projection->dup() : nullptr);
        m_imageSize = other.m_imageSize;
    }
    return *this;
}

// Defined here because the header only forward-declares ossimProjection, and unique_ptr needs the
// complete type to delete it.
ossimImageGeometry::~ossimImageGeometry() = default;

void ossimImageGeometry::setProjection(ossimProjection* projection)
{
    m_projection.reset(projection);
    // Hands the size already known to the new projection, so the order of setProjection and
    // setImageSize does not matter.
    setImageSize(m_imageSize);
}

void ossimImageGeometry::setImageSize(const ossimIpt& size)
{
    m_imageSize = size;
    if (auto* rpc = dynamic_cast<ossimRpcModel*>(m_projection.get()))
        rpc->setImageSize(ossimDpt(size.x, size.y));
}

ossimDpt ossimImageGeometry::getMetersPerPixel() const
{
    return m_projection ? m_projection->getMetersPerPixel() : ossimDpt(ossim::nan(), ossim::nan());
}

bool ossimImageGeometry::localToWorld(const ossimDpt& local, ossimGpt& world) const
{
    if (!m_projection)
        return false;
    m_projection->lineSampleToWorld(local, world);
    // Only latitude and longitude decide: a point with a NaN height still counts as converted.
    return !world.isLatNan() && !world.isLonNan();
}

bool ossimImageGeometry::worldToLocal(const ossimGpt& world, ossimDpt& local) const
{
    if (!m_projection)
        return false;
    m_projection->worldToLineSample(world, local);
    return !local.hasNans();
}

bool ossimImageGeometry::getCornerGpts(ossimGpt& ul, ossimGpt& ur, ossimGpt& lr, ossimGpt& ll) const
{
    if (!m_projection || m_imageSize.x < 1 || m_imageSize.y < 1)
        return false;
    const auto* rpc = dynamic_cast<const ossimRpcModel*>(m_projection.get());
    ossimRpcModel::rpcModelStruct p;
    if (rpc)
        rpc->getRpcParameters(p);
    // Corners are the centres of the outermost pixels, not the image's outer edge: a 1000 x 800
    // image uses (999, 799) as its lower right.
    const double r = m_imageSize.x - 1.0;
    const double b = m_imageSize.y - 1.0;
    const ossimDpt corners[4] = {{0.0, 0.0}, {r, 0.0}, {r, b}, {0.0, b}};
    ossimGpt* out[4] = {&ul, &ur, &lr, &ll};
    bool complete = true;
    for (int i = 0; i < 4; ++i)
    {
        // An RPC model can fall back to terrain height, with its height offset as the last resort;
        // other projections offer only the plain conversion.
        if (rpc)
            rpc->lineSampleToWorldOrTerrain(corners[i], p.hgtOffset, *out[i]);
        else
            m_projection->lineSampleToWorld(corners[i], *out[i]);
        // The loop goes on after a failed corner, so all four outputs are written even when the
        // result is false.
        complete = complete && !out[i]->hasNans();
    }
    return complete;
}

bool ossimImageGeometry::saveState(ossimKeywordlist& kwl, const char* prefix) const
{
    if (!m_projection)
    {
        kwl.add(prefix, "type", "ossimImageGeometry");
        return true;
    }
    return m_projection->saveState(kwl, prefix);
}

bool ossimImageGeometry::loadState(const ossimKeywordlist& kwl, const char* prefix)
{
    const char* type = kwl.find(prefix, "type");
    if (!type || !ossimRpcModel::isRpcModelType(type))
        return false;
    // Loaded into a separate model, so that a failure leaves the current projection and size as
    // they were.
    auto rpc = std::make_unique<ossimRpcModel>();
    if (!rpc->loadState(kwl, prefix))
        return false;
    // The size must be read before the move below empties rpc. The casts drop any fraction.
    m_imageSize = ossimIpt(static_cast<ossim_int32>(rpc->getImageSize().x),
                           static_cast<ossim_int32>(rpc->getImageSize().y));
    m_projection = std::move(rpc);
    return true;
}
