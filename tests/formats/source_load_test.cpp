/*
 * Checks how a source file is picked, judged and loaded, using small files written to a temporary
 * folder. The name's extension decides whether a file is looked into, and its first bytes then
 * decide which format loads it or which refusal text is shown. The table tests of the first half
 * call the judging functions directly on byte arrays. The fixture's tests go through
 * LoadSourceImage and compare its return value, the LoadRefusal reason, the message boxes caught
 * and the fields of one shared SourceImage. Because that image outlives a single load, the loops
 * reset it where a value left by the previous case could hide a failure.
 */
#include "formats/source_load.h"

#include "formats/bmp/bmp_format.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/png/png_format.h"

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "formats/bmp/bitmap_header.h"
#include "formats/uncut_images.h"
#include "image/split_plan.h"
#include "platform/files.h"
#include "tests/support/bitmap_fixture.h"
#include "tests/support/box_catcher.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/png_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

// Shown for a file that does begin with "BM" but whose layout is refused or whose rows are
// missing. Both causes share this text, so tests that must tell them apart also check the
// LoadRefusal.
const char kUnsupported[] = "このビットマップは対応していません";
// Shown for a file with a taken name whose first bytes match neither a format that loads nor a
// kind known by name.
const char kNotAnImage[] = "このファイルは分割できる画像ではありません";

struct ExtensionCase {
    const char* path;
    // Index into the test's byKind array: 0 no format, 1 bitmap, 2 JPEG, 3 PNG.
    int kind;
};

// The extension is matched as a prefix, so "bmpx" and "jpgs" count while "bm" and "jp" are too
// short. A dot in a folder's name, as in C:\a.bmp\photo, gives no extension, and a file name that
// is nothing but ".bmp" still does.
const ExtensionCase kExtensionCases[] = {
    {"C:\\img\\photo.bmp", 1}, {"photo.BMP", 1},   {"photo.Bmp", 1},  {"photo.bmpx", 1}, {"photo.bmp2", 1},
    {"photo.jpg", 2},          {"photo.JPG", 2},   {"photo.jpe", 2},  {"photo.jpeg", 2}, {"photo.JPEG", 2},
    {"photo.jpegx", 2},        {"photo.jpgs", 2},  {"photo.bm", 0},   {"photo.jp", 0},   {"photo.png", 3},
    {"photo.PNG", 3},          {"photo.pngx", 3},  {"photo.pn", 0},
    {"photo.gif", 0},          {"photo", 0},       {"C:\\a.bmp\\photo", 0}, {"", 0},     {"C:\\表\\.bmp", 1},
};

TEST(FormatOfName, ByTheExtensionPrefixIgnoringAsciiCase) {
    // The order must follow the kind numbers of the table. Formats are compared by address, so
    // each one has to be a single shared object.
    const ImageFormat* const byKind[] = {nullptr, &kBitmapFormat, &kJpegFormat, &kPngFormat};
    for (const ExtensionCase& c : kExtensionCases) EXPECT_EQ(FormatOfName(c.path), byKind[c.kind]) << c.path;
}

// Copies by the string's length, so zero bytes survive only if the caller built the string with an
// explicit length. A bare literal ends at its first zero.
std::vector<uint8_t> Bytes(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// An ISO base media file's first box: `ftyp` with a major brand and compatible brands.
std::vector<uint8_t> FileTypeBox(const std::string& major, const std::vector<std::string>& compatible) {
    // The box begins with its own length as four big-endian bytes: 4 for the length, 4 for "ftyp",
    // 4 for the major brand, 4 for the version and 4 per compatible brand. Two brands give 16 + 8
    // = 24. Only the low byte is written, so the list must stay below 60 brands.
    std::string box = std::string(3, '\0') + char(16 + 4 * compatible.size()) + "ftyp" + major + std::string(4, '\0');
    for (const std::string& brand : compatible) box += brand;
    return Bytes(box + std::string(16, 'x'));  // the next box, as far as the head reaches
}

struct SignatureCase {
    const char* what;
    // May be shorter than a signature or empty; the length goes along with the pointer, and a
    // short head must give no format.
    std::vector<uint8_t> head;
    int kind;  // 0 none, 1 bitmap, 2 JPEG, 3 PNG
};

// The CR LF pair and the later lone LF change when a transfer rewrites line ends, which is what
// the "CR LF turned LF" case imitates.
const uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

TEST(FormatOfSignature, EachFormatRecognisesItsOwnFirstBytes) {
    // Kept as a vector so that the same bytes serve both the full case and the one cut to 7, a
    // single byte short of a match.
    const std::vector<uint8_t> png(kPngSignature, kPngSignature + 8);
    const SignatureCase cases[] = {
        {"BM", Bytes("BM"), 1},
        {"BM and more", Bytes(std::string("BM6\0\0\0", 6)), 1},
        {"B alone", Bytes("B"), 0},
        {"bm", Bytes("bm.."), 0},
        {"MB", Bytes("MB.."), 0},
        {"PNG", png, 3},
        {"PNG and IHDR", MakePng(PngShape{}), 3},
        {"PNG cut to 7", std::vector<uint8_t>(png.begin(), png.begin() + 7), 0},
        {"PNG with its CR LF turned LF", {0x89, 'P', 'N', 'G', '\n', 0x1A, '\n', 0}, 0},
        {"SOI and a marker", {0xFF, 0xD8, 0xFF}, 2},
        {"JFIF", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F'}, 2},
        {"SOI alone", {0xFF, 0xD8}, 0},
        {"SOI and no marker", {0xFF, 0xD8, 0x00, 0xE0}, 0},
        {"GIF", Bytes("GIF89a"), 0},
        {"nothing", {}, 0},
    };
    const ImageFormat* const byKind[] = {nullptr, &kBitmapFormat, &kJpegFormat, &kPngFormat};
    for (const SignatureCase& c : cases)
        EXPECT_EQ(FormatOfSignature(c.head.data(), uint32_t(c.head.size())), byKind[c.kind]) << c.what;
}

struct UncutCase {
    const char* what;
    std::vector<uint8_t> head;
    const char* refusal;  // null: not an image the program takes
};

// Near misses sit beside the matches: GIF88a beside the two real versions, WAVE beside WebP in the
// same RIFF container, and an 11-byte RIFF that ends inside its form type. An "avif" brand among
// the compatible ones outweighs a "mif1" major brand, whereas "mif1" without it is told as HEIC.
TEST(JudgeUncutContent, TellsTheKindsOfImageThatAreNotCutByTheirSignatures) {
    const char kGif[] = "GIF画像は対応していません";
    const char kWebp[] = "WebP画像は対応していません";
    const char kHeic[] = "HEIC画像は対応していません";
    const char kTiff[] = "TIFF画像は対応していません";
    // Heads with zero bytes pass their length to std::string, and that number must be changed
    // along with the literal. The "ftyp" literal is split in two because a hex escape would
    // otherwise take the "f" as another digit.
    const UncutCase cases[] = {
        {"GIF87a", Bytes("GIF87a"), kGif},
        {"GIF89a", Bytes("GIF89a"), kGif},
        {"GIF88a", Bytes("GIF88a"), nullptr},
        {"GIF8", Bytes("GIF8"), nullptr},
        {"WebP", Bytes(std::string("RIFF\x24\0\0\0WEBPVP8 ", 16)), kWebp},
        {"WAVE", Bytes(std::string("RIFF\x24\0\0\0WAVEfmt ", 16)), nullptr},
        {"RIFF cut short", Bytes(std::string("RIFF\x24\0\0\0WEB", 11)), nullptr},
        {"HEIC from a phone", FileTypeBox("heic", {"mif1", "heic"}), kHeic},
        {"HEIF with HEVC images", FileTypeBox("mif1", {"mif1", "heic"}), kHeic},
        {"HEIF sequence", FileTypeBox("msf1", {"msf1", "hevc"}), kHeic},
        {"HEIF, no brand of its codec", FileTypeBox("mif1", {"mif1"}), kHeic},
        {"heix", FileTypeBox("heix", {}), kHeic},
        {"AVIF", FileTypeBox("avif", {"avif", "mif1", "miaf"}), nullptr},
        {"AVIF behind mif1", FileTypeBox("mif1", {"avif", "mif1"}), nullptr},
        {"MP4 video", FileTypeBox("isom", {"isom", "mp41"}), nullptr},
        {"ftyp cut after its type", Bytes(std::string("\0\0\0\x18" "ftyp", 8)), nullptr},
        {"little-endian TIFF", Bytes(std::string("II*\0\x08\0\0\0", 8)), kTiff},
        {"big-endian TIFF", Bytes(std::string("MM\0*\0\0\0\x08", 8)), kTiff},
        {"BigTIFF", Bytes(std::string("II+\0\x08\0\0\0", 8)), kTiff},
        {"II*", Bytes("II*"), nullptr},
        {"text", Bytes("Hello, world\r\n"), nullptr},
        {"nothing", {}, nullptr},
    };
    for (const UncutCase& c : cases) {
        // A refusal text comes back in either case; knownKind tells whether it names a kind or is
        // the general one.
        UncutContent content = JudgeUncutContent(c.head.data(), uint32_t(c.head.size()));
        EXPECT_STREQ(content.refusal, c.refusal != nullptr ? c.refusal : kNotAnImage) << c.what;
        EXPECT_EQ(content.knownKind, c.refusal != nullptr ? 1 : 0) << c.what;
    }
}

class LoadSourceImageTest : public ::testing::Test {
protected:
    // image_ has no initializer of its own, so it must be set up before a test loads into it or
    // reads it.
    void SetUp() override { InitSourceImage(&image_); }

    std::string Write(const std::string& name, const BitmapShape& shape) {
        std::string path = folder_.File(name);
        WriteBytes(path, MakeBitmap(shape));
        return path;
    }

    // Messages are on by default, so a test that expects silence from a plain Load proves that the
    // refusal itself is silent.
    int Load(const std::string& path, int showMessages = 1) {
        return LoadSourceImage(&image_, owner_, path.c_str(), showMessages);
    }

    TempFolder folder_;
    // Catches message boxes in place of showing them. Take hands over what was caught and empties
    // the list, so each check sees just the boxes since the last one.
    BoxCatcher boxes_;
    SourceImage image_;
    // Null unless a test sets it; a successful load stores it in the image as ownerWindow.
    WindowHandle owner_ = nullptr;
};

// Used by both the accepting and the refusing table; the expected outcome stands in the loop, not
// in the row.
struct AcceptCase {
    const char* name;
    BitmapShape shape;
};

TEST_F(LoadSourceImageTest, AcceptsEveryLayoutItCanCut) {
    // A negative height is how a bitmap says that its rows run from the top.
    BitmapShape topDown;
    topDown.height = -3;
    BitmapShape gap;
    gap.gapBytes = 10;
    BitmapShape padded;
    padded.width = 5;
    BitmapShape lastPadMissing{5, 3, 24};  // 15 pixel bytes, a 16-byte stride
    lastPadMissing.truncateBy = 1;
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
        // Without the reset, loaded would still be 1 from the case before and a load that forgot
        // to set it would pass.
        InitSourceImage(&image_);
        std::string path = Write(c.name, c.shape);
        ASSERT_EQ(Load(path), 1) << c.name;
        EXPECT_EQ(image_.loaded, 1);
        EXPECT_EQ(image_.width, c.shape.width);
        // A top-down file's rows are counted like any other's; their order is kept apart.
        EXPECT_EQ(image_.height, c.shape.height < 0 ? -c.shape.height : c.shape.height);
        EXPECT_EQ(image_.topDown, c.shape.height < 0 ? 1 : 0);
        EXPECT_EQ(image_.bitsPerPixel, c.shape.bitsPerPixel);
        EXPECT_EQ(std::string(image_.path), path);
    }
    // Taken once after the loop, so a box shown by any accepted layout fails the test.
    EXPECT_TRUE(boxes_.Take().empty());
}

// Without "BM" a file named .bmp holds no bitmap.
TEST_F(LoadSourceImageTest, ABitmapNameWithoutTheSignatureIsNotAnImage) {
    std::vector<uint8_t> bytes = MakeBitmap(BitmapShape{});
    // Nothing but the two signature bytes changes, so a refusal here can come from them alone and
    // not from a bad header.
    bytes[0] = 'X';
    bytes[1] = 'Y';
    WriteBytes(folder_.File("nosig.bmp"), bytes);
    LoadRefusal why = kLoadAccepted;
    EXPECT_EQ(LoadSourceImage(&image_, owner_, folder_.File("nosig.bmp").c_str(), 1, &why), 0);
    EXPECT_EQ(why, kLoadNotAnImage);
    EXPECT_EQ(boxes_.Take(), (std::vector<CaughtBox>{{"エラー", kNotAnImage}}));
}

TEST_F(LoadSourceImageTest, RefusesWhatItCannotCutWithOneMessage) {
    // The byte cut off must be a pixel byte, as a missing pad byte is accepted. The default shape
    // therefore has to keep a row length that needs no padding.
    BitmapShape truncated;
    truncated.truncateBy = 1;
    BitmapShape lastRowShort{5, 3, 24};  // one pixel byte more than the last row's pad is gone
    lastRowShort.truncateBy = 2;
    BitmapShape rle;
    rle.compression = 1;
    // Masks are accepted at 32 bits per pixel, as masks32.bmp shows in the accepting test, but not
    // at 24.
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
        LoadRefusal why = kLoadAccepted;
        EXPECT_EQ(LoadSourceImage(&image_, owner_, path.c_str(), 1, &why), 0) << c.name;
        // One text for both, and the reason for the batch: rows missing are damage.
        EXPECT_EQ(why, c.shape.truncateBy > 0 ? kLoadDamaged : kLoadKindNotTaken) << c.name;
        EXPECT_EQ(boxes_.Take(), (std::vector<CaughtBox>{{"エラー", kUnsupported}})) << c.name;
        // The same file again with messages off: still refused, but no box may appear.
        EXPECT_EQ(Load(path, 0), 0) << c.name;
        EXPECT_TRUE(boxes_.Take().empty()) << c.name;
    }
    // The image is not reset in the loop, so this one check covers each refused load above.
    EXPECT_EQ(image_.loaded, 0);
}

TEST_F(LoadSourceImageTest, RefusesPixelsThatWouldOverlapTheHeader) {
    std::vector<uint8_t> bytes = MakeBitmap(BitmapShape{4, 3, 24, HeaderKind::kV5});
    // Byte 10 of the file holds the offset of the pixels. 54 is 14 + 40, right for the plain
    // header, but here the header runs to 14 + 124 = 138.
    SetU32(bytes, 10, 54);  // pixels said to start inside the 124-byte header
    WriteBytes(folder_.File("overlap.bmp"), bytes);
    bytes = MakeBitmap(BitmapShape{});
    // An offset of 0 would place the pixels on the file header itself.
    SetU32(bytes, 10, 0);
    WriteBytes(folder_.File("zero.bmp"), bytes);
    // Profiles after the pixels that a tile could not carry: one that lies past the end of the
    // file, one that starts inside the pixel rows, one that reaches into the last row's pad.
    BitmapShape profiled{5, 3, 24, HeaderKind::kV5};
    profiled.profileAfterPixels = 16;
    bytes = MakeBitmap(profiled);
    // The header still gives the full profile length, so the profile now ends one byte past the
    // file.
    bytes.resize(bytes.size() - 1);
    WriteBytes(folder_.File("profile-outside.bmp"), bytes);
    bytes = MakeBitmap(profiled);
    // The profile's offset is stored 112 bytes into the header, which follows the 14-byte file
    // header, and counts from the header's start. A row is 15 pixel bytes and 1 pad byte, so 20
    // bytes back lies in the second-last row of the file.
    SetU32(bytes, 14 + 112, GetU32(bytes, 14 + 112) - 20);
    WriteBytes(folder_.File("profile-over-pixels.bmp"), bytes);
    bytes = MakeBitmap(profiled);
    // One byte back is the last row's single pad byte. That pad may be missing at the end of a
    // file, but a profile may not lie on it.
    SetU32(bytes, 14 + 112, GetU32(bytes, 14 + 112) - 1);
    WriteBytes(folder_.File("profile-over-pad.bmp"), bytes);
    for (const char* name :
         {"overlap.bmp", "zero.bmp", "profile-outside.bmp", "profile-over-pixels.bmp", "profile-over-pad.bmp"}) {
        EXPECT_EQ(Load(folder_.File(name)), 0) << name;
        EXPECT_EQ(boxes_.Take(), (std::vector<CaughtBox>{{"エラー", kUnsupported}})) << name;
    }
}

TEST_F(LoadSourceImageTest, RefusesSilentlyWhatCannotBeOpenedOrNamed) {
    std::string held = Write("held.bmp", BitmapShape{});
    // Held open until after the loop, so that the load cannot open the file; this is reported with
    // the same reason as a missing file.
    FileHandle holder = OpenFileForReading(held.c_str());
    ASSERT_NE(holder, nullptr);
    // The file name alone has 264 characters, so the path is too long whatever folder the test
    // runs in.
    std::string tooLong = folder_.Path() + kSeparator + std::string(260, 'x') + ".bmp";
    const std::pair<std::string, LoadRefusal> cases[] = {
        {folder_.File("missing.bmp"), kLoadNotFound}, {held, kLoadNotFound},
        {tooLong, kLoadPathTooLong},                  {"", kLoadPathTooLong},
        {folder_.File("missing.png"), kLoadNotFound}, {folder_.File("missing.jpg"), kLoadNotFound},
        {Write("photo.gif", BitmapShape{}), kLoadNotAnImage},
    };
    for (const auto& c : cases) {
        // Starts as the accepted value, which no row expects, so a refusal that leaves the reason
        // unset is noticed.
        LoadRefusal why = kLoadAccepted;
        EXPECT_EQ(LoadSourceImage(&image_, owner_, c.first.c_str(), 1, &why), 0) << c.first;
        EXPECT_EQ(why, c.second) << c.first;
    }
    CloseFileHandle(holder);
    EXPECT_TRUE(boxes_.Take().empty());
}

// A bitmap shorter than its two headers is a bitmap cut short; a file with a taken name too short
// to hold any signature holds no image.
TEST_F(LoadSourceImageTest, AShortFileIsToldByWhatItBeginsWith) {
    std::vector<uint8_t> shortBitmap = MakeBitmap(BitmapShape{});
    // The two headers take 14 + 40 = 54 bytes; 53 is the longest file that cannot hold them.
    shortBitmap.resize(53);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* text;
        LoadRefusal why;
    } cases[] = {
        {"short.bmp", shortBitmap, kUnsupported, kLoadDamaged},
        {"signature.bmp", Bytes("BM"), kUnsupported, kLoadDamaged},
        {"pixels.bmp", std::vector<uint8_t>(53, 0x18), kNotAnImage, kLoadNotAnImage},
        {"empty.jpg", {}, kNotAnImage, kLoadNotAnImage},
        {"one.png", {0x89}, kNotAnImage, kLoadNotAnImage},
        {"soi.jpeg", {0xFF, 0xD8}, kNotAnImage, kLoadNotAnImage},
    };
    for (const auto& c : cases) {
        WriteBytes(folder_.File(c.name), c.bytes);
        LoadRefusal why = kLoadAccepted;
        EXPECT_EQ(LoadSourceImage(&image_, owner_, folder_.File(c.name).c_str(), 1, &why), 0) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
        EXPECT_EQ(boxes_.Take(), (std::vector<CaughtBox>{{"エラー", c.text}})) << c.name;
    }
}

// Every taken name loads what the file holds, as that format; a file that holds none of them is
// told so, by its kind where its first bytes show one.
TEST_F(LoadSourceImageTest, EachFileIsJudgedByWhatItHoldsWhateverItsTakenName) {
    // Each picture that loads is 24 by 16, so one pair of size checks at the end of the loop
    // serves the three formats.
    JpegShape jpegShape;
    jpegShape.width = 24;
    jpegShape.height = 16;
    const struct {
        const char* content;
        std::vector<uint8_t> bytes;
        const ImageFormat* format;  // null: refused
        const char* text;
        LoadRefusal why;
    } contents[] = {
        {"bitmap", MakeBitmap(BitmapShape{24, 16, 24}), &kBitmapFormat, nullptr, kLoadAccepted},
        {"png", MakePng(PngShape{24, 16}), &kPngFormat, nullptr, kLoadAccepted},
        {"jpeg", MakeJpeg(jpegShape), &kJpegFormat, nullptr, kLoadAccepted},
        {"gif", Bytes(std::string("GIF89a\x18\0\x10\0\0\0\0;", 14)), nullptr, "GIF画像は対応していません", kLoadKindNotTaken},
        {"webp", Bytes(std::string("RIFF\x1a\0\0\0WEBPVP8L", 16) + std::string(14, '\0')), nullptr,
         "WebP画像は対応していません", kLoadKindNotTaken},
        {"heic", FileTypeBox("heic", {"mif1", "heic"}), nullptr, "HEIC画像は対応していません", kLoadKindNotTaken},
        {"tiff", Bytes(std::string("MM\0*\0\0\0\x08\0\0", 10)), nullptr, "TIFF画像は対応していません", kLoadKindNotTaken},
        {"text", Bytes("width,height\r\n24,16\r\n"), nullptr, kNotAnImage, kLoadNotAnImage},
    };
    // Each name is taken, in mixed case and with a longer extension too, and is paired with each
    // content; most pairs therefore disagree on purpose.
    const char* const names[] = {"photo.bmp", "photo.PNG", "photo.jpg", "photo.jpeg", "photo.JFIF", "photo.bmpx"};
    for (const auto& content : contents)
        for (const char* name : names) {
            SCOPED_TRACE(std::string(content.content) + " as " + name);
            // The reset also clears the format, which the check below relies on: after a refusal
            // it must still be null.
            InitSourceImage(&image_);
            // The content's name goes in front, as in "png-photo.jpg", so the extension stays last
            // and no two pairs share a file.
            std::string path = folder_.File(std::string(content.content) + "-" + name);
            WriteBytes(path, content.bytes);
            // No row expects this value, so a successful load has to write kLoadAccepted itself.
            LoadRefusal why = kLoadNotFound;
            EXPECT_EQ(LoadSourceImage(&image_, owner_, path.c_str(), 1, &why), content.format != nullptr ? 1 : 0);
            EXPECT_EQ(why, content.why);
            EXPECT_EQ(image_.format, content.format);
            std::vector<CaughtBox> expected;
            if (content.text != nullptr) expected.push_back({"エラー", content.text});
            EXPECT_EQ(boxes_.Take(), expected);
            if (content.format == nullptr) continue;
            EXPECT_STREQ(image_.path, path.c_str());  // the real name, as it was passed in
            EXPECT_EQ(image_.width, 24);
            EXPECT_EQ(image_.height, 16);
        }
    // A name of no format is not looked into.
    WriteBytes(folder_.File("photo.gif"), contents[0].bytes);
    // The file holds the very bitmap that loaded under the other names, so the name alone causes
    // the refusal.
    EXPECT_EQ(Load(folder_.File("photo.gif")), 0);
    EXPECT_TRUE(boxes_.Take().empty());
}

TEST_F(LoadSourceImageTest, ARefusedFileLeavesTheLoadedImageAndPlan) {
    std::string a = Write("a.bmp", BitmapShape{250, 80, 24});
    // A made-up handle that is only stored and compared. The load that receives it succeeds, so no
    // box is opened with it as owner.
    owner_ = reinterpret_cast<WindowHandle>(0x1234);
    ASSERT_EQ(Load(a), 1);
    PlanBySize(&image_, 100, 30);
    SourceImage before = image_;
    // The refused loads pass a different owner, so one that stored it before judging the file
    // would change the image and fail the comparison.
    owner_ = nullptr;
    // Two points of refusal are tried: a file that opens but has a layout not taken, and one that
    // cannot be opened.
    EXPECT_EQ(Load(Write("b.bmp", BitmapShape{4, 3, 16}), 0), 0);
    EXPECT_EQ(Load(folder_.File("gone.bmp")), 0);
    EXPECT_EQ(std::memcmp(&before, &image_, sizeof image_), 0);
    EXPECT_EQ(image_.ownerWindow, reinterpret_cast<WindowHandle>(0x1234));
}

TEST_F(LoadSourceImageTest, LoadingLeavesThePlanForTheCaller) {
    ASSERT_EQ(Load(Write("a.bmp", BitmapShape{250, 80, 24})), 1);
    PlanBySize(&image_, 100, 30);
    ASSERT_EQ(Load(Write("b.bmp", BitmapShape{10, 10, 32})), 1);
    // Three columns come from the first picture, 250 wide in steps of 100: 100, 100 and 50. The
    // new picture is 10 wide, so a caller must plan again after a load before it uses the columns.
    EXPECT_EQ(image_.columns, 3);
    EXPECT_EQ(image_.width, 10);
}

TEST(ReadBitmapHeader, ReadsTheThreeFieldsAsStored) {
    TempFolder folder;
    // Only carries the numbers to be patched in; the file is made with 7 by 9 and its header then
    // overwritten.
    BitmapShape shape{-7, -9, 16};
    WriteBytes(folder.File("x.bmp"), MakeBitmap(BitmapShape{7, 9, 16}));
    std::vector<uint8_t> bytes = ReadBytes(folder.File("x.bmp"));
    // Width and height lie 4 and 8 bytes into the header behind the 14-byte file header, hence 18
    // and 22. Negative values must come back with their sign, and the 16 bits too, though the
    // loader refuses such a file.
    SetU32(bytes, 18, uint32_t(shape.width));
    SetU32(bytes, 22, uint32_t(shape.height));
    WriteBytes(folder.File("x.bmp"), bytes);
    int32_t width = 1, height = 1, bits = 1;
    ASSERT_EQ(ReadBitmapHeader(folder.File("x.bmp").c_str(), &width, &height, &bits), 1);
    EXPECT_EQ(width, -7);
    EXPECT_EQ(height, -9);
    EXPECT_EQ(bits, 16);
    // A file that cannot be read gives 0 and leaves the outputs alone, so width still holds the -7
    // of the earlier call.
    EXPECT_EQ(ReadBitmapHeader(folder.File("none.bmp").c_str(), &width, &height, &bits), 0);
    EXPECT_EQ(width, -7);
}

}  // namespace
