// The orientation read off an EXIF block, as libexif loads it for the tiles' block too.
#include "formats/jpeg/jpeg_source.h"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

struct Tag {
    uint16_t tag;
    uint16_t format;  // 3 SHORT, 4 LONG
    uint32_t value;
};

// "Exif\0\0", a TIFF header in the given byte order and one IFD of `tags` (values held in the
// entry), with no IFD after it.
std::vector<uint8_t> ExifBlock(bool bigEndian, const std::vector<Tag>& tags) {
    std::vector<uint8_t> out = {'E', 'x', 'i', 'f', 0, 0};
    auto put16 = [&](uint32_t v) {
        if (bigEndian) out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
        else out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
    };
    auto put32 = [&](uint32_t v) {
        if (bigEndian) out.insert(out.end(), {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
        else out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    };
    const uint8_t order = bigEndian ? 'M' : 'I';
    out.insert(out.end(), {order, order});
    put16(42);
    put32(8);
    put16(uint32_t(tags.size()));
    for (const Tag& t : tags) {
        put16(t.tag);
        put16(t.format);
        put32(1);
        if (t.format == 3) {
            put16(t.value);
            put16(0);
        } else {
            put32(t.value);
        }
    }
    put32(0);
    return out;
}

const uint16_t kOrientation = 0x0112;

TEST(ExifOrientation, IsReadFromTheFirstIfdAmongTagsLibexifDoesNotKnow) {
    struct Case {
        const char* what;
        std::vector<Tag> tags;
        int expected;
    };
    std::vector<Case> cases;
    for (int value = 1; value <= 8; ++value)
        cases.push_back({"alone", {{kOrientation, 3, uint32_t(value)}}, value});
    // Tags that libexif does not know, before and after it (ascending, as an IFD keeps them), and
    // a known one in a format it does not have.
    cases.push_back({"among unknown tags", {{0x0100, 4, 640}, {kOrientation, 3, 6}, {0xBEEF, 3, 7}, {0xBEF0, 4, 1}}, 6});
    cases.push_back({"after unknown tags", {{0x0F00, 4, 0}, {0x0F01, 3, 5}, {kOrientation, 3, 8}}, 8});
    cases.push_back({"after a known tag in another format", {{0x0110, 3, 5}, {kOrientation, 3, 3}}, 3});
    cases.push_back({"no orientation", {{0x0100, 4, 640}}, 1});
    cases.push_back({"zero", {{kOrientation, 3, 0}}, 1});
    cases.push_back({"nine", {{kOrientation, 3, 9}}, 1});
    cases.push_back({"not a short", {{kOrientation, 4, 6}}, 1});
    for (bool bigEndian : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (bigEndian ? ", big-endian" : ", little-endian"));
            std::vector<uint8_t> block = ExifBlock(bigEndian, c.tags);
            EXPECT_EQ(ExifOrientation(block.data(), block.size()), c.expected);
        }
    // No EXIF signature, or a block cut within its header: upright.
    std::vector<uint8_t> other = {'E', 'x', 'i', 'g', 0, 0, 'M', 'M', 0, 42};
    EXPECT_EQ(ExifOrientation(other.data(), other.size()), 1);
    std::vector<uint8_t> cut = ExifBlock(true, {{kOrientation, 3, 6}});
    cut.resize(12);
    EXPECT_EQ(ExifOrientation(cut.data(), cut.size()), 1);
}

}  // namespace
