#include "formats/jpeg/jpeg_tiles.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "formats/jpeg/jpeg_coefficients.h"
#include "formats/jpeg/jpeg_region.h"
#include "formats/jpeg/jpeg_samples.h"
#include "formats/tile_encode_queue.h"
#include "formats/tile_file.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "platform/threads.h"

namespace {

enum { kMostEncodeThreads = 8 };

// What encoding one tile came to.
enum EncodeOutcome {
    kEncodeDone = 0,
    kEncodeFailed = 1,    // libjpeg refused it: this tile is not written, the run goes on
    kEncodeNoMemory = 2,  // an allocation failed
    kEncodeStopped = 3,
};

}  // namespace

struct JpegTileRun {
    const SourceImage* image = nullptr;
    const std::atomic<int32_t>* stop = nullptr;
    JpegCoefficients source;
    int failure = 0;  // what every call answers once the run cannot go on (a TileResult), or 0
    int32_t row = -1;
    TileEncodeQueue queue;  // started at the first row, for the whole run
    bool queueStarted = false;
    bool served = false;  // the queue has been served the plan from the first tile cut on
    int32_t lossless = 0, reencoded = 0;  // tiles written
};

namespace {

PixelRect ShownTile(const SourceImage* image, int32_t column, int32_t row) {
    PixelRect rect;
    rect.x = int32_t(TileLeftAt(image, column));
    rect.y = int32_t(TileTopAt(image, row));
    rect.width = TileWidthAt(image, column);
    rect.height = TileHeightAt(image, row);
    return rect;
}

// The coding of a tile: arithmetic where the source had it, otherwise Huffman with optimised
// tables (libjpeg refuses to optimise tables that arithmetic coding does not use); progressive
// where the source was.
void ChooseCoding(const jpeg_decompress_struct* source, jpeg_compress_struct* encoder) {
    encoder->arith_code = source->arith_code;
    encoder->optimize_coding = source->arith_code ? FALSE : TRUE;
    if (source->progressive_mode) jpeg_simple_progression(encoder);
}

// A tile's libjpeg objects and buffers, owned by its encoder's caller so that a jump out of
// libjpeg leaves them to be freed.
struct TileWork {
    jpeg_compress_struct encoder;
    JpegRegion region;  // a re-encoded tile's surroundings
    JpegTrap trap;
    JSAMPLE* pixels = nullptr;  // a re-encoded tile's pixels, upright
    unsigned char* tile = nullptr;  // the tile's file, from jpeg_mem_dest (malloc)
    unsigned long tileBytes = 0;
    bool lossless = false;
};

void ReleaseWork(TileWork* work) {
    jpeg_destroy_compress(&work->encoder);
    ReleaseRegion(&work->region);
    std::free(work->pixels);
    work->pixels = nullptr;
}

// What a jump out of libjpeg while a tile is encoded means.
int OutcomeOfJump(const JpegTrap& trap) {
    if (trap.stopped) return kEncodeStopped;
    return trap.outOfMemory ? kEncodeNoMemory : kEncodeFailed;
}

void StartEncoder(const JpegTileRun* run, TileWork* work) {
    StartJpegEncoder(&work->encoder, &work->trap, run->stop, &work->tile, &work->tileBytes);
    // libjpeg takes the source without const; it only reads it.
    jpeg_copy_critical_parameters(const_cast<jpeg_decompress_struct*>(&run->source.decoder), &work->encoder);
}

// The lossless tile: the source's blocks under it, turned upright.
int EncodeExact(const JpegTileRun* run, const PixelRect& shown, const PixelRect& stored, TileWork* work) {
    if (setjmp(work->trap.jump)) return OutcomeOfJump(work->trap);
    const JpegCoefficients& source = run->source;
    jpeg_compress_struct* encoder = &work->encoder;
    StartEncoder(run, work);
    encoder->image_width = JDIMENSION(shown.width);
    encoder->image_height = JDIMENSION(shown.height);
    jvirt_barray_ptr arrays[MAX_COMPONENTS];
    int32_t anchorX, anchorY;
    AnchorOf(source.turn, stored, &anchorX, &anchorY);
    FillTileBlocks(source.blocks, source.turn, anchorX, anchorY, encoder, arrays);
    ChooseTileHeaders(encoder, source.kept);
    ChooseCoding(&source.decoder, encoder);
    jpeg_write_coefficients(encoder, arrays);
    WriteKeptMarkers(encoder, source.kept, shown.width, shown.height);
    jpeg_finish_compress(encoder);
    work->lossless = true;
    return kEncodeDone;
}

// The tile's encoder, in the source's tables and sampling turned with the tile, up to its
// first line: raw samples in, or pixels in the source's colour space.
void StartAgain(const JpegTileRun* run, const PixelRect& shown, bool raw, TileWork* work) {
    const JpegCoefficients& source = run->source;
    jpeg_compress_struct* encoder = &work->encoder;
    StartEncoder(run, work);
    encoder->image_width = JDIMENSION(shown.width);
    encoder->image_height = JDIMENSION(shown.height);
    encoder->in_color_space = source.decoder.jpeg_color_space;
    encoder->input_components = source.decoder.num_components;
    encoder->raw_data_in = raw ? TRUE : FALSE;
    TurnCriticalParameters(source.turn, encoder);
    ChooseTileHeaders(encoder, source.kept);
    ChooseCoding(&source.decoder, encoder);
    jpeg_start_compress(encoder, TRUE);
    WriteKeptMarkers(encoder, source.kept, shown.width, shown.height);
}

// The re-encoded tile made of the source's samples (jpeg_samples.h), from the surroundings'
// decoder as StartRegion leaves it.
int EncodeFromSamples(const JpegTileRun* run, const PixelRect& shown, const PixelRect& stored, TileWork* work) {
    if (setjmp(work->trap.jump)) return OutcomeOfJump(work->trap);
    const JpegCoefficients& source = run->source;
    const PixelRect around = Surroundings(source, stored);
    StartRegion(source, around, &work->trap, run->stop, &work->region);
    SamplePlanes planes;
    ReadSamplePlanes(&work->region.decoder, &planes);
    StartAgain(run, shown, true, work);
    int32_t anchorX, anchorY;
    AnchorOf(source.turn, stored, &anchorX, &anchorY);
    WriteSamplePlanes(source.blocks, source.turn, around, anchorX, anchorY, planes, &work->encoder);
    jpeg_finish_compress(&work->encoder);
    return kEncodeDone;
}

// The re-encoded tile made of its pixels in the source's colour space, decoded from its
// surroundings (fancy upsampling) and downsampled again by the tile's encoder.
int EncodeFromPixels(const JpegTileRun* run, const PixelRect& shown, const PixelRect& stored, TileWork* work) {
    if (setjmp(work->trap.jump)) return OutcomeOfJump(work->trap);
    const JpegCoefficients& source = run->source;
    const PixelRect around = Surroundings(source, stored);
    StartRegion(source, around, &work->trap, run->stop, &work->region);
    const size_t stride = size_t(shown.width) * size_t(source.decoder.num_components);
    work->pixels = static_cast<JSAMPLE*>(std::malloc(stride * size_t(shown.height)));
    if (work->pixels == nullptr) return kEncodeNoMemory;
    if (!DecodeRegionShown(source, around, shown, &work->region, work->pixels, int64_t(stride))) return kEncodeNoMemory;
    ReleaseRegion(&work->region);
    StartAgain(run, shown, false, work);
    for (int32_t y = 0; y < shown.height; ++y) {
        JSAMPROW row = work->pixels + stride * size_t(y);
        jpeg_write_scanlines(&work->encoder, &row, 1);
    }
    jpeg_finish_compress(&work->encoder);
    return kEncodeDone;
}

int EncodeTile(const JpegTileRun* run, int32_t column, int32_t row, EncodedTile* out) {
    const JpegCoefficients& source = run->source;
    const PixelRect shown = ShownTile(run->image, column, row);
    const PixelRect stored = StoredRect(source.turn, shown, source.header.storedWidth, source.header.storedHeight);
    TileWork* work = new (std::nothrow) TileWork();
    if (work == nullptr) return kEncodeNoMemory;
    SetJpegTrap(reinterpret_cast<j_common_ptr>(&work->encoder), &work->trap);
    SetJpegTrap(reinterpret_cast<j_common_ptr>(&work->region.copier), &work->trap);
    SetJpegTrap(reinterpret_cast<j_common_ptr>(&work->region.decoder), &work->trap);
    // A tile on the iMCU grid is the source's blocks; another is encoded again, from the source's
    // samples where it lies on every component's sample grid, otherwise from its pixels.
    int outcome;
    if (IsExactTile(source.blocks, source.turn, shown, source.header.storedWidth, source.header.storedHeight))
        outcome = EncodeExact(run, shown, stored, work);
    else if (OnSampleGrid(source.blocks, source.turn, stored))
        outcome = EncodeFromSamples(run, shown, stored, work);
    else
        outcome = EncodeFromPixels(run, shown, stored, work);
    *out = EncodedTile();
    if (outcome == kEncodeDone) {
        out->bytes = work->tile;
        out->count = work->tileBytes;
        out->lossless = work->lossless;
    } else {
        std::free(work->tile);
    }
    work->tile = nullptr;
    ReleaseWork(work);
    delete work;
    return outcome;
}

// Encodes tile `tile` (row × columns + column) of the plan: the run's TileEncodeQueue encoder.
int EncodeQueuedTile(void* context, TileEncodeQueue*, int32_t tile, EncodedTile* out) {
    const JpegTileRun* run = static_cast<const JpegTileRun*>(context);
    *out = EncodedTile();
    if (run->stop != nullptr && run->stop->load() != 0) return kEncodeStopped;
    const int32_t columns = run->image->columns;
    return EncodeTile(run, tile % columns, tile / columns, out);
}

// The bytes that encoding one tile holds while it works.
uint64_t WorkingBytes(const JpegTileRun* run, int32_t column, int32_t row) {
    const JpegCoefficients& source = run->source;
    const PixelRect shown = ShownTile(run->image, column, row);
    const PixelRect stored = StoredRect(source.turn, shown, source.header.storedWidth, source.header.storedHeight);
    if (IsExactTile(source.blocks, source.turn, shown, source.header.storedWidth, source.header.storedHeight))
        return TileCoefficientBytes(source.blocks, source.turn, shown.width, shown.height);
    const PixelRect around = Surroundings(source, stored);
    uint64_t bytes = RegionWorkingBytes(source, around);
    // Made of the source's samples, the tile holds the surroundings' planes and its own, each
    // as many samples as its coefficient arrays hold coefficients (whole blocks, whole iMCUs);
    // made of pixels, its own pixels and a row of the surroundings.
    const uint64_t components = uint64_t(source.header.components);
    if (OnSampleGrid(source.blocks, source.turn, stored))
        bytes += (RegionWorkingBytes(source, around) +
                  TileCoefficientBytes(source.blocks, source.turn, shown.width, shown.height)) / sizeof(JCOEF);
    else
        bytes += (uint64_t(shown.width) * uint64_t(shown.height) + uint64_t(around.width)) * components;
    return bytes;
}

}  // namespace

JpegTileRun* OpenJpegTileRun(const RunStart& start) {
    JpegTileRun* run = new JpegTileRun;
    run->image = start.image;
    run->stop = start.stop;
    run->failure = ReadJpegCoefficients(start, &run->source);
    if (run->failure == kTileWritten) run->failure = 0;
    return run;
}

namespace {

// The run's encoding threads: as many as the machine runs at once, at most kMostEncodeThreads
// and a tile row's tiles, and as many as the working budget allows for the run's largest tile.
// They encode at most one tile row ahead of the writer.
int StartQueue(JpegTileRun* run) {
    const int32_t columns = run->image->columns, rows = run->image->rows;
    uint64_t largest = 1;
    for (int32_t row = 0; row < rows; ++row)
        for (int32_t column = 0; column < columns; ++column) largest = std::max(largest, WorkingBytes(run, column, row));
    const uint64_t together = std::max<uint64_t>(1, kJpegWorkingBudget / largest);
    const int threads = int(std::min<uint64_t>(
        {uint64_t(ProcessorCount()), uint64_t(kMostEncodeThreads), uint64_t(columns), together}));
    run->queueStarted = true;
    if (!run->queue.Start(threads, columns, EncodeQueuedTile, nullptr, run)) {
        run->failure = kTileMemoryFailed;
        return run->failure;
    }
    return kTileWritten;
}

}  // namespace

int PrepareJpegRow(JpegTileRun* run, int32_t row) {
    if (run->failure != 0) return run->failure;
    run->row = row;
    return run->queueStarted ? kTileWritten : StartQueue(run);
}

int CutJpegTile(JpegTileRun* run, int32_t column, int32_t row, const char* tilePath) {
    if (run->failure != 0) return run->failure;
    if (row != run->row || column < 0 || column >= run->image->columns) return kTileNotWritten;
    const int32_t number = row * run->image->columns + column;
    if (!run->served) {
        // From the first tile cut on, so that a run of one tile encodes no tile before it.
        run->queue.Serve(number, run->image->columns * run->image->rows);
        run->served = true;
    }
    EncodedTile tile;
    const int outcome = run->queue.Take(number, &tile);
    if (outcome == kEncodeStopped) {
        run->failure = kTileStopped;
        return run->failure;
    }
    if (outcome == kEncodeNoMemory) {
        run->failure = kTileMemoryFailed;
        return run->failure;
    }
    int written = outcome == kEncodeDone && tilePath != nullptr
                      ? WriteWholeFile(tilePath, static_cast<const uint8_t*>(tile.bytes), tile.count)
                      : 0;
    if (written) ++(tile.lossless ? run->lossless : run->reencoded);
    std::free(tile.bytes);
    return written ? kTileWritten : kTileNotWritten;
}

void CountJpegTiles(const JpegTileRun* run, int32_t* lossless, int32_t* reencoded) {
    *lossless = run->lossless;
    *reencoded = run->reencoded;
}

const char* JpegClosingNote(const JpegTileRun* run) {
    if (run->lossless + run->reencoded == 0) return nullptr;
    if (run->reencoded == 0) return "※ すべての分割画像を無劣化で切り出しました";
    if (run->lossless == 0) return "※ すべての分割画像を再圧縮しました（元画像のブロック境界に合わない位置）";
    return "※ 一部の分割画像は再圧縮しました（元画像のブロック境界に合わない位置）";
}

void CloseJpegTileRun(JpegTileRun* run) {
    if (run == nullptr) return;
    run->queue.Finish();  // waits for the tiles being encoded
    ReleaseJpegCoefficients(&run->source);
    delete run;
}
