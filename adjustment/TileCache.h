#pragma once

// Decoded blocks of the images of one tie-point search, shared by its worker threads: the
// windows of neighbouring grid points overlap, and points go to the workers one by one, so
// without a shared cache every worker read and decoded the same blocks again through a dataset
// of its own.

#include "project/ImageReaders.h"

#include <gdal.h>
#include <opencv2/core.hpp>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

class GDALDataset;

/// Blocks (a raster band's natural blocks, as GDAL decodes them) of any number of images, at
/// most about a byte budget of them; those used longest ago go first. A block missing is decoded
/// once, through the dataset of the thread that needs it first (a GDAL dataset is not to be used
/// by two threads); the others wait for it. Thread-safe.
class CTileCache
{
public:
    explicit CTileCache(std::size_t nBudgetBytes);
    ~CTileCache();
    CTileCache(const CTileCache&) = delete;
    CTileCache& operator=(const CTileCache&) = delete;

    /// A key for one more image.
    int AddImage() { return m_nImages.fetch_add(1); }

    /// CBandWindowSource::ReadBands for image nImage; pDataset is the calling thread's own
    /// dataset of that image.
    bool ReadBands(int nImage, GDALDataset* pDataset, const std::vector<int>& bands, const cv::Rect& read,
                   GDALDataType eBufType, cv::Mat& tmp);

    /// Blocks decoded so far.
    std::size_t DecodedBlocks() const { return m_nDecoded.load(); }

private:
    struct SKey
    {
        int nImage, nBand, bx, by;
        bool operator==(const SKey&) const = default;
    };
    struct SKeyHash
    {
        std::size_t operator()(const SKey& k) const noexcept;
    };
    struct SBlock
    {
        std::vector<unsigned char> data; ///< the block's samples in the band's own type
    };
    struct SEntry
    {
        std::shared_ptr<const SBlock> block; ///< null while a thread decodes it
        std::list<SKey>::iterator lru;       ///< place in the use order, once decoded
    };

    /// The block, decoded here when no thread has it; null when it cannot be read.
    std::shared_ptr<const SBlock> Acquire(const SKey& key, GDALDataset* pDataset);

    std::size_t m_nBudget;
    std::atomic<int> m_nImages{0};
    std::atomic<std::size_t> m_nDecoded{0};
    std::mutex m_mutex;
    std::condition_variable m_decoded; ///< a block was decoded, or its decoding failed
    std::unordered_map<SKey, SEntry, SKeyHash> m_blocks;
    std::list<SKey> m_lru; ///< decoded blocks, the one used last first
    std::size_t m_nBytes = 0;
};

/// One image's view of a tile cache, as the source of a reader's pixels; shared by the readers
/// of that image on every thread.
class CCachedImage : public CBandWindowSource
{
public:
    explicit CCachedImage(std::shared_ptr<CTileCache> pCache)
        : m_pCache(std::move(pCache)), m_nImage(m_pCache->AddImage())
    {
    }
    bool ReadBands(GDALDataset* pDataset, const std::vector<int>& bands, const cv::Rect& read, GDALDataType eBufType,
                   cv::Mat& tmp) override
    {
        return m_pCache->ReadBands(m_nImage, pDataset, bands, read, eBufType, tmp);
    }

private:
    std::shared_ptr<CTileCache> m_pCache;
    int m_nImage;
};
