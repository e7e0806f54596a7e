// The preview never holds its source whole: sources far larger decoded than kPreviewMostBytes
// (a PNG of zero rows, which deflate packs a thousandfold; a JPEG of 30 MB of pixels) decoded with
// every allocation watched. Only where the sanitizers' allocator lets the watch in (the native
// builds); elsewhere the test is skipped.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "formats/image_format.h"
#include "image/source_image.h"
#include "tests/support/jpeg_fixture.h"
#include "tests/support/preview_sink.h"
#include "tests/support/temp_folder.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' runtime has it; GCC ships no header of it.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*onAllocation)(const volatile void*, size_t),
                                                        void (*onFree)(const volatile void*));
#define TOLVEK_WATCHES_ALLOCATIONS 1
#endif

namespace {

#ifdef TOLVEK_WATCHES_ALLOCATIONS
// The largest single allocation since the watch began: a process-wide record, as the allocator's
// hook knows no context.
size_t gLargest = 0;
bool gWatching = false;
void OnAllocation(const volatile void*, size_t size) {
    if (gWatching && size > gLargest) gLargest = size;
}
void OnFree(const volatile void*) {}

void PutBigEndian(std::vector<uint8_t>* out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out->push_back(uint8_t(value >> shift));
}

void PutChunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
    PutBigEndian(out, uint32_t(data.size()));
    const size_t start = out->size();
    out->insert(out->end(), type, type + 4);
    out->insert(out->end(), data.begin(), data.end());
    PutBigEndian(out, uint32_t(crc32(0, out->data() + start, uInt(out->size() - start))));
}

// A `width` × `height` 8-bit RGB PNG of black rows, each behind its filter byte, deflated row
// by row.
std::vector<uint8_t> BlackPng(uint32_t width, uint32_t height) {
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBigEndian(&header, width);
    PutBigEndian(&header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    PutChunk(&png, "IHDR", header);
    z_stream stream{};
    deflateInit(&stream, 9);
    std::vector<uint8_t> row(size_t(width) * 3 + 1, 0), data, piece(1 << 16);
    for (uint32_t y = 0; y < height; ++y) {
        stream.next_in = row.data();
        stream.avail_in = uInt(row.size());
        const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = piece.data();
            stream.avail_out = uInt(piece.size());
            deflate(&stream, flush);
            data.insert(data.end(), piece.data(), piece.data() + (piece.size() - stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    PutChunk(&png, "IDAT", data);
    PutChunk(&png, "IEND", {});
    return png;
}
#endif

TEST(PreviewMemory, NoSourceIsHeldWhole) {
#ifndef TOLVEK_WATCHES_ALLOCATIONS
    GTEST_SKIP() << "allocations are watched in the sanitized native builds only";
#else
    static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnAllocation, OnFree) != 0;
    ASSERT_TRUE(installed);
    TempFolder folder;
    JpegShape photo;
    photo.width = 4000;
    photo.height = 2600;
    photo.h = photo.v = 1;
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t wholeBytes;  // the source decoded whole
    } sources[] = {
        {"black.png", BlackPng(6000, 4000), uint64_t(6000) * 4000 * 3},
        {"photo.jpg", MakeJpeg(photo), uint64_t(4000) * 2600 * 3},
    };
    for (const auto& source : sources) {
        SCOPED_TRACE(source.name);
        ASSERT_GT(source.wholeBytes, uint64_t(kPreviewMostBytes));
        const std::string path = folder.File(source.name);
        WriteBytes(path, source.bytes);
        SourceImage image;
        PreviewCatch caught;
        gLargest = 0;
        gWatching = true;
        const int result = DecodePreviewOf(path, 480, 360, &image, &caught);
        gWatching = false;
        ASSERT_EQ(result, kPreviewDone);
        EXPECT_GT(gLargest, size_t(0));  // the watch saw the decode
        EXPECT_LE(gLargest, size_t(kPreviewMostBytes));
        EXPECT_LT(uint64_t(gLargest), source.wholeBytes / 4);
    }
#endif
}

}  // namespace
