/*
 * Turns failed checks into an abort, keeps one temporary folder per process, and works on BMP and
 * PNG files as plain byte vectors. The folder's name is the one piece of state held between calls:
 * FuzzPath reaches it through FuzzFolder, which makes the folder on first use. CheckTileFile works
 * out the expected tile from the source's header and the record's plan, and compares sizes before
 * bytes so that its later indexing stays in range. The PNG functions change the file in place,
 * Adler-32 first and chunk CRCs after, because a CRC covers the chunk data that holds the
 * Adler-32.
 */
#include "fuzz/fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <sys/stat.h>
#include <unistd.h>

#include <zlib.h>

#include "image/split_plan.h"
#include "tests/support/png_fixture.h"
#include "platform/native/recorded_messages.h"

// abort() runs no atexit handlers, so after a failed check the folder and its files stay on disk.
// The detail line is left out when `detail` is empty.
void FuzzFailure(const char* condition, const char* file, int line, const std::string& detail) {
    std::fprintf(stderr, "\n==== fuzz check failed: %s\n     at %s:%d\n", condition, file, line);
    if (!detail.empty()) std::fprintf(stderr, "     %s\n", detail.c_str());
    std::fflush(stderr);
    std::abort();
}

namespace {

// Empty until FuzzFolder has made the folder, and RemoveFolder then has nothing to do.
std::string gFolder;

// The error_code overload keeps a failed removal from throwing while the process exits.
void RemoveFolder() {
    if (gFolder.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(gFolder, ignored);
}

}  // namespace

const std::string& FuzzFolder() {
    if (gFolder.empty()) {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && base[0] != '\0' ? base : "/tmp") + "/tolvek-fuzz-XXXXXX";
        // mkdtemp writes the final name over the X's, so it needs a writable buffer with its own
        // terminator.
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (mkdtemp(name.data()) == nullptr) FuzzFailure("mkdtemp", __FILE__, __LINE__, pattern);
        // Absolute, so that a harness may change its working folder into it.
        std::error_code error;
        std::filesystem::path absolute = std::filesystem::absolute(name.data(), error);
        gFolder = error ? std::string(name.data()) : absolute.string();
        // Registered once, since this branch is not entered again after gFolder is set.
        std::atexit(RemoveFolder);
    }
    return gFolder;
}

std::string FuzzPath(const std::string& name) { return FuzzFolder() + "/" + name; }

void WriteWholeFile(const std::string& path, const uint8_t* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // An empty input may come with a null pointer, so nothing is written; opening with trunc has
    // already left an empty file.
    if (size > 0) out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    out.close();
    // Tested after close(), which flushes, so that a write failing only at the flush is caught
    // too.
    if (!out) FuzzFailure("file written", __FILE__, __LINE__, path);
}

void WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    WriteWholeFile(path, bytes.data(), bytes.size());
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
    bytes->clear();
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool PathExists(const std::string& path) {
    struct stat info;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &info) == 0;
}

// The result is ignored, so a path that does not exist is no failure.
void RemovePath(const std::string& path) { unlink(path.c_str()); }

void MakeFolderAt(const std::string& path) {
    // A failed mkdir is accepted when something already stands at the path.
    if (mkdir(path.c_str(), 0755) != 0 && !PathExists(path)) FuzzFailure("mkdir", __FILE__, __LINE__, path);
}

uint32_t FieldU32(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value = 0;
    // With only the bytes 12 34 (hex) left at `offset`, the value is 0x3412.
    for (size_t i = 0; i < 4; ++i)
        if (offset + i < bytes.size()) value |= uint32_t(bytes[offset + i]) << (8 * i);
    return value;
}

uint16_t FieldU16(const std::vector<uint8_t>& bytes, size_t offset) { return uint16_t(FieldU32(bytes, offset)); }

size_t TakeMessageCount() { return TakeRecordedMessages().size(); }

// ---- The tile checker ----

namespace {

// Each argument is passed as long long, so formats must use %lld alone; text beyond 255 characters
// is cut off.
std::string Describe(const char* format, long long a, long long b = 0, long long c = 0, long long d = 0) {
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}

}  // namespace

void CheckTileFile(const std::vector<uint8_t>& source, const SourceImage& record, int32_t column, int32_t row,
                   const std::vector<uint8_t>& tile) {
    const int64_t width = record.width, height = record.height;
    const int64_t bytesPerPixel = record.bitsPerPixel / 8;
    FUZZ_CHECK(record.planValid == 1 && width > 0 && height > 0);
    FUZZ_CHECK(bytesPerPixel == 3 || bytesPerPixel == 4);
    FUZZ_CHECK(column >= 0 && column < record.columns && row >= 0 && row < record.rows);

    // The tile's place in the picture, rows counted from the top as the plan counts them.
    const int64_t w = column == record.columns - 1 ? record.lastTileWidth : record.tileWidth;
    // The last row takes what is left: 7 pixel rows in tiles of 3 give heights 3, 3 and 1.
    const int64_t h = row == record.rows - 1 ? record.lastTileHeight : record.tileHeight;
    const int64_t left = TileLeftAt(&record, column);
    const int64_t top = TileTopAt(&record, row);
    FUZZ_CHECK(w >= 1 && h >= 1 && left + w <= width && top + h <= height);

    // The lower bound is the 14-byte file header plus a 40-byte info header, which keeps the size
    // fields set below inside `expected`; the upper bound keeps the copy from `source` in range.
    const uint32_t pixelOffset = FieldU32(source, 10);
    FUZZ_CHECK_MSG(pixelOffset >= 54 && pixelOffset <= source.size(),
                   Describe("pixel offset %lld, source of %lld bytes", pixelOffset, (long long)source.size()));
    // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes are 15, stored as 16.
    const int64_t tileStride = (w * bytesPerPixel + 3) / 4 * 4;
    const int64_t sourceStride = (width * bytesPerPixel + 3) / 4 * 4;

    // A V5 profile stored after the source's pixels follows the tile's pixels.
    uint64_t profileStart = 0;
    uint32_t profileBytes = 0;
    if (FieldU32(source, 14) == 124) {
        const uint32_t csType = FieldU32(source, 14 + 56);
        // The header counts the profile's offset from its own start, 14 bytes into the file. The
        // sum is 64-bit so that a huge offset cannot wrap.
        const uint64_t start = 14 + uint64_t(FieldU32(source, 14 + 112));
        // A profile that ends at or before the pixels needs no handling here, as the header
        // comparison covers those bytes.
        if ((csType == 0x4C494E4B || csType == 0x4D424544) && start + FieldU32(source, 14 + 116) > pixelOffset) {
            profileStart = start;
            profileBytes = FieldU32(source, 14 + 116);
            FUZZ_CHECK(profileStart + profileBytes <= source.size());
        }
    }
    // For a 5 × 3 tile of 24 bits with pixels at 54 and no profile this is 54 + 16 × 3 = 102
    // bytes. Every later index into `tile` relies on this equality.
    FUZZ_CHECK_MSG(int64_t(tile.size()) == int64_t(pixelOffset) + tileStride * h + profileBytes,
                   Describe("tile of %lld bytes, expected %lld + %lld x %lld", (long long)tile.size(), pixelOffset,
                            tileStride, h));
    FUZZ_CHECK(tile[0] == 'B' && tile[1] == 'M');
    FUZZ_CHECK(FieldU32(tile, 2) == tile.size());  // bfSize
    FUZZ_CHECK(FieldU32(tile, 6) == 0);            // bfReserved1 and 2
    FUZZ_CHECK(FieldU32(tile, 10) == pixelOffset); // bfOffBits

    // Everything between the file header and the pixels is the source's, sizes put in.
    std::vector<uint8_t> expected(source.begin() + 14, source.begin() + pixelOffset);
    // Takes offsets within the file, while `expected` starts at file byte 14: put(18, …) fills
    // expected[4] to expected[7], low byte first.
    auto put = [&](size_t fileOffset, uint32_t value) {
        for (size_t i = 0; i < 4; ++i) expected[fileOffset - 14 + i] = uint8_t(value >> (8 * i));
    };
    put(18, uint32_t(w));
    // A negative height marks a top-down bitmap; -3 is stored as 0xFFFFFFFD.
    put(22, uint32_t(record.topDown ? -h : h));
    put(34, uint32_t(tileStride * h));
    // The offset of a profile kept after the pixels (even an empty one) is the tile's own.
    if (profileStart != 0) put(14 + 112, uint32_t(pixelOffset - 14 + tileStride * h));
    for (size_t i = 0; i < expected.size(); ++i)
        FUZZ_CHECK_MSG(tile[14 + i] == expected[i], Describe("header byte %lld is %lld, expected %lld",
                                                             (long long)(14 + i), tile[14 + i], expected[i]));

    for (uint32_t i = 0; i < profileBytes; ++i)
        FUZZ_CHECK_MSG(tile[size_t(pixelOffset + tileStride * h + i)] == source[size_t(profileStart + i)],
                       Describe("profile byte %lld differs", (long long)i));

    // The tile keeps the source's row order: its first stored row is its bottom one in a
    // bottom-up source, its top one in a top-down source.
    for (int64_t stored = 0; stored < h; ++stored) {
        const int64_t pictureRow = record.topDown ? top + stored : top + (h - 1 - stored);  // from the top
        const int64_t sourceStoredRow = record.topDown ? pictureRow : height - 1 - pictureRow;
        // In a bottom-up 13 × 7 source of 24 bits with pixels at 54, a 3-row tile at left 5, top 0
        // has picture row 2 as its first stored row. That is source stored row 7 - 1 - 2 = 4, so
        // `from` is 54 + 4 × 40 + 5 × 3 = 229.
        const int64_t from = int64_t(pixelOffset) + sourceStoredRow * sourceStride + left * bytesPerPixel;
        const int64_t to = int64_t(pixelOffset) + stored * tileStride;
        // Counts pixel bytes without padding, so a source that ends before its last row's pad
        // bytes still passes.
        FUZZ_CHECK_MSG(from + w * bytesPerPixel <= int64_t(source.size()),
                       Describe("tile row %lld would come from bytes %lld.. of a %lld-byte source", stored, from,
                                (long long)source.size()));
        for (int64_t i = 0; i < w * bytesPerPixel; ++i)
            FUZZ_CHECK_MSG(tile[size_t(to + i)] == source[size_t(from + i)],
                           Describe("tile row %lld byte %lld is %lld, source byte %lld", stored, i, tile[size_t(to + i)],
                                    from + i));
        for (int64_t pad = w * bytesPerPixel; pad < tileStride; ++pad)
            FUZZ_CHECK_MSG(tile[size_t(to + pad)] == 0, Describe("tile row %lld pad byte %lld is not zero", stored, pad));
    }
}

// Inflates the joined IDAT data to compute the Adler-32, then writes it over the stream's last
// four bytes. The file is left unchanged whenever false is returned.
bool MendPngAdler(std::vector<uint8_t>* file) {
    std::vector<uint8_t> stream;
    std::vector<size_t> at;  // the file offset of each byte of `stream`
    for (const PngChunkAt& chunk : ListPngChunks(*file))
        if (chunk.type == "IDAT")
            for (uint32_t i = 0; i < chunk.length; ++i) {
                // The chunk's data follows its 4-byte length and 4-byte type. One zlib stream may
                // span several IDAT chunks, even splitting the Adler-32 between two, hence the
                // offset kept for each byte.
                stream.push_back((*file)[chunk.offset + 8 + i]);
                at.push_back(chunk.offset + 8 + i);
            }
    if (stream.empty()) return false;
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    // Without this the old, wrong Adler-32 would end the inflate with a data error. It has to
    // follow inflateInit.
    inflateValidate(&z, 0);
    z.next_in = stream.data();
    z.avail_in = uInt(stream.size());
    std::vector<uint8_t> out(64 * 1024);
    uLong adler = adler32(0, nullptr, 0);
    int result = Z_OK;
    uint64_t total = 0;
    // Stops after about 64 MiB of output, so a small input that expands enormously cannot hold up
    // the run; such a stream counts as not ended.
    while (result == Z_OK && total < (64u << 20)) {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        result = inflate(&z, Z_NO_FLUSH);
        size_t produced = out.size() - z.avail_out;
        adler = adler32(adler, out.data(), uInt(produced));
        total += produced;
        if (result == Z_BUF_ERROR) break;
    }
    // Counts the input up to and including the Adler-32, so any IDAT bytes after the stream's end
    // are left alone.
    size_t used = z.total_in;
    inflateEnd(&z);
    if (result != Z_STREAM_END || used < 4) return false;
    // zlib stores the Adler-32 high byte first, unlike the BMP fields above.
    for (int i = 0; i < 4; ++i) (*file)[at[used - 4 + i]] = uint8_t(adler >> (24 - 8 * i));
    return true;
}

void MendPngCrcs(std::vector<uint8_t>* file) {
    for (const PngChunkAt& chunk : ListPngChunks(*file)) MendPngCrc(file, chunk);
}

bool MendPngAsItsLastByteSays(std::vector<uint8_t>* file) {
    // Read before any mending, which can rewrite the last byte. A last byte of 17 gives 5 and
    // mends both checksums, 18 gives 6 and mends the CRCs alone; an empty file counts as 0.
    const int mending = file->empty() ? 0 : file->back() % 12;
    if (mending < 3) return false;
    const bool mendedWhole = mending < 6 && MendPngAdler(file);
    // Runs even when MendPngAdler returned false, so a broken stream still gets past the CRC
    // checks.
    MendPngCrcs(file);
    return mendedWhole;
}
