#include "formats/converted_tiles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "formats/band_columns.h"
#include "formats/row_adapters.h"
#include "image/split_plan.h"
#include "tests/support/box_catcher.h"
#include "tests/support/temp_folder.h"
#include "tiles/tile_run.h"

// The run of converted tiles, between a reader and a writer of the test's own: the reader serves
// a picture computed from each pixel's place, in bands within a budget, each band in a fresh
// buffer (the last one overwritten and freed, so that an encoder reading a band after the next
// was served reads freed memory); the writer stores a tile's place, layout, quality, profile and
// pixels as they are. Each can be told to fail at a given band or tile, and the writer to hold
// one tile until the reader has been asked for a given number of bands.

struct TestReader {
    const SourceImage* image = nullptr;
    const std::atomic<int32_t>* stop = nullptr;
    uint8_t* buffer = nullptr;
    size_t bufferBytes = 0;
    int32_t bandsRead = 0;
};

namespace {

// What the test's reader and writer do in one case. Process-wide, as the rows' functions are plain
// functions: one case runs at a time.
struct Script {
    uint64_t budget = 1ull << 30;  // the reader's band budget
    int32_t failBand = -1;         // the band (counted from 0) whose read answers `bandAnswer`
    int bandAnswer = kTileSourceFailed;
    int32_t failTile = -1;  // the tile (its index in the walk) whose encode answers `tileAnswer`
    int tileAnswer = kTileNotWritten;
    std::string profile;  // the source's colour profile
    int32_t gateTile = -1;     // the tile whose encode waits until `gateBands` bands were asked for
    int32_t gateBands = 0;
    std::mutex lock;
    std::condition_variable bandAsked;
    std::vector<std::pair<int32_t, int32_t>> bands;  // (row, first column) of each band asked for
    bool gateOpened = false;    // the held tile went on because the bands were asked for
    size_t bandsAtGate = 0;     // the bands asked for when it went on
    uint64_t mostBandBytes = 0;
    int32_t readersOpen = 0;
    // The reader's verdict on the whole source: while `verdictFiles` is 0 or more, answered only
    // once the run has written that many tiles under temporary names into `cutFolder` (or when
    // asked to wait); before that the source is being verified.
    int32_t verdictFiles = -1;
    int32_t verdictBands = 0;  // and once the reader has been asked for this many bands
    int verdictAnswer = kTileWritten;
    std::string cutFolder;
    int32_t temporaryAtVerdict = -1;  // the temporary files when the run waited for the verdict
};
Script* gScript = nullptr;  // process-wide: the script of the case running

uint16_t SampleAt(int64_t x, int64_t y, int32_t sample) { return uint16_t(x * 263 + y * 4099 + sample * 17); }

// One sample as the layout holds it.
void PutSample(uint8_t* at, PixelLayout layout, uint16_t value) {
    if (BytesPerSample(layout) == 2)
        std::memcpy(at, &value, 2);
    else
        *at = uint8_t(value ^ (value >> 8));
}

uint64_t ColumnsWidth(const SourceImage* image, int32_t first, int32_t end) {
    return uint64_t(TileLeftAt(image, end - 1) + TileWidthAt(image, end - 1) - TileLeftAt(image, first));
}

TestReader* OpenTestReader(const RunStart& start, const uint8_t** profile, size_t* profileBytes) {
    TestReader* reader = new TestReader;
    reader->image = start.image;
    reader->stop = start.stop;
    *profile = gScript->profile.empty() ? nullptr : reinterpret_cast<const uint8_t*>(gScript->profile.data());
    *profileBytes = gScript->profile.size();
    ++gScript->readersOpen;
    return reader;
}

int ReadTestBand(TestReader* reader, int32_t row, int32_t firstColumn, PixelBand* band) {
    const SourceImage* image = reader->image;
    const PixelLayout layout = image->layout;
    const int32_t bytes = BytesPerPixel(layout);
    const int32_t number = reader->bandsRead++;
    {
        std::lock_guard<std::mutex> hold(gScript->lock);
        gScript->bands.emplace_back(row, firstColumn);
        gScript->bandAsked.notify_all();
    }
    if (number == gScript->failBand) return gScript->bandAnswer;
    if (reader->stop != nullptr && *reader->stop != 0) return kTileStopped;
    const int32_t height = TileHeightAt(image, row);
    const int32_t end = BandEndColumn(firstColumn, image->columns, gScript->budget, [&](int32_t first, int32_t last) {
        return ColumnsWidth(image, first, last) * uint64_t(height) * uint64_t(bytes);
    });
    const int32_t width = int32_t(ColumnsWidth(image, firstColumn, end));
    const int64_t stride = int64_t(width) * bytes + 5;  // rows apart, as a reader may hold them
    if (reader->buffer != nullptr) std::memset(reader->buffer, 0xEE, reader->bufferBytes);
    std::free(reader->buffer);
    reader->bufferBytes = size_t(stride) * size_t(height);
    reader->buffer = static_cast<uint8_t*>(std::malloc(reader->bufferBytes));
    const int64_t left = TileLeftAt(image, firstColumn), top = TileTopAt(image, row);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t s = 0; s < SamplesPerPixel(layout); ++s)
                PutSample(reader->buffer + y * stride + x * bytes + s * BytesPerSample(layout), layout,
                          SampleAt(left + x, top + y, s));
    {
        std::lock_guard<std::mutex> hold(gScript->lock);
        gScript->mostBandBytes = std::max<uint64_t>(gScript->mostBandBytes, uint64_t(width) * height * bytes);
    }
    band->layout = layout;
    band->left = int32_t(left);
    band->top = int32_t(top);
    band->width = width;
    band->height = height;
    band->stride = stride;
    band->pixels = reader->buffer;
    return kTileWritten;
}

int32_t TemporaryFilesIn(const std::string& folder) {
    int32_t count = 0;
    for (const std::string& name : ListFolder(folder)) count += name.rfind("~tolvek-", 0) == 0;
    return count;
}

int TestVerdict(TestReader*, bool wait) {
    if (gScript->verdictFiles < 0) return kTileWritten;
    if (wait) {
        gScript->temporaryAtVerdict = TemporaryFilesIn(gScript->cutFolder);
        return gScript->verdictAnswer;
    }
    size_t bands = 0;
    {
        std::lock_guard<std::mutex> hold(gScript->lock);
        bands = gScript->bands.size();
    }
    const bool told = TemporaryFilesIn(gScript->cutFolder) >= gScript->verdictFiles &&
                      bands >= size_t(gScript->verdictBands);
    return told ? gScript->verdictAnswer : 0;
}

void CloseTestReader(TestReader* reader) {
    std::free(reader->buffer);
    --gScript->readersOpen;
    delete reader;
}

// The stored tile: seven numbers (left, top, width, height, layout, quality, profile bytes), the
// profile, then the pixels row after row.
int EncodeTestTile(const PixelBand& pixels, const TileEncoding& encoding, EncodedTile* out) {
    const int32_t rowBytes = pixels.width * BytesPerPixel(pixels.layout);
    const int32_t head[7] = {pixels.left, pixels.top, pixels.width, pixels.height, int32_t(pixels.layout),
                             encoding.quality, int32_t(encoding.profileBytes)};
    const size_t count = sizeof head + encoding.profileBytes + size_t(rowBytes) * size_t(pixels.height);
    uint8_t* bytes = static_cast<uint8_t*>(std::malloc(count));
    std::memcpy(bytes, head, sizeof head);
    if (encoding.profileBytes > 0) std::memcpy(bytes + sizeof head, encoding.profile, encoding.profileBytes);
    uint8_t* at = bytes + sizeof head + encoding.profileBytes;
    for (int32_t y = 0; y < pixels.height; ++y, at += rowBytes)
        std::memcpy(at, pixels.pixels + y * pixels.stride, size_t(rowBytes));
    out->bytes = bytes;
    out->count = count;
    return kTileWritten;
}

// The tile's index in the walk, from its place (the plan of the case running).
const SourceImage* gImage = nullptr;  // process-wide: the image of the case running

int EncodeScriptedTile(const PixelBand& pixels, const TileEncoding& encoding, EncodedTile* out) {
    int32_t column = 0, row = 0;
    while (column + 1 < gImage->columns && TileLeftAt(gImage, column + 1) <= pixels.left) ++column;
    while (row + 1 < gImage->rows && TileTopAt(gImage, row + 1) <= pixels.top) ++row;
    const int32_t index = row * gImage->columns + column;
    if (index == gScript->gateTile) {
        // Bounded only so that a run that never reads ahead fails the case instead of hanging.
        std::unique_lock<std::mutex> hold(gScript->lock);
        gScript->gateOpened = gScript->bandAsked.wait_for(hold, std::chrono::seconds(60), [] {
            return gScript->bands.size() >= size_t(gScript->gateBands);
        });
        gScript->bandsAtGate = gScript->bands.size();
    }
    if (index == gScript->failTile) return gScript->tileAnswer;
    return EncodeTestTile(pixels, encoding, out);
}

const char* const kNoExtensions[] = {nullptr};

ImageFormat SourceRow(bool withReader) {
    ImageFormat row = {};
    row.name = "SRC";
    row.extensions = kNoExtensions;
    row.usualExtension = ".src";
    if (withReader) {
        row.openReader = OpenReaderOf<OpenTestReader>;
        row.readBand = ReadBandOf<ReadTestBand>;
        row.verdict = VerdictOf<TestVerdict>;
        row.closeReader = CloseReaderOf<CloseTestReader>;
    }
    return row;
}

ImageFormat TilesRow(bool withWriter) {
    ImageFormat row = {};
    row.name = "TST";
    row.extensions = kNoExtensions;
    row.usualExtension = ".tst";
    if (withWriter) row.encodeTile = EncodeScriptedTile;
    return row;
}

struct Told {
    int32_t index;
    int result;
    std::string name;
};

struct Listener {
    std::atomic<int32_t>* stop = nullptr;
    int32_t stopAfter = -1;  // the index after which the stop is set (the walk is not told to end)
    std::vector<Told> told;
};

bool Hear(void* data, int32_t index, int32_t, int result, const char* tileName) {
    Listener* listener = static_cast<Listener*>(data);
    listener->told.push_back(Told{index, result, tileName});
    if (index == listener->stopAfter) *listener->stop = 1;
    return false;
}

std::string TileName(int32_t column, int32_t row) {
    char name[32];
    std::snprintf(name, sizeof name, "src[%02d][%02d]", row + 1, column + 1);
    return name;
}

// Checks the tile file at `path` against the picture's part at (column, row).
void ExpectTile(const std::string& path, const SourceImage& image, int32_t column, int32_t row, int32_t quality,
                const std::string& profile, const std::string& label) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    int32_t head[7];
    ASSERT_GE(bytes.size(), sizeof head) << label << " " << path;
    std::memcpy(head, bytes.data(), sizeof head);
    const int32_t left = int32_t(TileLeftAt(&image, column)), top = int32_t(TileTopAt(&image, row));
    const int32_t width = TileWidthAt(&image, column), height = TileHeightAt(&image, row);
    EXPECT_EQ(std::vector<int32_t>(head, head + 7),
              (std::vector<int32_t>{left, top, width, height, int32_t(image.layout), quality, int32_t(profile.size())}))
        << label << " " << path;
    const PixelLayout layout = image.layout;
    const int32_t pixelBytes = BytesPerPixel(layout);
    ASSERT_EQ(bytes.size(), sizeof head + profile.size() + size_t(width) * height * pixelBytes) << label << " " << path;
    EXPECT_EQ(std::string(bytes.begin() + sizeof head, bytes.begin() + sizeof head + profile.size()), profile) << label;
    std::vector<uint8_t> expected(size_t(width) * height * pixelBytes);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            for (int32_t s = 0; s < SamplesPerPixel(layout); ++s)
                PutSample(expected.data() + (size_t(y) * width + x) * pixelBytes + s * BytesPerSample(layout), layout,
                          SampleAt(left + x, top + y, s));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + sizeof head + profile.size()))
        << label << " " << path << ": pixels differ";
}

typedef std::vector<std::pair<int32_t, int32_t>> Bands;

struct ConvertCase {
    const char* label;
    PixelLayout layout;
    uint64_t budget;
    int32_t failBand;
    int bandAnswer;
    int32_t failTile;
    int tileAnswer;
    int32_t stopAfter;
    // What the run comes to.
    int failure;
    bool stopped;
    int32_t written;   // the first tiles of the walk, but `failTile` when it is refused
    int32_t unsaved;
    bool memoryBox;
    Bands bands;  // the bands asked for, in order; empty: not checked
    // The tile held in its encode until the reader has been asked for the band after its own
    // (`gateBands` bands in all): the next band is read while that one's tiles are encoded, and
    // no further than the one after, which waits for the held tile's copy.
    int32_t gateTile = -1;
    int32_t gateBands = 0;
};

// A picture of 53 × 31 in tiles of 12 × 12: columns of 12, 12, 12, 12 and 5, rows of 12, 12 and
// 7 (15 tiles). With a budget of 900 bytes of RGB, a band of the tall rows holds two tile columns
// and one of the last row three.
const Bands kSlices = {{0, 0}, {0, 2}, {0, 4}, {1, 0}, {1, 2}, {1, 4}, {2, 0}, {2, 3}};
const Bands kWholeRows = {{0, 0}, {1, 0}, {2, 0}};
const uint64_t kWide = 1ull << 30;

const ConvertCase kConvertCases[] = {
    {"whole rows, RGB", kPixelsRgb8, kWide, -1, 0, -1, 0, -1, 0, false, 15, 0, false, kWholeRows},
    {"slices, RGB", kPixelsRgb8, 900, -1, 0, -1, 0, -1, 0, false, 15, 0, false, kSlices},
    {"one tile a band, 16-bit RGBA", kPixelsRgba16, 1, -1, 0, -1, 0, -1, 0, false, 15, 0, false, {}},
    {"slices, 16-bit grey", kPixelsGrey16, 300, -1, 0, -1, 0, -1, 0, false, 15, 0, false, {}},
    {"slices, RGBA", kPixelsRgba8, 1200, -1, 0, -1, 0, -1, 0, false, 15, 0, false, {}},
    {"whole rows, grey", kPixelsGrey8, kWide, -1, 0, -1, 0, -1, 0, false, 15, 0, false, kWholeRows},
    {"a stop after tile 3 ends the walk at the next", kPixelsRgb8, 900, -1, 0, -1, 0, 3, 0, true, 4, 0, false, {}},
    {"a stop after the last tile of a row", kPixelsRgb8, kWide, -1, 0, -1, 0, 4, 0, true, 5, 0, false, {}},
    {"the writer's memory failure at tile 7 ends the run", kPixelsRgb8, 900, -1, 0, 7, kTileMemoryFailed, -1,
     kTileMemoryFailed, false, 7, 8, true, {}},
    {"the writer refuses tile 5, the run goes on", kPixelsRgb8, 900, -1, 0, 5, kTileNotWritten, -1, 0, false, 14, 1,
     false, kSlices},
    {"a damaged first band refuses the source", kPixelsRgb8, 900, 0, kTileSourceDamaged, -1, 0, -1,
     kTileSourceDamaged, false, 0, 15, false, {{0, 0}}},
    {"the source failing at band 4 ends the run there", kPixelsRgb8, 900, 4, kTileSourceFailed, -1, 0, -1,
     kTileSourceFailed, false, 7, 8, false, {{0, 0}, {0, 2}, {0, 4}, {1, 0}, {1, 2}}},
    {"damage found after tiles were written is a failure", kPixelsRgb8, 900, 2, kTileSourceDamaged, -1, 0, -1,
     kTileSourceFailed, false, 4, 11, false, {{0, 0}, {0, 2}, {0, 4}}},
    {"no memory for the first band", kPixelsRgb8, kWide, 0, kTileMemoryFailed, -1, 0, -1, kTileMemoryFailed, false, 0,
     15, true, {{0, 0}}},
    {"the reader stopped at a later band", kPixelsRgb8, 900, 3, kTileStopped, -1, 0, -1, 0, true, 5, 0, false, {}},
    {"the second band is read while the first's first tile is encoded", kPixelsRgb8, 900, -1, 0, -1, 0, -1, 0, false,
     15, 0, false, kSlices, 0, 2},
    {"the next row's first band is read while the last tile of a row is encoded", kPixelsRgb8, kWide, -1, 0, -1, 0, -1,
     0, false, 15, 0, false, kWholeRows, 4, 2},
    {"one tile a band: the next row's first is read while the row's last tile is encoded", kPixelsRgba16, 1, -1, 0, -1,
     0, -1, 0, false, 15, 0, false, {}, 4, 6},
    {"the band read ahead fails while a tile is held: the tiles before it are written", kPixelsRgb8, 900, 4,
     kTileSourceFailed, -1, 0, -1, kTileSourceFailed, false, 7, 8, false, {{0, 0}, {0, 2}, {0, 4}, {1, 0}, {1, 2}}, 6,
     5},
};

class ConvertedTilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitSourceImage(&image_);
        std::snprintf(image_.path, sizeof image_.path, "%s", folder_.File("src.src").c_str());
        image_.loaded = 1;
        image_.width = 53;
        image_.height = 31;
        image_.bitsPerPixel = 24;
        image_.format = &source_;
        PlanBySize(&image_, 12, 12);
        gImage = &image_;
        gScript = &script_;
    }
    void TearDown() override {
        gScript = nullptr;
        gImage = nullptr;
    }

    RunTally Cut(Listener* listener, const ImageFormat* tiles) {
        TileNaming naming;
        StartTileNaming(&image_, cut_.Path().c_str(), &naming, tiles);
        listener->stop = &stop_;
        return CutAllTiles(&image_, &naming, &stop_, Hear, listener);
    }

    ImageFormat source_ = SourceRow(true);
    ImageFormat tiles_ = TilesRow(true);
    Script script_;
    TempFolder folder_;
    TempFolder cut_;
    SourceImage image_;
    std::atomic<int32_t> stop_{0};
    BoxCatcher boxes_;
};

}  // namespace

TEST_F(ConvertedTilesTest, EachCaseWritesItsTilesInWalkOrderAndEndsAsItShould) {
    ASSERT_EQ(image_.columns, 5);
    ASSERT_EQ(image_.rows, 3);
    for (const ConvertCase& c : kConvertCases) {
        SCOPED_TRACE(c.label);
        TempFolder cut;
        script_.budget = c.budget;
        script_.failBand = c.failBand;
        script_.bandAnswer = c.bandAnswer;
        script_.failTile = c.failTile;
        script_.tileAnswer = c.tileAnswer;
        script_.profile = "ICC profile bytes";
        script_.gateTile = c.gateTile;
        script_.gateBands = c.gateBands;
        script_.gateOpened = false;
        script_.bandsAtGate = 0;
        script_.bands.clear();
        script_.mostBandBytes = 0;
        image_.layout = c.layout;
        stop_ = 0;
        TileNaming naming;
        StartTileNaming(&image_, cut.Path().c_str(), &naming, &tiles_);
        Listener listener;
        listener.stop = &stop_;
        listener.stopAfter = c.stopAfter;
        const RunTally tally = CutAllTiles(&image_, &naming, &stop_, Hear, &listener, nullptr, 61);

        EXPECT_EQ(tally.failure, c.failure);
        EXPECT_EQ(tally.stopped, c.stopped);
        EXPECT_EQ(tally.written, c.written);
        EXPECT_EQ(tally.unsaved, c.unsaved);
        EXPECT_EQ(script_.readersOpen, 0);
        // Told in the walk's order, each tile by its name; the refused one unnamed in no file.
        std::vector<std::string> files;
        for (size_t i = 0; i < listener.told.size(); ++i) {
            const Told& told = listener.told[i];
            EXPECT_EQ(told.index, int32_t(i));
            const int32_t column = told.index % image_.columns, row = told.index / image_.columns;
            EXPECT_EQ(told.name, TileName(column, row));
            if (told.index == c.failTile) {
                EXPECT_EQ(told.result, kTileNotWritten);
                continue;
            }
            EXPECT_EQ(told.result, kTileWritten) << told.name;
            files.push_back(told.name + ".tst");
            ExpectTile(cut.File(told.name + ".tst"), image_, column, row, 61, script_.profile, c.label);
        }
        EXPECT_EQ(ListFolder(cut.Path()), files);
        if (!c.bands.empty()) {
            EXPECT_EQ(script_.bands, c.bands);
        }
        if (c.budget < kWide && c.budget > 1) {
            EXPECT_LE(script_.mostBandBytes, c.budget);
        }
        if (c.gateTile >= 0) {
            EXPECT_TRUE(script_.gateOpened) << "the band after the held tile's was not read while it was encoded";
            EXPECT_LE(script_.bandsAtGate, size_t(c.gateBands) + 1) << "read further than one band ahead";
        }
        const std::vector<CaughtBox> boxes = boxes_.Take();
        EXPECT_EQ(boxes.size(), c.memoryBox ? 1u : 0u);
        if (c.memoryBox && !boxes.empty()) {
            EXPECT_EQ(boxes[0].text, "メモリが不足しています\n分割数を多くしてください");
        }
    }
}

// A reader that verifies the whole source beside its bands: the tiles wait for its verdict, in
// memory up to a bound and beyond it under temporary names (here every one, the bound 0), then
// take their own names (or are dropped, with the source refused as a whole, when it fails); the
// run's other ends stay as they are.
TEST_F(ConvertedTilesTest, TilesWaitForTheVerdict) {
    const struct {
        const char* label;
        int32_t verdictFiles;  // the temporary files written before the verdict is told
        int verdict;
        int32_t failBand;  // a band that fails (kTileSourceFailed), or -1
        int32_t failTile;  // a tile the writer refuses, or -1
        int failure;       // what the run comes to
        bool stopped;
        int32_t written;
        bool memoryBox;
    } cases[] = {
        {"every tile written early, then verified", 15, kTileWritten, -1, -1, 0, false, 15, false},
        {"verified after six", 6, kTileWritten, -1, -1, 0, false, 15, false},
        {"verified after six, a refused tile passed over", 6, kTileWritten, -1, 3, 0, false, 14, false},
        {"found damaged after six", 6, kTileSourceDamaged, -1, -1, kTileSourceDamaged, false, 0, false},
        {"no memory for the verification", 6, kTileMemoryFailed, -1, -1, kTileMemoryFailed, false, 0, true},
        {"stopped during the verification", 6, kTileStopped, -1, -1, 0, true, 0, false},
        {"a band fails while verifying, found damaged", 15, kTileSourceDamaged, 3, -1, kTileSourceDamaged, false, 0,
         false},
        {"a band fails while verifying, verified", 15, kTileWritten, 3, -1, kTileSourceFailed, false, 5, false},
        {"a band fails after the verdict", 6, kTileWritten, 4, -1, kTileSourceFailed, false, 7, false},
        // Kept in memory: no temporary file, the verdict told once every band has been read.
        {"in memory, verified", 0, kTileWritten, -1, -1, 0, false, 15, false},
        {"in memory, a refused tile passed over", 0, kTileWritten, -1, 3, 0, false, 14, false},
        {"in memory, found damaged", 0, kTileSourceDamaged, -1, -1, kTileSourceDamaged, false, 0, false},
        {"in memory, stopped", 0, kTileStopped, -1, -1, 0, true, 0, false},
    };
    image_.layout = kPixelsRgb8;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder cut;
        script_.budget = 900;  // the slices of kSlices: 8 bands
        script_.failBand = c.failBand;
        script_.bandAnswer = kTileSourceFailed;
        script_.failTile = c.failTile;
        script_.tileAnswer = kTileNotWritten;
        const bool inMemory = c.verdictFiles == 0;
        script_.verdictFiles = c.verdictFiles;
        script_.verdictBands = inMemory ? int32_t(kSlices.size()) : 0;
        script_.verdictAnswer = c.verdict;
        script_.cutFolder = cut.Path();
        script_.temporaryAtVerdict = -1;
        script_.bands.clear();
        TileNaming naming;
        StartTileNaming(&image_, cut.Path().c_str(), &naming, &tiles_);
        Listener listener;
        listener.stop = &stop_;
        const RunTally tally = CutAllTiles(&image_, &naming, &stop_, Hear, &listener, nullptr, TileEncoding().quality,
                                           inMemory ? kUnverifiedTilesHeldBytes : 0);

        EXPECT_EQ(tally.failure, c.failure);
        EXPECT_EQ(tally.stopped, c.stopped);
        EXPECT_EQ(tally.written, c.written);
        EXPECT_EQ(script_.readersOpen, 0);
        if (c.failBand < 0) {
            EXPECT_EQ(script_.temporaryAtVerdict, c.verdictFiles) << "the tiles were not written early";
        }
        std::vector<std::string> files;
        for (const Told& told : listener.told)
            if (told.result == kTileWritten) {
                files.push_back(told.name + ".tst");
                ExpectTile(cut.File(files.back()), image_, told.index % image_.columns, told.index / image_.columns,
                           TileEncoding().quality, script_.profile, c.label);
            }
        EXPECT_EQ(int32_t(files.size()), c.written);
        EXPECT_EQ(ListFolder(cut.Path()), files) << "only the tiles of a verified source, under their own names";
        EXPECT_EQ(boxes_.Take().size(), c.memoryBox ? 1u : 0u);
    }
}

// A source format that has no reader, or tiles of a format that has no writer, cannot be
// converted: the run fails at its first row and writes nothing.
TEST_F(ConvertedTilesTest, NoReaderOrNoWriterFailsAtTheFirstRow) {
    const ImageFormat readerless = SourceRow(false), writerless = TilesRow(false);
    const struct {
        const ImageFormat* source;
        const ImageFormat* tiles;
    } cases[] = {{&readerless, &tiles_}, {&source_, &writerless}, {&readerless, &writerless}};
    for (const auto& c : cases) {
        image_.format = c.source;
        TileNaming naming;
        StartTileNaming(&image_, cut_.Path().c_str(), &naming, c.tiles);
        TileRun run;
        OpenTileRun(&run, &image_, &naming);
        EXPECT_EQ(PrepareTileRow(&run, 0), kTileSourceFailed);
        char name[kPathBytes] = "";
        EXPECT_EQ(CutRunTile(&run, 0, 0, name), kTileSourceFailed);
        CloseTileRun(&run);
        Listener listener;
        const RunTally tally = Cut(&listener, c.tiles);
        EXPECT_EQ(tally.failure, kTileSourceFailed);
        EXPECT_EQ(tally.written, 0);
        EXPECT_EQ(tally.unsaved, 15);
        EXPECT_TRUE(listener.told.empty());
        EXPECT_TRUE(ListFolder(cut_.Path()).empty());
        EXPECT_EQ(script_.readersOpen, 0);
    }
    EXPECT_TRUE(boxes_.Take().empty());
}

// A tile that cannot be named is not written, and the walk goes on past it, band after band;
// the quality the run is opened with reaches the writer.
TEST_F(ConvertedTilesTest, UnnamedTilesArePassedOverAndTheRunGoesOn) {
    image_.layout = kPixelsRgb8;
    script_.budget = 900;
    TileNaming naming;
    StartTileNaming(&image_, cut_.Path().c_str(), &naming, &tiles_);
    TileRun run;
    OpenTileRun(&run, &image_, &naming, nullptr, kBandBudgetBytes, 42);
    std::vector<std::string> files;
    for (int32_t row = 0; row < image_.rows; ++row) {
        ASSERT_EQ(PrepareTileRow(&run, row), kTileWritten);
        for (int32_t column = 0; column < image_.columns; ++column) {
            char name[kPathBytes] = "";
            if ((row + column) % 3 == 0) {
                // As the walk does for a tile whose path does not fit: the run is passed a null path.
                EXPECT_EQ(CutConvertedTile(run.converted, column, row, nullptr), kTileNotWritten);
                continue;
            }
            EXPECT_EQ(CutRunTile(&run, column, row, name), kTileWritten);
            files.push_back(std::string(name) + ".tst");
            ExpectTile(cut_.File(files.back()), image_, column, row, 42, script_.profile, "unnamed");
        }
    }
    CloseTileRun(&run);
    std::sort(files.begin(), files.end());
    EXPECT_EQ(ListFolder(cut_.Path()), files);
    EXPECT_EQ(script_.bands, kSlices);
}

// Closing a run early, with the encoding threads busy and a band being read ahead, leaves
// nothing open and nothing written beyond the tiles taken.
TEST_F(ConvertedTilesTest, ClosingEarlyEndsTheThreadsAndTheReader) {
    image_.layout = kPixelsRgba16;
    script_.budget = 1;
    for (int32_t taken = 0; taken < 4; ++taken) {
        TempFolder cut;
        TileNaming naming;
        StartTileNaming(&image_, cut.Path().c_str(), &naming, &tiles_);
        TileRun run;
        OpenTileRun(&run, &image_, &naming);
        ASSERT_EQ(PrepareTileRow(&run, 0), kTileWritten);
        for (int32_t column = 0; column < taken; ++column) {
            char name[kPathBytes] = "";
            EXPECT_EQ(CutRunTile(&run, column, 0, name), kTileWritten);
        }
        CloseTileRun(&run);
        EXPECT_EQ(script_.readersOpen, 0);
        EXPECT_EQ(ListFolder(cut.Path()).size(), size_t(taken));
    }
}
