// JPEG sources made with libjpeg, cut through the generic run, and their tiles read back with
// libjpeg and libexif.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/jpeg/jpeg_format.h"
#include "formats/jpeg/jpeg_tiles.h"
#include "formats/jpeg/jpeg_run_probe.h"
#include "formats/source_load.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "tests/support/box_catcher.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/temp_folder.h"
#include "tiles/tile_names.h"
#include "tiles/tile_run.h"

namespace {

bool KeepGoing(void*, int32_t, int32_t, int, const char*) { return false; }

bool StopAfterFirst(void* data, int32_t, int32_t, int, const char*) {
    static_cast<std::atomic<int32_t>*>(data)->store(1);
    return true;
}

double MeanAbsoluteError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 1e9;
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
    return sum / double(a.size());
}

int MostAbsoluteError(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 256;
    int most = 0;
    for (size_t i = 0; i < a.size(); ++i) most = std::max(most, std::abs(int(a[i]) - int(b[i])));
    return most;
}

// The stored pixel shown at (x, y) of a picture stored width × height under `orientation`.
void StoredPixel(int orientation, int32_t width, int32_t height, int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    *sx = x;
    *sy = y;
    switch (orientation) {
        case 2: *sx = width - 1 - x; break;
        case 3: *sx = width - 1 - x; *sy = height - 1 - y; break;
        case 4: *sy = height - 1 - y; break;
        case 5: *sx = y; *sy = x; break;
        case 6: *sx = y; *sy = height - 1 - x; break;
        case 7: *sx = width - 1 - y; *sy = height - 1 - x; break;
        case 8: *sx = width - 1 - y; *sy = x; break;
        default: break;
    }
}

// Whether the tile at shown (x, y) can be made of whole source blocks: the stored corner at its
// top left (the edge before the pixel on an axis that runs backwards) is on the iMCU grid.
bool ExpectLossless(int orientation, int32_t width, int32_t height, int32_t x, int32_t y, int32_t imcuW, int32_t imcuH) {
    int32_t sx, sy, nx, ny;
    StoredPixel(orientation, width, height, x, y, &sx, &sy);
    // The stored pixel one step further right and down in the shown picture tells the directions.
    int32_t ax = sx, ay = sy;
    for (int step = 0; step < 2; ++step) {
        StoredPixel(orientation, width, height, x + (step == 0), y + (step == 1), &nx, &ny);
        if (nx < sx) ax = sx + 1;
        if (ny < sy) ay = sy + 1;
    }
    return ax % imcuW == 0 && ay % imcuH == 0;
}

class JpegTilesTest : public ::testing::Test {
protected:
    // Loads `bytes` as photo.jpg; the plan by tile size.
    bool Load(const std::vector<uint8_t>& bytes, int32_t tileWidth, int32_t tileHeight, const char* name = "photo.jpg") {
        source_ = folder_.File(name);
        bytes_ = bytes;
        WriteBytes(source_, bytes);
        InitSourceImage(&image_);
        if (LoadSourceImage(&image_, nullptr, source_.c_str(), 0) != 1) return false;
        PlanBySize(&image_, tileWidth, tileHeight);
        return image_.planValid == 1;
    }

    // Cuts every tile into a fresh folder through the generic run.
    RunTally Cut(const std::string& name, const char** note = nullptr, const std::atomic<int32_t>* stop = nullptr,
                 TileListener listener = KeepGoing, void* data = nullptr) {
        cut_ = folder_.File(name);
        EXPECT_TRUE(MakeFolder(cut_));
        TileNaming naming;
        StartTileNaming(&image_, cut_.c_str(), &naming);
        return CutAllTiles(&image_, &naming, stop, listener, data, note);
    }

    std::vector<uint8_t> Tile(int32_t column, int32_t row) {
        char name[kPathBytes], path[kPathBytes];
        EXPECT_EQ(MakeTilePath(&image_, column, row, cut_.c_str(), name, path), 1);
        std::string readable = path;  // the platform takes "\\" for the separator
        for (char& c : readable)
            if (c == '\\') c = kSeparator;
        return ReadBytes(readable);
    }

    int32_t TileWidth(int32_t column) const { return TileWidthAt(&image_, column); }
    int32_t TileHeight(int32_t row) const { return TileHeightAt(&image_, row); }

    // Every tile: lossless ones decode (fancy upsampling off) to the source's pixels at their
    // place in the upright picture, within `turnTolerance` where the orientation transposes
    // (libjpeg's IDCT rounds between its column and row passes); re-encoded ones come close. Returns the
    // numbers of each.
    void ExpectTiles(const JpegShape& shape, int orientation, int32_t* lossless, int32_t* reencoded) {
        *lossless = *reencoded = 0;
        const int imcuW = shape.components == 1 ? 8 : 8 * shape.h, imcuH = shape.components == 1 ? 8 : 8 * shape.v;
        for (bool fancy : {false, true}) {
            DecodedJpeg source = DecodeJpeg(bytes_, fancy);
            ASSERT_FALSE(source.pixels.empty());
            int32_t w, h;
            std::vector<uint8_t> upright =
                Upright(source.pixels, source.width, source.height, source.components, orientation, &w, &h);
            ASSERT_EQ(w, image_.width);
            ASSERT_EQ(h, image_.height);
            for (int32_t row = 0; row < image_.rows; ++row)
                for (int32_t column = 0; column < image_.columns; ++column) {
                    SCOPED_TRACE(testing::Message() << "tile " << column << "," << row << (fancy ? " fancy" : ""));
                    DecodedJpeg tile = DecodeJpeg(Tile(column, row), fancy);
                    ASSERT_FALSE(tile.pixels.empty());
                    ASSERT_EQ(tile.width, TileWidth(column));
                    ASSERT_EQ(tile.height, TileHeight(row));
                    EXPECT_EQ(tile.progressive, shape.progressive);
                    EXPECT_EQ(tile.arithmetic, shape.arithmetic);
                    EXPECT_EQ(tile.colorSpace, source.colorSpace);
                    const bool turned = orientation >= 5;
                    for (int c = 0; c < source.components && c < 4; ++c) {
                        EXPECT_EQ(tile.h[c], turned ? source.v[c] : source.h[c]);
                        EXPECT_EQ(tile.v[c], turned ? source.h[c] : source.v[c]);
                        std::vector<uint16_t> table = source.quant[c];
                        if (turned)
                            for (int i = 0; i < 8; ++i)
                                for (int j = 0; j < i; ++j) std::swap(table[i * 8 + j], table[j * 8 + i]);
                        EXPECT_EQ(tile.quant[c], table);
                    }
                    const int32_t x = int32_t(TileLeftAt(&image_, column)), y = int32_t(TileTopAt(&image_, row));
                    std::vector<uint8_t> expected =
                        Region(upright, w, source.components, x, y, TileWidth(column), TileHeight(row));
                    bool exact = ExpectLossless(orientation, source.width, source.height, x, y, imcuW, imcuH);
                    if (exact && !fancy) {
                        if (turned)
                            {
                            EXPECT_LE(MostAbsoluteError(tile.pixels, expected), 4);
                            EXPECT_LT(MeanAbsoluteError(tile.pixels, expected), 0.5);
                        }
                        else
                            EXPECT_TRUE(tile.pixels == expected);
                        ++*lossless;
                    } else if (!exact && fancy) {
                        EXPECT_LT(MeanAbsoluteError(tile.pixels, expected), 3.0);
                        ++*reencoded;
                    }
                }
        }
    }

    TempFolder folder_;
    BoxCatcher boxes_;
    SourceImage image_;
    std::string source_, cut_;
    std::vector<uint8_t> bytes_;
};

JpegShape Shape(int32_t width, int32_t height, int components, int h, int v) {
    JpegShape shape;
    shape.width = width;
    shape.height = height;
    shape.components = components;
    shape.h = h;
    shape.v = v;
    return shape;
}

const char* const kAllLossless = "※ すべての分割画像を無劣化で切り出しました";
const char* const kSomeReencoded = "※ 一部の分割画像は再圧縮しました（元画像のブロック境界に合わない位置）";
const char* const kAllReencoded = "※ すべての分割画像を再圧縮しました（元画像のブロック境界に合わない位置）";

// Every sampling, grey, CMYK and YCCK, progressive, arithmetic, restart markers and sizes that
// end mid-iMCU, cut on their iMCU grid and off it.
TEST_F(JpegTilesTest, TilesOnTheGridAreTheSourcesBlocksAndOthersComeClose) {
    struct Case {
        const char* name;
        JpegShape shape;
        int32_t tileWidth, tileHeight;  // on the grid
    };
    std::vector<Case> cases = {
        {"4:4:4", Shape(70, 50, 3, 1, 1), 16, 24},
        {"4:2:2", Shape(70, 50, 3, 2, 1), 32, 16},
        {"4:2:0", Shape(70, 50, 3, 2, 2), 32, 16},
        {"4:4:0", Shape(70, 50, 3, 1, 2), 24, 32},
        {"4:1:1", Shape(100, 30, 3, 4, 1), 32, 8},
        {"grey", Shape(61, 37, 1, 1, 1), 16, 8},
        {"CMYK", Shape(45, 33, 4, 1, 1), 16, 16},
        {"YCCK 4:2:0", Shape(45, 33, 4, 2, 2), 16, 16},
    };
    Case progressive = {"progressive", Shape(70, 50, 3, 2, 2), 32, 32};
    progressive.shape.progressive = true;
    Case arithmetic = {"arithmetic", Shape(70, 50, 3, 2, 1), 32, 16};
    arithmetic.shape.arithmetic = true;
    Case both = {"progressive arithmetic", Shape(70, 50, 3, 2, 2), 16, 16};
    both.shape.arithmetic = both.shape.progressive = true;
    Case restarts = {"restart markers", Shape(70, 50, 3, 2, 2), 32, 16};
    restarts.shape.restartRows = 1;
    cases.push_back(progressive);
    cases.push_back(arithmetic);
    cases.push_back(both);
    cases.push_back(restarts);
    cases[4].shape.ycck = false;
    cases[7].shape.ycck = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(MakeJpeg(c.shape), c.tileWidth, c.tileHeight));
        EXPECT_EQ(image_.width, c.shape.width);
        EXPECT_EQ(image_.bitsPerPixel, c.shape.components == 1 ? 8 : 24);
        const char* note = nullptr;
        RunTally tally = Cut(std::string("grid-") + std::to_string(&c - cases.data()), &note);
        EXPECT_EQ(tally.written, image_.columns * image_.rows) << tally.failure;
        int32_t lossless, reencoded;
        ExpectTiles(c.shape, 1, &lossless, &reencoded);
        EXPECT_EQ(reencoded, 0);
        ASSERT_NE(note, nullptr);
        EXPECT_STREQ(note, kAllLossless);

        // Off the grid: 3 px past each iMCU line, a mixture.
        ASSERT_TRUE(Load(MakeJpeg(c.shape), c.tileWidth + 3, c.tileHeight + 3));
        tally = Cut(std::string("off-") + std::to_string(&c - cases.data()), &note);
        EXPECT_EQ(tally.written, image_.columns * image_.rows);
        ExpectTiles(c.shape, 1, &lossless, &reencoded);
        EXPECT_EQ(lossless, 1);  // the top left tile alone
        EXPECT_GT(reencoded, 0);
        ASSERT_NE(note, nullptr);
        EXPECT_STREQ(note, kSomeReencoded);

        // Off the iMCU grid but on every component's sample grid (4 px across, 2 down): tiles made
        // of the source's own samples.
        ASSERT_TRUE(Load(MakeJpeg(c.shape), c.tileWidth + 4, c.tileHeight + 2));
        tally = Cut(std::string("samples-") + std::to_string(&c - cases.data()), &note);
        EXPECT_EQ(tally.written, image_.columns * image_.rows);
        ExpectTiles(c.shape, 1, &lossless, &reencoded);
        EXPECT_GE(lossless, 1);  // the top left tile, and any that the steps bring back to the grid
        EXPECT_GT(reencoded, 0);
    }
}

// Every EXIF orientation, on a picture that ends on its iMCU grid and on one that does not: the
// grid lies over the upright picture, every tile is stored upright, and where the turn keeps
// the blocks whole the tile is made of them.
TEST_F(JpegTilesTest, TilesFollowThePictureAsShown) {
    const struct {
        int32_t width, height, tileWidth, tileHeight;
    } sizes[] = {{64, 48, 16, 32}, {70, 50, 16, 16}, {70, 50, 21, 13}, {70, 50, 20, 14}};
    for (const auto& size : sizes)
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE(testing::Message() << "orientation " << orientation << " " << size.width << "x" << size.height
                                            << " tiles " << size.tileWidth << "x" << size.tileHeight);
            JpegShape shape = Shape(size.width, size.height, 3, 2, 1);
            shape.exif = MakeExif(orientation, size.width, size.height, true);
            ASSERT_TRUE(Load(MakeJpeg(shape), size.tileWidth, size.tileHeight));
            const bool turned = orientation >= 5;
            EXPECT_EQ(image_.width, turned ? size.height : size.width);
            EXPECT_EQ(image_.height, turned ? size.width : size.height);
            const char* note = nullptr;
            RunTally tally = Cut("turn-" + std::to_string(size.width) + "-" + std::to_string(size.tileWidth) + "-" +
                                     std::to_string(orientation),
                                 &note);
            EXPECT_EQ(tally.written, image_.columns * image_.rows);
            int32_t lossless, reencoded;
            ExpectTiles(shape, orientation, &lossless, &reencoded);
            if (size.width == 64) {
                EXPECT_EQ(reencoded, 0);
            }
            ASSERT_NE(note, nullptr);
            EXPECT_STREQ(note, reencoded == 0 ? kAllLossless : lossless == 0 ? kAllReencoded : kSomeReencoded);
            for (int32_t row = 0; row < image_.rows; ++row)
                for (int32_t column = 0; column < image_.columns; ++column) {
                    ExifFacts exif = ReadExif(DecodeJpeg(Tile(column, row), false).exif);
                    EXPECT_EQ(exif.orientation, 1);
                    EXPECT_FALSE(exif.ifd1);
                    EXPECT_EQ(exif.pixelX, TileWidth(column));
                    EXPECT_EQ(exif.pixelY, TileHeight(row));
                }
        }
}

// The ICC profile (over two markers), the EXIF block and the JFIF density reach every tile,
// lossless or re-encoded; a CMYK tile carries its Adobe marker.
TEST_F(JpegTilesTest, TilesKeepTheProfileTheExifBlockAndTheDensity) {
    JpegShape shape = Shape(70, 50, 3, 2, 2);
    shape.icc.resize(100000);
    for (size_t i = 0; i < shape.icc.size(); ++i) shape.icc[i] = uint8_t(i * 7 + i / 251);
    shape.exif = MakeExif(1, 70, 50, true);
    for (int32_t tile : {32, 20}) {
        SCOPED_TRACE(tile);
        ASSERT_TRUE(Load(MakeJpeg(shape), tile, tile));
        Cut("kept-" + std::to_string(tile));
        for (int32_t row = 0; row < image_.rows; ++row)
            for (int32_t column = 0; column < image_.columns; ++column) {
                DecodedJpeg decoded = DecodeJpeg(Tile(column, row), false);
                EXPECT_TRUE(decoded.icc == shape.icc);
                EXPECT_TRUE(decoded.jfif);
                EXPECT_EQ(decoded.densityUnit, 1);
                EXPECT_EQ(decoded.xDensity, 300);
                EXPECT_EQ(decoded.yDensity, 150);
                ExifFacts exif = ReadExif(decoded.exif);
                EXPECT_EQ(exif.orientation, 1);
                EXPECT_FALSE(exif.ifd1);
                EXPECT_EQ(exif.pixelX, TileWidth(column));
            }
    }
    JpegShape cmyk = Shape(40, 40, 4, 1, 1);
    ASSERT_TRUE(Load(MakeJpeg(cmyk), 16, 20));
    Cut("cmyk");
    for (int32_t column = 0; column < image_.columns; ++column) {
        DecodedJpeg decoded = DecodeJpeg(Tile(column, 0), false);
        EXPECT_TRUE(decoded.adobe);
        EXPECT_EQ(decoded.components, 4);
        EXPECT_TRUE(decoded.exif.empty());
        EXPECT_TRUE(decoded.icc.empty());
    }
}

std::vector<uint8_t> Patched(std::vector<uint8_t> bytes, size_t at, std::vector<uint8_t> with) {
    std::copy(with.begin(), with.end(), bytes.begin() + long(at));
    return bytes;
}

size_t Find(const std::vector<uint8_t>& bytes, uint8_t a, uint8_t b) {
    for (size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == a && bytes[i + 1] == b) return i;
    return 0;
}

// A quantisation table defined anew after the scan that used it (a fuzzer's find) is not the
// one the blocks were quantised with, which libjpeg latched at the scan and decodes them with:
// the tiles carry the latter, lossless and re-encoded alike (both failed before, told as a
// shortage of memory).
TEST_F(JpegTilesTest, ATableDefinedAgainAfterTheScanIsNotTheTilesTable) {
    const JpegShape shape = Shape(64, 48, 3, 2, 2);
    std::vector<uint8_t> file = MakeJpeg(shape);
    std::vector<uint8_t> table = {0xFF, 0xDB, 0x00, 0x43, 0x00};  // table 0, every step 1
    table.insert(table.end(), 64, 1);
    file.insert(file.end() - 2, table.begin(), table.end());  // before the end marker
    ASSERT_TRUE(Load(file, 24, 16));
    RunTally tally = Cut("table-again");
    EXPECT_EQ(tally.failure, 0);
    EXPECT_EQ(tally.written, image_.columns * image_.rows);
    int32_t lossless = 0, reencoded = 0;
    ExpectTiles(shape, 1, &lossless, &reencoded);
    EXPECT_GT(lossless, 0);
    EXPECT_GT(reencoded, 0);
    EXPECT_TRUE(boxes_.Take().empty());
}

// Each source the judge refuses says why: a kind that is not cut (another depth, a process or a
// sampling that libjpeg does not decompress or that a tile cannot be coded in, too many
// coefficients) or a damaged file (cut short or spoiled in the header, fewer bits than its
// blocks need). Damage in the scans is found when the run reads them, before any tile is
// written.
TEST_F(JpegTilesTest, SourcesAreRefusedAsAKindNotCutOrAsDamaged) {
    JpegShape baseline = Shape(96, 64, 3, 2, 2);
    const std::vector<uint8_t> good = MakeJpeg(baseline);
    const std::vector<uint8_t> full = MakeJpeg(Shape(96, 64, 3, 1, 1));
    JpegShape greyShape = Shape(32, 32, 1, 1, 1);
    const std::vector<uint8_t> grey = MakeJpeg(greyShape);
    JpegShape arithmeticShape = greyShape;
    arithmeticShape.arithmetic = true;
    const std::vector<uint8_t> arithmetic = MakeJpeg(arithmeticShape);
    JpegShape progressiveShape = baseline;
    progressiveShape.progressive = true;
    const std::vector<uint8_t> progressive = MakeJpeg(progressiveShape);
    const size_t sof = Find(good, 0xFF, 0xC0), sos = Find(good, 0xFF, 0xDA), dqt = Find(good, 0xFF, 0xDB);
    const size_t dht = Find(good, 0xFF, 0xC4);
    const size_t greySof = Find(grey, 0xFF, 0xC0), arithmeticSof = Find(arithmetic, 0xFF, 0xC9);
    ASSERT_GT(sof, 0u);
    ASSERT_GT(sos, 0u);
    ASSERT_GT(dht, 0u);
    ASSERT_GT(arithmeticSof, 0u);
    // 8000 × 8000 in a file of a few hundred bytes, its scan's end cut off.
    const std::vector<uint8_t> hugeArithmetic = Patched(arithmetic, arithmeticSof + 5, {0x1F, 0x40, 0x1F, 0x40});
    // A second component that the only scan leaves out, its table never defined.
    std::vector<uint8_t> unscanned = grey;
    unscanned[greySof + 3] += 3;  // the frame's length
    unscanned[greySof + 9] = 2;   // its components
    const uint8_t second[] = {2, 0x11, 3};
    unscanned.insert(unscanned.begin() + long(greySof) + 13, second, second + 3);
    std::vector<uint8_t> badCode = good;
    for (size_t i = 0; i < 16; ++i) {
        badCode[sos + 40 + 2 * i] = 0xFF;  // a run of one bits: no Huffman code
        badCode[sos + 41 + 2 * i] = 0x00;
    }
    enum Verdict { kKindNotCut, kDamaged, kDamagedInTheScans };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        Verdict verdict;
        bool libjpegDecodes;  // whether libjpeg itself decompresses the file
    } cases[] = {
        {"12-bit", Patched(good, sof + 4, {12}), kKindNotCut, false},
        {"lossless process", Patched(good, sof + 1, {0xC3}), kKindNotCut, false},
        {"hierarchical process", Patched(good, sof + 1, {0xC5}), kKindNotCut, false},
        {"fractional sampling, a fuzzer's find", FractionalSamplingJpeg(), kKindNotCut, false},
        {"fractional sampling across, 3 x 1 and 2 x 1", WithSampling(full, {0x31, 0x21, 0x11}), kKindNotCut, false},
        {"fractional sampling down, 1 x 3 and 1 x 2", WithSampling(full, {0x13, 0x12, 0x11}), kKindNotCut, false},
        // Only scans of one component each can hold it (this file's own DC scan, of all three,
        // cannot either); a tile is coded in such a scan.
        {"18 blocks an MCU, progressive", WithSampling(progressive, {0x44, 0x11, 0x11}), kKindNotCut, false},
        {"beyond the coefficients' memory", Patched(good, sof + 5, {0xFF, 0xFF, 0xFF, 0xFF}), kKindNotCut, false},
        {"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + long(sof) + 6), kDamaged, false},
        {"a table marker's length spoiled", Patched(good, dht + 2, {0x00, 0x03}), kDamaged, false},
        {"an unknown marker before the frame", Patched(good, dqt, {0xFF, 0x01}), kDamaged, false},
        // A re-encoded tile would divide by it.
        {"a zero in a quantisation table", Patched(good, dqt + 5 + 20, {0}), kDamaged, true},
        {"huge header in a tiny file", Patched(grey, greySof + 5, {0x75, 0x30, 0x75, 0x30}), kDamaged, false},
        {"no JPEG", std::vector<uint8_t>(100, 0x42), kDamaged, false},
        {"empty", std::vector<uint8_t>(), kDamaged, false},
        {"cut in the scan", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() * 2 / 3)),
         kDamagedInTheScans, false},
        {"no end marker", std::vector<uint8_t>(good.begin(), good.end() - 2), kDamagedInTheScans, false},
        {"a bad Huffman code", badCode, kDamagedInTheScans, false},
        {"a component in no scan", unscanned, kDamagedInTheScans, true},
        {"huge arithmetic header in a tiny file, cut short",
         std::vector<uint8_t>(hugeArithmetic.begin(), hugeArithmetic.end() - 40), kDamagedInTheScans, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.bytes.size() < 4096) {  // the huge ones decode for long
            EXPECT_EQ(!DecodeJpeg(c.bytes, true).pixels.empty(), c.libjpegDecodes);
        }
        std::string path = folder_.File("judged.jpg");
        WriteBytes(path, c.bytes);
        SourceFacts facts;
        const int expected = c.verdict == kKindNotCut ? kSourceRefused
                             : c.verdict == kDamaged  ? kSourceDamaged
                                                      : kSourceAccepted;
        EXPECT_EQ(kJpegFormat.judge(path.c_str(), &facts), expected);
        EXPECT_EQ(facts.refusal, nullptr);
        if (c.verdict != kDamagedInTheScans) continue;
        ASSERT_TRUE(Load(c.bytes, 32, 16));
        RunTally tally = Cut(std::string("damaged-") + std::to_string(&c - cases));
        EXPECT_EQ(tally.failure, kTileSourceDamaged);
        EXPECT_EQ(tally.written, 0);
        EXPECT_TRUE(ListFolder(cut_).empty());
    }
    // A file that is not there is not opened at all.
    SourceFacts facts;
    EXPECT_EQ(kJpegFormat.judge(folder_.File("missing.jpg").c_str(), &facts), kSourceCannotOpen);
    EXPECT_TRUE(boxes_.Take().empty());
}

// The load tells the two in their own words.
TEST_F(JpegTilesTest, TheLoadTellsAKindNotCutFromADamagedFile) {
    const std::vector<uint8_t> good = MakeJpeg(Shape(96, 64, 3, 2, 2));
    const size_t sof = Find(good, 0xFF, 0xC0);
    const struct {
        std::vector<uint8_t> bytes;
        LoadRefusal why;
        const char* text;
    } cases[] = {
        {FractionalSamplingJpeg(), kLoadKindNotTaken, "この種類のJPEG画像は対応していません"},
        {Patched(good, sof + 4, {12}), kLoadKindNotTaken, "この種類のJPEG画像は対応していません"},
        {std::vector<uint8_t>(good.begin(), good.begin() + long(sof) + 6), kLoadDamaged,
         "このJPEG画像は壊れているため読み込めません"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string path = folder_.File("told.jpg");
        WriteBytes(path, c.bytes);
        InitSourceImage(&image_);
        LoadRefusal why = kLoadAccepted;
        EXPECT_EQ(LoadSourceImage(&image_, nullptr, path.c_str(), 1, &why), 0);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(boxes_.Take(), (std::vector<CaughtBox>{{"エラー", c.text}}));
    }
}

// A source rewritten since it was loaded is refused before its first tile, whatever it now
// holds: another size as shown, another depth at the same size in pixels, a header that no
// longer reads, or another picture of the same size and depth. No tile is written and the run
// ends with kTileSourceFailed, without a box.
TEST_F(JpegTilesTest, ASourceChangedSinceTheLoadIsRefused) {
    const JpegShape colour = Shape(64, 48, 3, 2, 2), grey = Shape(64, 48, 1, 1, 1);
    JpegShape turned = Shape(64, 48, 3, 2, 2);
    turned.exif = MakeExif(6, 64, 48, false);  // shown 48 × 64
    JpegShape otherPicture = colour;
    otherPicture.seed = 9;
    const std::vector<uint8_t> colourFile = MakeJpeg(colour);
    const size_t sof = Find(colourFile, 0xFF, 0xC0);
    const struct {
        const char* name;
        JpegShape loaded;
        std::vector<uint8_t> replacement;
    } cases[] = {
        {"grey for colour", colour, MakeJpeg(grey)},
        {"colour for grey", grey, colourFile},
        {"one pixel wider", colour, MakeJpeg(Shape(65, 48, 3, 2, 2))},
        {"turned on its side", colour, MakeJpeg(turned)},
        {"no longer read: cut in the header", colour,
         std::vector<uint8_t>(colourFile.begin(), colourFile.begin() + long(sof) + 6)},
        {"no longer taken: 12-bit", colour, Patched(colourFile, sof + 4, {12})},
        // Its tiles would be of a picture other than the one loaded (and, in the window, shown).
        {"another picture of the same size and depth", colour, MakeJpeg(otherPicture)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Load(MakeJpeg(c.loaded), 16, 16));
        WriteBytes(source_, c.replacement);
        RunTally tally = Cut(std::string("changed-") + std::to_string(&c - cases));
        EXPECT_EQ(tally.failure, kTileSourceFailed);
        EXPECT_EQ(tally.written, 0);
        EXPECT_TRUE(ListFolder(cut_).empty());
    }
    EXPECT_TRUE(boxes_.Take().empty());
}

// Every name of the format is taken, in any case, and the tiles keep it.
TEST_F(JpegTilesTest, EveryExtensionIsCutAndKept) {
    const std::vector<uint8_t> bytes = MakeJpeg(Shape(40, 20, 3, 2, 2));
    for (const char* name : {"a.jpg", "b.JPEG", "c.Jpe", "d.jfif"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(Load(bytes, 16, 16, name));
        Cut(std::string("names-") + name);
        std::vector<std::string> files = ListFolder(cut_);
        ASSERT_EQ(files.size(), 6u);
        std::string extension = std::string(name).substr(1);
        EXPECT_EQ(files[0].substr(files[0].size() - extension.size()), extension);
    }
}

// A stop while the source is read, or between tiles, ends the run at once with no more tiles.
TEST_F(JpegTilesTest, StopEndsTheRun) {
    ASSERT_TRUE(Load(MakeJpeg(Shape(128, 64, 3, 2, 2)), 16, 16));
    std::atomic<int32_t> stop{0};
    RunTally tally = Cut("stop-between", nullptr, &stop, StopAfterFirst, &stop);
    EXPECT_TRUE(tally.stopped);
    EXPECT_EQ(tally.written, 1);
    EXPECT_EQ(ListFolder(cut_).size(), 1u);

    // Set before the run reads the source: the read gives up, every call answers the stop, and no
    // tile is written.
    RunStart start;
    start.image = &image_;
    start.stop = &stop;
    JpegTileRun* run = OpenJpegTileRun(start);
    EXPECT_EQ(PrepareJpegRow(run, 0), kTileStopped);
    std::string path = folder_.File("stopped.jpg");
    EXPECT_EQ(CutJpegTile(run, 0, 0, path.c_str()), kTileStopped);
    EXPECT_EQ(JpegClosingNote(run), nullptr);
    CloseJpegTileRun(run);
    EXPECT_FALSE(FileExists(path));
}

// A run that passes tiles and whole rows over (as cutting one tile does) writes the tiles it is
// asked for, the same as the walk's; the rest are never written.
TEST_F(JpegTilesTest, TilesPassedOverAreDroppedAndTheOthersMatchTheWalk) {
    ASSERT_TRUE(Load(MakeJpeg(Shape(130, 70, 3, 2, 2)), 20, 16));  // 7 × 5, most re-encoded
    Cut("walk");
    const std::string walk = cut_;
    RunStart start;
    start.image = &image_;
    JpegTileRun* run = OpenJpegTileRun(start);
    const std::string some = folder_.File("some");
    ASSERT_TRUE(MakeFolder(some));
    struct Pick {
        int32_t column, row;
    };
    const Pick picks[] = {{3, 0}, {4, 0}, {1, 2}, {6, 2}, {0, 4}, {6, 4}};
    int32_t prepared = -1;
    for (const Pick& pick : picks) {
        while (prepared < pick.row) ASSERT_EQ(PrepareJpegRow(run, ++prepared), kTileWritten);
        std::string path = some + kSeparator + std::to_string(pick.column) + "_" + std::to_string(pick.row) + ".jpg";
        ASSERT_EQ(CutJpegTile(run, pick.column, pick.row, path.c_str()), kTileWritten);
        cut_ = walk;
        EXPECT_EQ(ReadBytes(path), Tile(pick.column, pick.row)) << pick.column << "," << pick.row;
    }
    // A tile behind the last one taken is not written.
    std::string behind = some + kSeparator + "behind.jpg";
    EXPECT_EQ(CutJpegTile(run, 5, 4, behind.c_str()), kTileNotWritten);
    int32_t lossless = 0, reencoded = 0;
    CountJpegTiles(run, &lossless, &reencoded);
    EXPECT_EQ(lossless + reencoded, 6);
    CloseJpegTileRun(run);
    EXPECT_EQ(ListFolder(some).size(), 6u);
}

// Lossless tiles stay about as large as their part of the source.
TEST_F(JpegTilesTest, LosslessTilesAreNoLargerThanTheSource) {
    JpegShape shape = Shape(256, 128, 3, 2, 2);
    shape.quality = 75;
    for (bool progressive : {false, true}) {
        shape.progressive = progressive;
        ASSERT_TRUE(Load(MakeJpeg(shape), 64, 64));
        Cut(std::string("size-") + (progressive ? "p" : "b"));
        size_t total = 0;
        for (const std::string& name : ListFolder(cut_)) total += ReadBytes(cut_ + kSeparator + name).size();
        EXPECT_LT(double(total), 1.1 * double(bytes_.size()) + 8 * 700.0);  // each tile its own headers
    }
}

}  // namespace
