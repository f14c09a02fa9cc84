/*
 * Serves windows of raster bands, resampled to the nearest pixel, from decoded blocks kept in
 * memory and shared between threads. ReadBands works out the source column and row of every buffer
 * pixel, gets the blocks beneath them through Acquire, and converts them row by row into the
 * caller's interleaved buffer. Acquire finds a block, or claims it and decodes it outside the
 * mutex that guards the block map, the use order and the byte count. A block's shared pointer
 * keeps it alive for its readers after eviction.
 */
#include "adjustment/TileCache.h"

#include <gdal_priv.h>

#include <cstring>
#include <functional>

namespace
{
/// Source pixel of every buffer pixel along one axis: the one under the buffer pixel's centre,
/// floor(origin + (i + 0.5) * size / n), in integers, as GDAL's nearest-pixel read picks it.
std::vector<int> NearestSources(int nOrigin, int nSize, int n)
{
    // Origin 100, size 10 and n = 4 give 101, 103, 106, 108. The values never decrease, so
    // ReadBands can take the block range from the first and last alone.
    std::vector<int> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out[static_cast<std::size_t>(i)] =
            nOrigin + static_cast<int>((2LL * i + 1) * nSize / (2LL * n));
    return out;
}
} // namespace

std::size_t CTileCache::SKeyHash::operator()(const SKey& k) const noexcept
{
    std::size_t h = std::hash<int>()(k.nImage);
    for (int v : {k.nBand, k.bx, k.by})
        h = h * 1000003u ^ std::hash<int>()(v);
    return h;
}

CTileCache::CTileCache(std::size_t nBudgetBytes) : m_nBudget(nBudgetBytes) {}

CTileCache::~CTileCache() = default;

std::shared_ptr<const CTileCache::SBlock> CTileCache::Acquire(const SKey& key, GDALDataset* pDataset)
{
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;)
        {
            const auto it = m_blocks.find(key);
            if (it == m_blocks.end())
            {
                // The empty entry is the claim: threads that look for the same key meanwhile find
                // it and wait.
                m_blocks.emplace(key, SEntry{});
                break;
            }
            if (it->second.block)
            {
                // splice moves the list node itself, so the iterator stored in the entry stays
                // valid.
                m_lru.splice(m_lru.begin(), m_lru, it->second.lru);
                return it->second.block;
            }
            // The key is looked up afresh after waking: if the decoding failed or the block is
            // already evicted, this thread claims it.
            m_decoded.wait(lock);
        }
    }
    // Decoded without the lock: the other threads go on with blocks they have.
    std::shared_ptr<SBlock> block;
    try
    {
        GDALRasterBand* pBand = pDataset->GetRasterBand(key.nBand);
        if (pBand)
        {
            int bw = 0, bh = 0;
            pBand->GetBlockSize(&bw, &bh);
            const int nBytes = GDALGetDataTypeSizeBytes(pBand->GetRasterDataType());
            block = std::make_shared<SBlock>();
            block->data.resize(static_cast<std::size_t>(bw) * bh * nBytes);
            if (pBand->ReadBlock(key.bx, key.by, block->data.data()) != CE_None)
                block.reset();
        }
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory counts as a failed read, so that the claim below is still removed
        // and the waiting threads are woken.
        block.reset();
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looked up again because inserts by other threads may have rehashed the map. The claim is
    // still there: eviction takes keys from m_lru, which holds decoded blocks only.
    const auto it = m_blocks.find(key);
    if (!block)
        m_blocks.erase(it); // a later read tries again
    else
    {
        ++m_nDecoded;
        m_lru.push_front(key);
        it->second.block = block;
        it->second.lru = m_lru.begin();
        m_nBytes += block->data.size();
        // The block just decoded stays even when it alone exceeds the budget. With a budget of
        // 100, a second block of 60 bytes evicts the first.
        while (m_nBytes > m_nBudget && m_lru.size() > 1)
        {
            const auto old = m_blocks.find(m_lru.back());
            m_nBytes -= old->second.block->data.size();
            m_blocks.erase(old);
            m_lru.pop_back();
        }
    }
    // One condition variable serves every key, so all waiters must wake to check their own, after
    // a failure too.
    m_decoded.notify_all();
    return block;
}

bool CTileCache::ReadBands(int nImage, GDALDataset* pDataset, const std::vector<int>& bands, const cv::Rect& read,
                           GDALDataType eBufType, cv::Mat& tmp)
{
    // The window must lie wholly inside the raster, as nothing is clipped here, and tmp must come
    // allocated with one channel per band.
    if (!pDataset || read.width < 1 || read.height < 1 || read.x < 0 || read.y < 0 ||
        read.x + read.width > pDataset->GetRasterXSize() || read.y + read.height > pDataset->GetRasterYSize() ||
        tmp.empty() || static_cast<std::size_t>(tmp.channels()) != bands.size())
        return false;
    const std::vector<int> cols = NearestSources(read.x, read.width, tmp.cols);
    const std::vector<int> rows = NearestSources(read.y, read.height, tmp.rows);
    const int nBufBytes = GDALGetDataTypeSizeBytes(eBufType);
    const int nPixelStride = nBufBytes * tmp.channels();
    std::vector<unsigned char> line;
    for (std::size_t c = 0; c < bands.size(); ++c)
    {
        GDALRasterBand* pBand = pDataset->GetRasterBand(bands[c]);
        if (!pBand)
            return false;
        int bw = 0, bh = 0;
        pBand->GetBlockSize(&bw, &bh);
        if (bw < 1 || bh < 1)
            return false;
        const GDALDataType eType = pBand->GetRasterDataType();
        const int nBytes = GDALGetDataTypeSizeBytes(eType);
        line.resize(static_cast<std::size_t>(tmp.cols) * nBytes);
        // The blocks the window covers, fetched as the rows first need them.
        const int bx0 = cols.front() / bw, bx1 = cols.back() / bw;
        const int by0 = rows.front() / bh, by1 = rows.back() / bh;
        const int nbx = bx1 - bx0 + 1;
        // Held until the band is finished, so each block is acquired once rather than once per
        // row.
        std::vector<std::shared_ptr<const SBlock>> blocks(static_cast<std::size_t>(nbx) * (by1 - by0 + 1));
        for (int r = 0; r < tmp.rows; ++r)
        {
            const int y = rows[static_cast<std::size_t>(r)];
            const int by = y / bh;
            const std::size_t nRowInBlock = static_cast<std::size_t>(y - by * bh) * bw;
            for (int i = 0; i < tmp.cols;)
            {
                const int bx = cols[static_cast<std::size_t>(i)] / bw;
                auto& block = blocks[static_cast<std::size_t>(by - by0) * nbx + (bx - bx0)];
                if (!block && !(block = Acquire({nImage, bands[c], bx, by}, pDataset)))
                    return false;
                const unsigned char* pRow = block->data.data() + nRowInBlock * nBytes;
                // The buffer pixels whose sources lie in this block, in runs of adjacent sources.
                while (i < tmp.cols && cols[static_cast<std::size_t>(i)] / bw == bx)
                {
                    const int x = cols[static_cast<std::size_t>(i)];
                    int n = 1;
                    // A run ends at a skipped or repeated source, or at the block's edge: sources
                    // 5, 5, 6 are copied as 5, then 5 and 6.
                    while (i + n < tmp.cols && cols[static_cast<std::size_t>(i + n)] == x + n && (x + n) / bw == bx)
                        ++n;
                    std::memcpy(line.data() + static_cast<std::size_t>(i) * nBytes,
                                pRow + static_cast<std::size_t>(x - bx * bw) * nBytes,
                                static_cast<std::size_t>(n) * nBytes);
                    i += n;
                }
            }
            // Converts the row to the buffer's type and spreads it over channel c, stepping one
            // whole pixel per sample.
            GDALCopyWords(line.data(), eType, nBytes, tmp.ptr(r) + c * nBufBytes, eBufType, nPixelStride, tmp.cols);
        }
    }
    return true;
}
