#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/png/png_format.h"
#include "formats/png/png_source.h"
#include "formats/source_load.h"
#include "image/source_image.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/box_catcher.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

const char kDamaged[] = "このPNG画像は壊れているため読み込めません";
const char kKindNotCut[] = "この種類のPNG画像は対応していません";

struct KindCase {
    PngShape shape;
    int32_t bitsPerPixel;
};

// Every colour type with each depth it allows, and interlaced ones.
const KindCase kKinds[] = {
    {{5, 3, 1, 0}, 1},   {{5, 3, 2, 0}, 2},   {{5, 3, 4, 0}, 4},         {{5, 3, 8, 0}, 8},
    {{5, 3, 16, 0}, 16}, {{5, 3, 8, 2}, 24},  {{5, 3, 16, 2}, 48},       {{5, 3, 1, 3}, 1},
    {{5, 3, 2, 3}, 2},   {{5, 3, 4, 3}, 4},   {{5, 3, 8, 3}, 8},         {{5, 3, 8, 4}, 16},
    {{5, 3, 16, 4}, 32}, {{5, 3, 8, 6}, 32},  {{5, 3, 16, 6}, 64},       {{7, 9, 8, 2, true}, 24},
    {{7, 9, 1, 0, true}, 1},
};

// The bytes of a PNG with the CRC of its first chunk (IHDR) broken.
std::vector<uint8_t> WithBadHeaderCrc(std::vector<uint8_t> file) {
    file[29] ^= 0xFF;
    return file;
}

// A header promising 60000 × 60000 RGBA pixels, in a file of a few hundred bytes.
std::vector<uint8_t> Bomb() {
    std::vector<uint8_t> file = MakePng(PngShape{4, 4, 8, 6});
    const uint8_t size[8] = {0, 0, 0xEA, 0x60, 0, 0, 0xEA, 0x60};
    std::memcpy(&file[16], size, sizeof size);
    // The IHDR's CRC over the new size, so that only the size is wrong.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 12; i < 29; ++i) {
        crc ^= file[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc ^= 0xFFFFFFFFu;
    for (int i = 0; i < 4; ++i) file[29 + i] = uint8_t(crc >> (24 - 8 * i));
    return file;
}

// An interlaced header of `width` × `height` 16-bit RGBA pixels in a file large enough for the
// pixels it promises (a private chunk of filler), so that only the decoded size can refuse it.
std::vector<uint8_t> LargeInterlaced(uint32_t width, uint32_t height) {
    std::vector<uint8_t> file = MakePng(PngShape{4, 4, 16, 6, true});
    const uint8_t size[8] = {uint8_t(width >> 24), uint8_t(width >> 16), uint8_t(width >> 8), uint8_t(width),
                             uint8_t(height >> 24), uint8_t(height >> 16), uint8_t(height >> 8), uint8_t(height)};
    std::memcpy(&file[16], size, sizeof size);
    MendPngCrc(&file, ListPngChunks(file)[0]);
    double stored = (double(width) * 8 + 1) * height;
    return WithPngChunk(file, "prVt", std::vector<uint8_t>(size_t(stored / kDeflateMostRatio) + 1024, 0));
}

class PngLoadTest : public ::testing::Test {
protected:
    void SetUp() override { InitSourceImage(&image_); }
    int Load(const std::string& path, int showMessages = 1) {
        return LoadSourceImage(&image_, nullptr, path.c_str(), showMessages);
    }
    TempFolder folder_;
    BoxCatcher boxes_;
    SourceImage image_;
};

TEST_F(PngLoadTest, AcceptsEveryColourTypeAndDepthWithTheDecodedBitsPerPixel) {
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(testing::Message() << "depth " << c.shape.bitDepth << " type " << c.shape.colorType);
        std::string path = folder_.File("photo.PNG");
        WriteBytes(path, MakePng(c.shape));
        ASSERT_EQ(Load(path), 1);
        EXPECT_EQ(image_.width, c.shape.width);
        EXPECT_EQ(image_.height, c.shape.height);
        EXPECT_EQ(image_.bitsPerPixel, c.bitsPerPixel);
        EXPECT_EQ(image_.format, &kPngFormat);
        EXPECT_STREQ(image_.path, path.c_str());
    }
    EXPECT_TRUE(boxes_.Take().empty());
}

// A PNG whose header byte at `offset` (in the file) is `value`, the header's CRC mended or not.
std::vector<uint8_t> WithHeaderByte(size_t offset, uint8_t value, bool mendCrc) {
    std::vector<uint8_t> file = MakePng(PngShape{30, 20});
    file[offset] = value;
    if (mendCrc) MendPngCrc(&file, ListPngChunks(file)[0]);
    return file;
}

struct RefusalCase {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* text;
    LoadRefusal why;
};

// A damaged PNG and a PNG of a kind that is not cut are told apart, each once; a file that
// cannot be opened is refused silently; none of them changes the loaded image.
TEST_F(PngLoadTest, ADamagedFileAndAKindNotCutAreToldApartAndLeaveTheLoadedImage) {
    std::string good = folder_.File("good.png");
    WriteBytes(good, MakePng(PngShape{30, 20}));
    ASSERT_EQ(Load(good), 1);
    SourceImage before = image_;
    std::vector<uint8_t> shortened = MakePng(PngShape{30, 20});
    shortened.resize(20);
    std::vector<uint8_t> signatureOnly = MakePng(PngShape{30, 20});
    signatureOnly.resize(8);
    // IHDR's data starts at 16: width, height, then depth (24), colour type, compression, filter
    // and interlace methods (28).
    const RefusalCase cases[] = {
        {"signature-only.png", signatureOnly, kDamaged, kLoadDamaged},
        {"header-cut.png", shortened, kDamaged, kLoadDamaged},
        {"bad-header-crc.png", WithBadHeaderCrc(MakePng(PngShape{30, 20})), kDamaged, kLoadDamaged},
        {"bomb.png", Bomb(), kDamaged, kLoadDamaged},
        {"zero-width.png", WithHeaderByte(19, 0, true), kDamaged, kLoadDamaged},
        {"depth-3-spoiled.png", WithHeaderByte(24, 3, false), kDamaged, kLoadDamaged},
        {"depth-3.png", WithHeaderByte(24, 3, true), kKindNotCut, kLoadKindNotTaken},
        {"colour-type-5.png", WithHeaderByte(25, 5, true), kKindNotCut, kLoadKindNotTaken},
        {"compression-1.png", WithHeaderByte(26, 1, true), kKindNotCut, kLoadKindNotTaken},
        {"filter-64.png", WithHeaderByte(27, 64, true), kKindNotCut, kLoadKindNotTaken},
        {"interlace-2.png", WithHeaderByte(28, 2, true), kKindNotCut, kLoadKindNotTaken},
        // Apple's crushed PNG: a critical chunk that no other reader knows.
        {"crushed.png", WithPngChunk(MakePng(PngShape{30, 20}), "CgBI", {0x50, 0, 0x20, 0x06}), kKindNotCut,
         kLoadKindNotTaken},
        // A colour profile larger than the decoder keeps.
        {"huge-profile.png", MakePng(PngShape{30, 20, 8, 2, false, 1, 0, 17u << 20}), kKindNotCut, kLoadKindNotTaken},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(folder_.File(c.name), c.bytes);
        LoadRefusal why = kLoadAccepted;
        EXPECT_EQ(LoadSourceImage(&image_, nullptr, folder_.File(c.name).c_str(), 1, &why), 0);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(boxes_.Take(), (std::vector<CaughtBox>{{"エラー", c.text}}));
        EXPECT_EQ(Load(folder_.File(c.name), 0), 0);
        EXPECT_TRUE(boxes_.Take().empty());
    }
    LoadRefusal why = kLoadAccepted;
    EXPECT_EQ(LoadSourceImage(&image_, nullptr, folder_.File("missing.png").c_str(), 1, &why), 0);
    EXPECT_EQ(why, kLoadNotFound);
    EXPECT_TRUE(boxes_.Take().empty()) << "a file that cannot be opened is refused silently";
    EXPECT_EQ(std::memcmp(&before, &image_, sizeof image_), 0);
}

// An interlaced image is decoded whole: one that would take more than kInterlacedMostBytes is
// refused at the load with a message of its own; one just within it is accepted.
TEST_F(PngLoadTest, AnInterlacedImageTooLargeToDecodeWholeIsRefusedWithItsOwnMessage) {
    // 16-bit RGBA: 8 bytes a pixel. 23170 × 23170 × 8 is just below 4 GiB, 23171 × 23171 × 8 above.
    const struct {
        uint32_t side;
        int loaded;
    } cases[] = {{23170, 1}, {23171, 0}};
    for (const auto& c : cases) {
        ASSERT_EQ(DecodedImageBytes(int32_t(c.side), int64_t(c.side) * 8) <= kInterlacedMostBytes, c.loaded == 1);
        std::string path = folder_.File("large-" + std::to_string(c.side) + ".png");
        WriteBytes(path, LargeInterlaced(c.side, c.side));
        EXPECT_EQ(Load(path), c.loaded) << c.side;
        std::vector<CaughtBox> expected;
        if (!c.loaded) expected.push_back({"エラー", "このPNG画像は大きすぎて読み込めません"});
        EXPECT_EQ(boxes_.Take(), expected) << c.side;
    }
}

}  // namespace
