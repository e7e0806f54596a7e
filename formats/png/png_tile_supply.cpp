#include "formats/png/png_tile_supply.h"

#include <cstdlib>
#include <memory>

#include "formats/png/png_format.h"
#include "formats/png/png_tile_encoder.h"
#include "formats/source_record.h"
#include "image/split_plan.h"
#include "platform/threads.h"

namespace {

// The most bytes that the encoding threads' copies of their tiles' pixels take together.
const uint64_t kCopiedTilesMostBytes = 8ull << 20;
// The most bytes that a window wider than twice the threads may hold, counted at a tile's pixels
// and carried chunks each (an encoded tile is hardly ever larger).
const uint64_t kWindowMostBytes = 16ull << 20;

// The bytes of the chunks every tile carries.
uint64_t CarriedChunkBytes(const PngChunks& chunks) {
    uint64_t bytes = chunks.iccpProfile.size();
    if (chunks.hasPlte) bytes += 3 * 256;
    if (chunks.hasTrns) bytes += 256;
    return bytes;
}

// The decoded bytes of the largest tile, with the byte after its rows that a repack may read.
uint64_t TileBytes(const PngTileSupply& supply) {
    return uint64_t(TileRowBytes(supply.image->tileWidth, supply.bands.header.bitsPerPixel) + 1) *
           uint64_t(TallestTileHeight(supply.image));
}

// Encodes tile `tile` (row × columns + column) from its band (a TileEncodeQueue encoder).
int EncodeServedTile(void* context, TileEncodeQueue*, int32_t tile, EncodedTile* out) {
    PngTileSupply* supply = static_cast<PngTileSupply*>(context);
    PngTilePixels pixels;
    uint8_t* copy = nullptr;
    const bool had = PngTilePixelsOf(&supply->bands, tile, &pixels, &copy);
    const bool inPlace = had && copy == nullptr;
    if (!inPlace) DonePngTileReading(&supply->bands, tile);
    if (!had) return kPngTileOutOfMemory;
    int result = EncodePngTile(supply->bands.header, supply->chunks, pixels, out);
    if (inPlace) DonePngTileReading(&supply->bands, tile);
    std::free(copy);
    return result;
}

// The encoders copy their tiles' pixels out of the band where the copies of all the threads at
// once stay small, so that the band can be decoded again under the tiles still being encoded.
bool CopyTiles(const PngTileSupply& supply, int threads) {
    return !supply.bands.header.interlaced && uint64_t(threads) * TileBytes(supply) <= kCopiedTilesMostBytes;
}

// The encoding threads' window: twice their number, or wider where a band's tiles need it.
int32_t WindowOf(const PngTileSupply& supply, int threads) {
    int32_t window = 2 * threads;
    if (!supply.bands.copyTiles) return window;
    // With twice the threads fewer than a band's tiles, a band's last tiles could not be handed
    // out (and its buffer decoded again) before the writer took its first ones, which waits for
    // their encoding: every band would wait for an encode. Where a band's tiles and as many
    // again as there are threads (those of the band before still being encoded) fit
    // kWindowMostBytes, at a tile's pixels and its carried chunks each, the window takes them.
    const uint64_t heldBytes = TileBytes(supply) + CarriedChunkBytes(supply.chunks) + 4096;
    const int32_t wanted = WidestPngSlice(supply.bands) + threads;
    if (wanted > window && uint64_t(wanted) * heldBytes <= kWindowMostBytes) window = wanted;
    return window;
}

// An interlaced image, decoded whole here: every tile is served at once.
int ServeWholeImage(PngTileSupply* supply) {
    int decoded = DecodeWholePngImage(&supply->bands, supply->closing, supply->stop);
    if (decoded == kTileStopped) return kTileStopped;
    if (decoded != kTileWritten) return kPngTileUndecodable;
    supply->queue.Serve(0, supply->image->columns * supply->image->rows);
    supply->queue.EndServing();
    return kTileWritten;
}

}  // namespace

int OpenPngTileSupply(PngTileSupply* supply, const SourceImage* image, FileHandle file, int64_t fileBytes,
                      LockHandle fileLock, uint64_t budget) {
    PngBands& bands = supply->bands;
    supply->image = image;
    supply->budget = budget;
    bands.image = image;
    bands.file = file;
    bands.fileBytes = fileBytes;
    bands.fileLock = fileLock;
    std::unique_ptr<PngDecoder> first(new PngDecoder(file, fileBytes, fileLock));
    if (first->Open(&bands.header) != kPngReadable || !FactsMatchRecord(PngFacts(bands.header), image))
        return kTileSourceFailed;
    first->ReadChunks(&supply->chunks);
    if (!first->BeginRows()) return kPngTileUndecodable;  // damage right behind the header
    PlanPngBands(&bands, budget, std::move(first));
    return kTileWritten;
}

int StartPngTileSupply(PngTileSupply* supply) {
    PngBands& bands = supply->bands;
    if (!TakePngBandPages(&bands, supply->budget)) return kTileMemoryFailed;
    const int threads = ProcessorCount();
    bands.copyTiles = CopyTiles(*supply, threads);
    supply->started = true;
    if (!supply->queue.Start(threads, WindowOf(*supply, threads), EncodeServedTile, nullptr, supply))
        return kTileMemoryFailed;
    if (bands.header.interlaced) return ServeWholeImage(supply);
    return StartPngBandDecoder(&bands, &supply->queue) ? kTileWritten : kTileMemoryFailed;
}

int32_t FirstTileOfPngBand(const PngTileSupply& supply, int32_t band) {
    const int32_t slices = int32_t(supply.bands.slices.size());
    return band / slices * supply.image->columns + supply.bands.slices[size_t(band % slices)].firstColumn;
}

int WaitForPngTile(PngTileSupply* supply, int32_t tile) {
    if (supply->queue.WaitServed(tile)) return kTileWritten;
    switch (PngBandFailure(supply->bands)) {
        case kTileMemoryFailed: return kTileMemoryFailed;
        case kTileSourceFailed: return kPngTileUndecodable;
        default: return kTileSourceFailed;  // no band failed: the serving was ended
    }
}

void ClosePngTileSupply(PngTileSupply* supply) {
    StopPngBandDecoder(&supply->bands);  // it serves the queue
    supply->queue.Finish();
    ClosePngBands(&supply->bands);
}
