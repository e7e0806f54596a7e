#include "formats/jpeg/jpeg_tiles.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "formats/jpeg/jpeg_blocks.h"
#include "formats/jpeg/jpeg_codec.h"
#include "formats/jpeg/jpeg_markers.h"
#include "formats/jpeg/jpeg_samples.h"
#include "formats/jpeg/jpeg_source.h"
#include "formats/source_record.h"
#include "formats/tile_encode_queue.h"
#include "formats/tile_file.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "platform/files.h"
#include "platform/threads.h"

namespace {

enum { kMostEncodeThreads = 8 };

// What encoding one tile came to.
enum EncodeOutcome { kEncodeDone = 0, kEncodeFailed = 1, kEncodeStopped = 2 };

}  // namespace

struct JpegTileRun {
    const SourceImage* image = nullptr;
    const std::atomic<int32_t>* stop = nullptr;
    FileHandle file = nullptr;
    jpeg_decompress_struct decoder{};  // holds the coefficients for the whole run
    JpegTrap trap;
    bool decoderMade = false;
    JpegHeader header;
    JpegKeptMarkers kept;
    JpegTurn turn;
    SourceBlocks blocks;
    bool failed = false;
    int failure = kTileSourceFailed;
    bool stopped = false;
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

// True when every coefficient lies in the range that 8-bit samples give (a DC value within
// ±1024, so that any two differ by a codable amount, an AC value within ±1023). A decoder takes
// larger ones from a damaged file without a word, but a tile made of them could not be coded.
bool HasCodableCoefficients(const SourceBlocks& blocks) {
    for (const SourceBlocks::Component& component : blocks.components)
        for (JBLOCKROW row : component.rows)
            for (int32_t x = 0; x < component.across; ++x) {
                const JCOEF* block = row[x];
                if (block[0] < -1024 || block[0] > 1023) return false;
                for (int k = 1; k < DCTSIZE2; ++k)
                    if (block[k] < -1023 || block[k] > 1023) return false;
            }
    return true;
}

// The outcome of reading the source, before any tile.
enum ReadOutcome { kReadDone, kReadChanged, kReadDamaged, kReadNoMemory, kReadStopped };

// The header was judged when the source was loaded: one that no longer reads, or is judged
// otherwise, or no longer matches the record, is another file. Damage is what the scans show.
int ReadSource(JpegTileRun* run, int64_t fileBytes) {
    jpeg_decompress_struct* decoder = &run->decoder;
    SetJpegTrap(reinterpret_cast<j_common_ptr>(decoder), &run->trap);
    volatile bool headerMatches = false;  // read after a jump back
    if (setjmp(run->trap.jump)) {
        if (run->trap.stopped) return kReadStopped;
        if (run->trap.outOfMemory) return kReadNoMemory;
        return headerMatches ? kReadDamaged : kReadChanged;
    }
    run->decoderMade = true;
    jpeg_create_decompress(decoder);
    WatchJpegStop(reinterpret_cast<j_common_ptr>(decoder), &run->trap, run->stop);
    SetJpegFileSource(decoder, run->file);
    SaveKeptMarkers(decoder);
    if (jpeg_read_header(decoder, TRUE) != JPEG_HEADER_OK) return kReadChanged;
    if (JudgeJpegHeader(decoder, fileBytes, &run->header) != kJpegReadable) return kReadChanged;
    SourceFacts facts;
    JpegFactsOf(run->header, &facts);
    if (!FactsMatchRecord(facts, run->image)) return kReadChanged;
    headerMatches = true;
    ReadKeptMarkers(decoder, &run->kept);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(decoder);
    // Every table is known once every scan has been read.
    if (!HasValidQuantizers(decoder) || !UseLatchedQuantizers(decoder)) return kReadDamaged;

    // The tiles read blocks through the table alone.
    TakeSourceBlocks(decoder, arrays, &run->blocks);
    return HasCodableCoefficients(run->blocks) ? kReadDone : kReadDamaged;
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
    jpeg_decompress_struct decoder;
    JpegTrap trap;
    unsigned char* crop = nullptr;  // the re-encoded tile's surroundings as a memory JPEG
    unsigned long cropBytes = 0;
    JSAMPLE* pixels = nullptr;  // those surroundings decoded
    JSAMPLE* line = nullptr;    // one row of the tile
    unsigned char* tile = nullptr;  // the tile's file, from jpeg_mem_dest (malloc)
    unsigned long tileBytes = 0;
    bool lossless = false;
};

void ReleaseWork(TileWork* work) {
    jpeg_destroy_compress(&work->encoder);
    jpeg_destroy_decompress(&work->decoder);
    std::free(work->crop);
    std::free(work->pixels);
    std::free(work->line);
    work->crop = nullptr;
    work->pixels = nullptr;
    work->line = nullptr;
}

void StartEncoder(const JpegTileRun* run, TileWork* work, unsigned char** bytes, unsigned long* count) {
    jpeg_create_compress(&work->encoder);
    WatchJpegStop(reinterpret_cast<j_common_ptr>(&work->encoder), &work->trap, run->stop);
    jpeg_mem_dest(&work->encoder, bytes, count);
    // libjpeg takes the source without const; it only reads it.
    jpeg_copy_critical_parameters(const_cast<jpeg_decompress_struct*>(&run->decoder), &work->encoder);
}

// The lossless tile: the source's blocks under it, turned upright.
int EncodeExact(const JpegTileRun* run, const PixelRect& shown, const PixelRect& stored, TileWork* work) {
    if (setjmp(work->trap.jump)) return work->trap.stopped ? kEncodeStopped : kEncodeFailed;
    jpeg_compress_struct* encoder = &work->encoder;
    StartEncoder(run, work, &work->tile, &work->tileBytes);
    encoder->image_width = JDIMENSION(shown.width);
    encoder->image_height = JDIMENSION(shown.height);
    jvirt_barray_ptr arrays[MAX_COMPONENTS];
    int32_t anchorX, anchorY;
    AnchorOf(run->turn, stored, &anchorX, &anchorY);
    FillTileBlocks(run->blocks, run->turn, anchorX, anchorY, encoder, arrays);
    ChooseTileHeaders(encoder, run->kept);
    ChooseCoding(&run->decoder, encoder);
    jpeg_write_coefficients(encoder, arrays);
    WriteKeptMarkers(encoder, run->kept, shown.width, shown.height);
    jpeg_finish_compress(encoder);
    work->lossless = true;
    return kEncodeDone;
}

// The stored rectangle that a re-encoded tile decodes: on the iMCU grid, one iMCU beyond the
// tile on each side where the picture goes on.
PixelRect Surroundings(const JpegTileRun* run, const PixelRect& stored) {
    const int32_t w = run->blocks.imcuWidth, h = run->blocks.imcuHeight;
    const int32_t right = std::min(run->header.storedWidth, (stored.x + stored.width + w - 1) / w * w + w);
    const int32_t bottom = std::min(run->header.storedHeight, (stored.y + stored.height + h - 1) / h * h + h);
    PixelRect around;
    around.x = std::max(0, stored.x / w * w - w);
    around.y = std::max(0, stored.y / h * h - h);
    around.width = right - around.x;
    around.height = bottom - around.y;
    return around;
}

// The re-encoded tile's surroundings, losslessly, as a plain sequential JPEG in memory, and a
// decoder started on it with its header read, in the source's own colour space.
void StartCrop(const JpegTileRun* run, const PixelRect& around, TileWork* work) {
    jpeg_compress_struct* encoder = &work->encoder;
    StartEncoder(run, work, &work->crop, &work->cropBytes);
    encoder->image_width = JDIMENSION(around.width);
    encoder->image_height = JDIMENSION(around.height);
    encoder->write_JFIF_header = FALSE;
    jvirt_barray_ptr arrays[MAX_COMPONENTS];
    FillTileBlocks(run->blocks, JpegTurn(), around.x, around.y, encoder, arrays);
    jpeg_write_coefficients(encoder, arrays);
    jpeg_finish_compress(encoder);
    jpeg_destroy_compress(encoder);

    jpeg_decompress_struct* decoder = &work->decoder;
    jpeg_create_decompress(decoder);
    WatchJpegStop(reinterpret_cast<j_common_ptr>(decoder), &work->trap, run->stop);
    jpeg_mem_src(decoder, work->crop, work->cropBytes);
    jpeg_read_header(decoder, TRUE);
    decoder->jpeg_color_space = run->decoder.jpeg_color_space;
    decoder->out_color_space = run->decoder.jpeg_color_space;
}

// The tile's encoder, in the source's tables and sampling turned with the tile, up to its
// first line: raw samples in, or pixels in the source's colour space.
void StartAgain(const JpegTileRun* run, const PixelRect& shown, bool raw, TileWork* work) {
    jpeg_compress_struct* encoder = &work->encoder;
    StartEncoder(run, work, &work->tile, &work->tileBytes);
    encoder->image_width = JDIMENSION(shown.width);
    encoder->image_height = JDIMENSION(shown.height);
    encoder->in_color_space = run->decoder.jpeg_color_space;
    encoder->input_components = run->decoder.num_components;
    encoder->raw_data_in = raw ? TRUE : FALSE;
    TurnCriticalParameters(run->turn, encoder);
    ChooseTileHeaders(encoder, run->kept);
    ChooseCoding(&run->decoder, encoder);
    jpeg_start_compress(encoder, TRUE);
    WriteKeptMarkers(encoder, run->kept, shown.width, shown.height);
}

// The re-encoded tile made of the source's samples (jpeg_samples.h), from the surroundings'
// decoder as StartCrop leaves it.
void EncodeFromSamples(const JpegTileRun* run, const PixelRect& shown, const PixelRect& stored,
                       const PixelRect& around, TileWork* work) {
    SamplePlanes planes;
    ReadSamplePlanes(&work->decoder, &planes);
    StartAgain(run, shown, true, work);
    int32_t anchorX, anchorY;
    AnchorOf(run->turn, stored, &anchorX, &anchorY);
    WriteSamplePlanes(run->blocks, run->turn, around, anchorX, anchorY, planes, &work->encoder);
    jpeg_finish_compress(&work->encoder);
}

// The re-encoded tile made of the surroundings' pixels in the source's colour space, upsampled by
// libjpeg (fancy upsampling) and downsampled again by the tile's encoder. False when its buffers
// find no memory.
bool EncodeFromPixels(const JpegTileRun* run, const PixelRect& shown, const PixelRect& around, TileWork* work) {
    jpeg_compress_struct* encoder = &work->encoder;
    jpeg_decompress_struct* decoder = &work->decoder;
    const int components = run->decoder.num_components;
    jpeg_start_decompress(decoder);
    const size_t stride = size_t(around.width) * size_t(components);
    work->pixels = static_cast<JSAMPLE*>(std::malloc(stride * size_t(around.height)));
    work->line = static_cast<JSAMPLE*>(std::malloc(size_t(shown.width) * size_t(components)));
    if (work->pixels == nullptr || work->line == nullptr) return false;
    while (decoder->output_scanline < decoder->output_height) {
        JSAMPROW row = work->pixels + stride * decoder->output_scanline;
        jpeg_read_scanlines(decoder, &row, 1);
    }
    jpeg_finish_decompress(decoder);
    jpeg_destroy_decompress(decoder);
    std::free(work->crop);
    work->crop = nullptr;

    // The tile, upright.
    StartAgain(run, shown, false, work);
    const JpegTurn& turn = run->turn;
    const int32_t shownWidth = run->image->width, shownHeight = run->image->height;
    for (int32_t y = 0; y < shown.height; ++y) {
        for (int32_t x = 0; x < shown.width; ++x) {
            int32_t mx = turn.flipX ? shownWidth - 1 - (shown.x + x) : shown.x + x;
            int32_t my = turn.flipY ? shownHeight - 1 - (shown.y + y) : shown.y + y;
            int32_t sx = (turn.transpose ? my : mx) - around.x, sy = (turn.transpose ? mx : my) - around.y;
            std::memcpy(work->line + size_t(x) * size_t(components), work->pixels + stride * size_t(sy) + size_t(sx) * size_t(components),
                        size_t(components));
        }
        JSAMPROW row = work->line;
        jpeg_write_scanlines(encoder, &row, 1);
    }
    jpeg_finish_compress(encoder);
    return true;
}

// The re-encoded tile: made of the source's samples where it lies on every component's sample
// grid, otherwise of its surroundings' pixels. libjpeg's failures in either jump back here.
int EncodeAgain(const JpegTileRun* run, const PixelRect& shown, const PixelRect& stored, TileWork* work) {
    if (setjmp(work->trap.jump)) return work->trap.stopped ? kEncodeStopped : kEncodeFailed;
    const PixelRect around = Surroundings(run, stored);
    StartCrop(run, around, work);
    if (OnSampleGrid(run->blocks, run->turn, stored)) {
        EncodeFromSamples(run, shown, stored, around, work);
        return kEncodeDone;
    }
    return EncodeFromPixels(run, shown, around, work) ? kEncodeDone : kEncodeFailed;
}

int EncodeTile(const JpegTileRun* run, int32_t column, int32_t row, EncodedTile* out) {
    const PixelRect shown = ShownTile(run->image, column, row);
    const PixelRect stored = StoredRect(run->turn, shown, run->header.storedWidth, run->header.storedHeight);
    TileWork* work = new (std::nothrow) TileWork();
    if (work == nullptr) return kEncodeFailed;
    SetJpegTrap(reinterpret_cast<j_common_ptr>(&work->encoder), &work->trap);
    SetJpegTrap(reinterpret_cast<j_common_ptr>(&work->decoder), &work->trap);
    int outcome = IsExactTile(run->blocks, run->turn, stored) ? EncodeExact(run, shown, stored, work)
                                                                : EncodeAgain(run, shown, stored, work);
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
    const PixelRect shown = ShownTile(run->image, column, row);
    const PixelRect stored = StoredRect(run->turn, shown, run->header.storedWidth, run->header.storedHeight);
    if (IsExactTile(run->blocks, run->turn, stored))
        return TileCoefficientBytes(run->blocks, run->turn, shown.width, shown.height);
    const PixelRect around = Surroundings(run, stored);
    uint64_t bytes = TileCoefficientBytes(run->blocks, JpegTurn(), around.width, around.height) +
                     uint64_t(around.width) * uint64_t(around.height) * uint64_t(run->header.components);
    // Made of the source's samples, the tile holds its own planes too, padded to whole iMCUs.
    if (OnSampleGrid(run->blocks, run->turn, stored)) {
        const int32_t pad = std::max(run->blocks.imcuWidth, run->blocks.imcuHeight);
        bytes += uint64_t(shown.width + pad) * uint64_t(shown.height + pad) * uint64_t(run->header.components);
    }
    return bytes;
}

void FailForMemory(JpegTileRun* run) {
    run->failed = true;
    run->failure = kTileMemoryFailed;
}

}  // namespace

JpegTileRun* OpenJpegTileRun(const RunStart& start) {
    JpegTileRun* run = new JpegTileRun;
    run->image = start.image;
    run->stop = start.stop;
    int64_t fileBytes = 0;
    run->file = OpenFileForReading(run->image->path);
    if (run->file == nullptr || !FileMatchesRecord(run->file, run->image) || !GetOpenFileSize(run->file, &fileBytes) ||
        !run->image->planValid) {
        run->failed = true;
        return run;
    }
    switch (ReadSource(run, fileBytes)) {
        case kReadDone: break;
        case kReadChanged: run->failed = true; break;
        case kReadDamaged:
            run->failed = true;
            run->failure = kTileSourceDamaged;
            break;
        case kReadNoMemory: FailForMemory(run); break;
        default: run->stopped = true; break;
    }
    run->turn = TurnOfOrientation(run->header.orientation);
    CloseFileHandle(run->file);  // everything is read
    run->file = nullptr;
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
        FailForMemory(run);
        return run->failure;
    }
    return kTileWritten;
}

}  // namespace

int PrepareJpegRow(JpegTileRun* run, int32_t row) {
    if (run->failed) return run->failure;
    run->row = row;
    if (run->stopped) return kTileWritten;  // the walk stops at the first tile, not written
    return run->queueStarted ? kTileWritten : StartQueue(run);
}

int CutJpegTile(JpegTileRun* run, int32_t column, int32_t row, const char* tilePath) {
    if (run->failed) return run->failure;
    if (run->stopped || row != run->row || column < 0 || column >= run->image->columns) return kTileNotWritten;
    const int32_t number = row * run->image->columns + column;
    if (!run->served) {
        // From the first tile cut on, so that a run of one tile encodes no tile before it.
        run->queue.Serve(number, run->image->columns * run->image->rows);
        run->served = true;
    }
    EncodedTile tile;
    const int outcome = run->queue.Take(number, &tile);
    if (outcome == kEncodeStopped) {
        run->stopped = true;
        return kTileNotWritten;
    }
    if (outcome == kEncodeFailed) {
        FailForMemory(run);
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
    if (run->decoderMade) jpeg_destroy_decompress(&run->decoder);
    if (run->file != nullptr) CloseFileHandle(run->file);
    delete run;
}
