/*
 * Writes small bitmaps into a temporary folder, loads them through LoadSourceImage and checks the
 * answer, the message boxes shown and the state left in the SourceImage. MakeBitmap builds a
 * file's bytes from a BitmapShape, and some tests then patch or shorten those bytes to reach cases
 * a shape does not describe. The fixture holds one image for a whole test, so a second load meets
 * whatever the first one left there. Choosing a format by name and reading the bare header are
 * tested apart, without the fixture.
 */
#include "image/source_image.h"

#include "formats/bmp/bmp_format.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/png/png_format.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "formats/bmp/bitmap_header.h"
#include "image/split_plan.h"
#include "platform/files.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/box_catcher.h"
#include "tests/support/temp_folder.h"

namespace {

const char kUnsupported[] = "このビットマップは対応していません";
const char kJpeg[] = "このJPEG画像は壊れているため読み込めません";

struct ExtensionCase {
    const char* path;
    // Index into the test's byKind table: 0 for no format, 1 bitmap, 2 JPEG, 3 PNG.
    int kind;
};

// Three letters after the dot decide, and more may follow: "bmpx" is a bitmap, "bm" is nothing. A
// dot in a folder name does not count, and a name may be the extension alone. The second byte of 表
// is 0x5C, the same as a backslash.
const ExtensionCase kExtensionCases[] = {
    {"C:\\img\\photo.bmp", 1}, {"photo.BMP", 1},   {"photo.Bmp", 1},  {"photo.bmpx", 1}, {"photo.bmp2", 1},
    {"photo.jpg", 2},          {"photo.JPG", 2},   {"photo.jpe", 2},  {"photo.jpeg", 2}, {"photo.JPEG", 2},
    {"photo.jpegx", 2},        {"photo.jpgs", 2},  {"photo.bm", 0},   {"photo.jp", 0},   {"photo.png", 3},
    {"photo.PNG", 3},          {"photo.pngx", 3},  {"photo.pn", 0},
    {"photo.gif", 0},          {"photo", 0},       {"C:\\a.bmp\\photo", 0}, {"", 0},     {"C:\\表\\.bmp", 1},
};

TEST(FormatOfName, ByTheExtensionPrefixIgnoringAsciiCase) {
    // Formats are compared by address, so each must be one shared object. The order here has to
    // match the numbers in kExtensionCases.
    const ImageFormat* const byKind[] = {nullptr, &kBitmapFormat, &kJpegFormat, &kPngFormat};
    for (const ExtensionCase& c : kExtensionCases) EXPECT_EQ(FormatOfName(c.path), byKind[c.kind]) << c.path;
}

class LoadSourceImageTest : public ::testing::Test {
protected:
    void SetUp() override { InitSourceImage(&image_); }

    std::string Write(const std::string& name, const BitmapShape& shape) {
        std::string path = folder_.File(name);
        WriteBytes(path, MakeBitmap(shape));
        return path;
    }

    // Reads owner_ at each call, so a test can change the owner window between two loads.
    int Load(const std::string& path, int showMessages = 1) {
        return LoadSourceImage(&image_, owner_, path.c_str(), showMessages);
    }

    TempFolder folder_;
    // Take hands over the boxes caught since the last Take, so an empty answer means that nothing
    // was shown in between.
    BoxCatcher boxes_;
    SourceImage image_;
    WindowHandle owner_ = nullptr;
};

struct AcceptCase {
    const char* name;
    BitmapShape shape;
};

TEST_F(LoadSourceImageTest, AcceptsEveryLayoutItCanCut) {
    BitmapShape topDown;
    topDown.height = -3;
    BitmapShape gap;
    gap.gapBytes = 10;
    BitmapShape padded;
    padded.width = 5;
    // Only the last row's single pad byte is cut off. Every pixel is still there, so the file must
    // load.
    BitmapShape lastPadMissing{5, 3, 24};  // 15 pixel bytes, a 16-byte stride
    lastPadMissing.truncateBy = 1;
    // All 3 pad bytes of the last stored row are gone, and again no pixel is lost.
    BitmapShape topDownLastPadMissing{7, -4, 24};  // 21 pixel bytes, a 24-byte stride
    topDownLastPadMissing.truncateBy = 3;
    BitmapShape profileAfter{6, 5, 24, HeaderKind::kV5};
    profileAfter.profileAfterPixels = 48;
    BitmapShape topDownProfileAfter{6, -5, 32, HeaderKind::kV5};
    topDownProfileAfter.profileAfterPixels = 3000;
    const AcceptCase cases[] = {
        {"plain24.bmp", BitmapShape{}},
        {"plain32.bmp", BitmapShape{4, 3, 32}},
        {"masks32.bmp", BitmapShape{4, 3, 32, HeaderKind::kPlainWithMasks}},
        {"alpha32.bmp", BitmapShape{4, 3, 32, HeaderKind::kPlainWithAlpha}},
        {"v4.bmp", BitmapShape{4, 3, 24, HeaderKind::kV4}},
        {"v5.bmp", BitmapShape{4, 3, 32, HeaderKind::kV5}},
        {"gap.bmp", gap},
        {"padded.bmp", padded},
        {"topdown.bmp", topDown},
        {"last-pad-missing.bmp", lastPadMissing},
        {"topdown-last-pad-missing.bmp", topDownLastPadMissing},
        {"profile-after.bmp", profileAfter},
        {"topdown-profile-after.bmp", topDownProfileAfter},
    };
    for (const AcceptCase& c : cases) {
        // Starts each case from a blank image. Otherwise a field the loader failed to set could
        // pass on the value of the case before.
        InitSourceImage(&image_);
        std::string path = Write(c.name, c.shape);
        ASSERT_EQ(Load(path), 1) << c.name;
        EXPECT_EQ(image_.loaded, 1);
        EXPECT_EQ(image_.width, c.shape.width);
        // A top-down file's rows are counted like any other's; their order is kept apart.
        EXPECT_EQ(image_.height, c.shape.height < 0 ? -c.shape.height : c.shape.height);
        // A height of -3 must come out as height 3 with topDown 1.
        EXPECT_EQ(image_.topDown, c.shape.height < 0 ? 1 : 0);
        EXPECT_EQ(image_.bitsPerPixel, c.shape.bitsPerPixel);
        EXPECT_EQ(std::string(image_.path), path);
    }
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(LoadSourceImageTest, AcceptsAPlainFileWithoutSignature) {
    std::vector<uint8_t> bytes = MakeBitmap(BitmapShape{});
    // The name has already chosen the bitmap format, so the first two bytes do not decide whether
    // the file loads.
    bytes[0] = 'X';
    bytes[1] = 'Y';
    WriteBytes(folder_.File("nosig.bmp"), bytes);
    EXPECT_EQ(Load(folder_.File("nosig.bmp")), 1);
}

TEST_F(LoadSourceImageTest, RefusesWhatItCannotCutWithOneMessage) {
    BitmapShape truncated;
    truncated.truncateBy = 1;
    BitmapShape lastRowShort{5, 3, 24};  // one pixel byte more than the last row's pad is gone
    // The row holds 15 pixel bytes and 1 pad byte, so cutting 2 takes the pad and the last pixel's
    // final byte. This is one byte beyond what lastPadMissing shows to be accepted.
    lastRowShort.truncateBy = 2;
    BitmapShape rle;
    rle.compression = 1;
    BitmapShape masks24;
    masks24.kind = HeaderKind::kPlainWithMasks;
    const AcceptCase cases[] = {
        {"16.bmp", BitmapShape{4, 3, 16}},
        {"8.bmp", BitmapShape{4, 3, 8}},
        {"4.bmp", BitmapShape{4, 3, 4}},
        {"1.bmp", BitmapShape{4, 3, 1}},
        {"core.bmp", BitmapShape{4, 3, 24, HeaderKind::kCore}},
        {"rle.bmp", rle},
        {"masks24.bmp", masks24},
        {"truncated.bmp", truncated},
        {"last-row-short.bmp", lastRowShort},
    };
    for (const AcceptCase& c : cases) {
        std::string path = Write(c.name, c.shape);
        EXPECT_EQ(Load(path, 1), 0) << c.name;
        // Comparing the whole list also proves that there was exactly one box. Taking it empties
        // the catcher for the silent load that follows.
        EXPECT_EQ(boxes_.Take(), (std::vector<CaughtBox>{{"エラー", kUnsupported}})) << c.name;
        EXPECT_EQ(Load(path, 0), 0) << c.name;
        EXPECT_TRUE(boxes_.Take().empty()) << c.name;
    }
    EXPECT_EQ(image_.loaded, 0);
}

TEST_F(LoadSourceImageTest, RefusesPixelsThatWouldOverlapTheHeader) {
    std::vector<uint8_t> bytes = MakeBitmap(BitmapShape{4, 3, 24, HeaderKind::kV5});
    // Offset 10 holds where the pixels start. With a 14-byte file header and a 124-byte V5 header,
    // the lowest start without overlap is 138, while 54 would suit a 40-byte header.
    SetU32(bytes, 10, 54);  // pixels said to start inside the 124-byte header
    WriteBytes(folder_.File("overlap.bmp"), bytes);
    bytes = MakeBitmap(BitmapShape{});
    SetU32(bytes, 10, 0);
    WriteBytes(folder_.File("zero.bmp"), bytes);
    // Profiles after the pixels that a tile could not carry: one that lies past the end of the
    // file, one that starts inside the pixel rows, one that reaches into the last row's pad.
    BitmapShape profiled{5, 3, 24, HeaderKind::kV5};
    profiled.profileAfterPixels = 16;
    bytes = MakeBitmap(profiled);
    // The header still announces 16 profile bytes but the file now holds 15 of them.
    bytes.resize(bytes.size() - 1);
    WriteBytes(folder_.File("profile-outside.bmp"), bytes);
    bytes = MakeBitmap(profiled);
    // The profile's start is stored 112 bytes into the V5 header, which itself follows the 14-byte
    // file header. Rows are 16 bytes long here, so moving the start back by 20 puts it 4 bytes
    // before the last row.
    SetU32(bytes, 14 + 112, GetU32(bytes, 14 + 112) - 20);
    WriteBytes(folder_.File("profile-over-pixels.bmp"), bytes);
    bytes = MakeBitmap(profiled);
    SetU32(bytes, 14 + 112, GetU32(bytes, 14 + 112) - 1);
    WriteBytes(folder_.File("profile-over-pad.bmp"), bytes);
    for (const char* name :
         {"overlap.bmp", "zero.bmp", "profile-outside.bmp", "profile-over-pixels.bmp", "profile-over-pad.bmp"}) {
        EXPECT_EQ(Load(folder_.File(name)), 0) << name;
        EXPECT_EQ(boxes_.Take(), (std::vector<CaughtBox>{{"エラー", kUnsupported}})) << name;
    }
}

TEST_F(LoadSourceImageTest, RefusesSilentlyWhatCannotBeOpenedOrNamed) {
    // One byte short of the 54 that a file header and a 40-byte header take together.
    WriteBytes(folder_.File("short.bmp"), std::vector<uint8_t>(53, 0x18));
    std::string held = Write("held.bmp", BitmapShape{});
    // While this handle is open the loader cannot open the file, so it must stay open until the
    // loads below are done.
    FileHandle holder = OpenFileForReading(held.c_str());
    ASSERT_NE(holder, nullptr);
    std::string tooLong = folder_.Path() + kSeparator + std::string(260, 'x') + ".bmp";
    const std::string paths[] = {folder_.File("missing.bmp"), folder_.File("short.bmp"), held, tooLong, "",
                                 folder_.File("missing.png"), Write("photo.gif", BitmapShape{})};
    for (const std::string& path : paths) EXPECT_EQ(Load(path, 1), 0) << path;
    CloseFileHandle(holder);
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(LoadSourceImageTest, JpegNamesAreJudgedByTheirFiles) {
    EXPECT_EQ(Load(folder_.File("missing.jpg"), 1), 0);  // cannot be opened: no word
    EXPECT_TRUE(boxes_.Take().empty());
    // A sound bitmap under a JPEG name gets the JPEG message, not the bitmap one: the name picks
    // the format and the contents are then held to it.
    EXPECT_EQ(Load(Write("bitmap.jpg", BitmapShape{4, 3, 24}), 1), 0);
    EXPECT_EQ(boxes_.Take(), (std::vector<CaughtBox>{{"エラー", kJpeg}}));
    EXPECT_EQ(Load(Write("bitmap.JPEG", BitmapShape{4, 3, 24}), 0), 0);
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(LoadSourceImageTest, ARefusedFileLeavesTheLoadedImageAndPlan) {
    std::string a = Write("a.bmp", BitmapShape{250, 80, 24});
    // A made-up value that differs from null, so that a refused load storing its own null owner
    // would show.
    owner_ = reinterpret_cast<WindowHandle>(0x1234);
    ASSERT_EQ(Load(a), 1);
    PlanBySize(&image_, 100, 30);
    SourceImage before = image_;
    owner_ = nullptr;
    EXPECT_EQ(Load(Write("b.bmp", BitmapShape{4, 3, 16}), 0), 0);
    EXPECT_EQ(Load(folder_.File("gone.bmp")), 0);
    // Comparing the whole struct covers the plan and the owner along with the picture, and takes
    // in fields added later. The two refusals differ: one file has an unsupported layout, the
    // other does not exist.
    EXPECT_EQ(std::memcmp(&before, &image_, sizeof image_), 0);
    EXPECT_EQ(image_.ownerWindow, reinterpret_cast<WindowHandle>(0x1234));
}

TEST_F(LoadSourceImageTest, LoadingLeavesThePlanForTheCaller) {
    ASSERT_EQ(Load(Write("a.bmp", BitmapShape{250, 80, 24})), 1);
    PlanBySize(&image_, 100, 30);
    ASSERT_EQ(Load(Write("b.bmp", BitmapShape{10, 10, 32})), 1);
    // 250 pixels cut by 100 give 3 columns, and that count stays although the new picture is only
    // 10 wide. A caller must therefore plan again after each load.
    EXPECT_EQ(image_.columns, 3);
    EXPECT_EQ(image_.width, 10);
}

TEST(ReadBitmapHeader, ReadsTheThreeFieldsAsStored) {
    TempFolder folder;
    // Only carries the negative sizes. The file is built from 7 and 9, and its size fields are
    // overwritten afterwards.
    BitmapShape shape{-7, -9, 16};
    WriteBytes(folder.File("x.bmp"), MakeBitmap(BitmapShape{7, 9, 16}));
    std::vector<uint8_t> bytes = ReadBytes(folder.File("x.bmp"));
    // Width and height are stored as signed 32-bit values at offsets 18 and 22, so -7 is written
    // as 0xFFFFFFF9 and must be read back with its sign.
    SetU32(bytes, 18, uint32_t(shape.width));
    SetU32(bytes, 22, uint32_t(shape.height));
    WriteBytes(folder.File("x.bmp"), bytes);
    int32_t width = 1, height = 1, bits = 1;
    ASSERT_EQ(ReadBitmapHeader(folder.File("x.bmp").c_str(), &width, &height, &bits), 1);
    EXPECT_EQ(width, -7);
    EXPECT_EQ(height, -9);
    // 16 bits are reported here although LoadSourceImage refuses such a file: this reader does not
    // judge what it finds.
    EXPECT_EQ(bits, 16);
    EXPECT_EQ(ReadBitmapHeader(folder.File("none.bmp").c_str(), &width, &height, &bits), 0);
    // A failed read leaves the outputs alone, so the width is still that of the call before.
    EXPECT_EQ(width, -7);
}

}  // namespace
