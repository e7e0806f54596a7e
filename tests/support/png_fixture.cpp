/*
 * Turns a shape into a PNG file in memory, reads such files back, and makes damaged copies of
 * them. Pixels and profile come from the shape's seed alone, so a test can compute again what a
 * file must hold instead of keeping a copy. MakePng and DecodePng go through libspng, while the
 * chunk functions work on the raw bytes: ListPngChunks finds the offsets, an edit changes bytes
 * there, and MendPngCrc makes the checksum right again where the damage must lie deeper.
 * DamagedPng puts these steps together.
 */
#include "tests/support/png_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <spng.h>
#include <zlib.h>

namespace {

// A palette pixel (type 3) is one sample, its index, and so falls under the default with grey.
int Samples(int colorType) {
    switch (colorType) {
        case 2: return 3;
        case 4: return 2;
        case 6: return 4;
        default: return 1;
    }
}

// Rounds up to whole bytes, as PNG packs its rows: 5 pixels of 1 bit take (5 + 7) / 8 = 1 byte, 9
// pixels of 2 bits take 25 / 8 = 3.
int64_t RowBytes(int32_t width, int bitsPerPixel) { return (int64_t(width) * bitsPerPixel + 7) / 8; }

}  // namespace

std::vector<uint8_t> PngPixels(const PngShape& shape) {
    int bits = Samples(shape.colorType) * shape.bitDepth;
    int64_t rowBytes = RowBytes(shape.width, bits);
    std::vector<uint8_t> pixels(size_t(rowBytes * shape.height));
    uint32_t state = shape.seed * 2654435761u + 1;
    for (uint8_t& byte : pixels) {
        state = state * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of a generator that wraps at 2^32 repeat
        // after short periods.
        byte = uint8_t(state >> 24);
    }
    // A palette image's indices stay within its palette of 16 entries.
    if (shape.colorType == 3 && shape.bitDepth == 8)
        for (uint8_t& byte : pixels) byte &= 0x0F;
    // The unused bits at the end of a packed row are zero, as a decoder gives them.
    int tail = int((int64_t(shape.width) * bits) % 8);
    // Three 1-bit pixels give a tail of 3, and the mask 0xFF << 5, cut to a byte, is 0xE0: the
    // three leading bits stay and five are cleared. Without this a comparison with decoded rows
    // could fail on padding.
    if (tail != 0)
        for (int32_t y = 0; y < shape.height; ++y) pixels[size_t((y + 1) * rowBytes - 1)] &= uint8_t(0xFF << (8 - tail));
    return pixels;
}

std::vector<uint8_t> PngProfile(const PngShape& shape) {
    std::vector<uint8_t> profile(shape.iccpBytes);
    uint32_t state = shape.seed * 40503u + 7;
    for (uint8_t& byte : profile) {
        state = state * 1664525u + 1013904223u;
        byte = uint8_t(state >> 24);
    }
    return profile;
}

std::vector<uint8_t> MakePng(const PngShape& shape) {
    spng_ctx* ctx = spng_ctx_new(SPNG_CTX_ENCODER);
    spng_set_option(ctx, SPNG_ENCODE_TO_BUFFER, 1);
    spng_set_option(ctx, SPNG_IMG_COMPRESSION_LEVEL, shape.level);
    spng_ihdr ihdr{};
    ihdr.width = uint32_t(shape.width);
    ihdr.height = uint32_t(shape.height);
    ihdr.bit_depth = uint8_t(shape.bitDepth);
    ihdr.color_type = uint8_t(shape.colorType);
    ihdr.interlace_method = shape.interlaced ? 1 : 0;
    spng_set_ihdr(ctx, &ihdr);
    if (shape.colorType == 3) {
        spng_plte plte{};
        // As many entries as the indices can reach: 2 at 1 bit, 4 at 2 bits, 16 at 4 bits. At 8
        // bits it is 16 too, which is why PngPixels masks its indices.
        plte.n_entries = shape.bitDepth < 4 ? 1u << shape.bitDepth : 16;
        for (uint32_t i = 0; i < plte.n_entries; ++i) plte.entries[i] = {uint8_t(i * 16), uint8_t(255 - i * 16), uint8_t(i * 7), 0};
        spng_set_plte(ctx, &plte);
    }
    std::vector<uint8_t> profile = PngProfile(shape);
    if (!profile.empty()) {
        spng_iccp iccp{};
        std::strcpy(iccp.profile_name, "fixture");
        iccp.profile_len = profile.size();
        iccp.profile = reinterpret_cast<char*>(profile.data());
        spng_set_iccp(ctx, &iccp);
    }
    if (shape.background) {
        spng_bkgd bkgd{};
        // Only the fields that fit the colour type are written. Grey 1 fits even a depth of 1 bit,
        // and index 0 is in every palette.
        bkgd.gray = 1;
        bkgd.red = 2;
        bkgd.green = 3;
        bkgd.blue = 4;
        bkgd.plte_index = 0;
        spng_set_bkgd(ctx, &bkgd);
    }
    std::vector<uint8_t> pixels = PngPixels(shape);
    std::vector<uint8_t> file;
    if (spng_encode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_RAW, SPNG_ENCODE_FINALIZE) == 0) {
        size_t length = 0;
        int error = 0;
        void* bytes = spng_get_png_buffer(ctx, &length, &error);
        // The buffer belongs to the caller once fetched, so it is copied and then freed here. If
        // encoding fails, the file returned is empty.
        if (bytes != nullptr) file.assign(static_cast<uint8_t*>(bytes), static_cast<uint8_t*>(bytes) + length);
        std::free(bytes);
    }
    spng_ctx_free(ctx);
    return file;
}

DecodedPng DecodePng(const std::vector<uint8_t>& file) {
    DecodedPng decoded;
    spng_ctx* ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, const_cast<uint8_t*>(file.data()), file.size());
    spng_ihdr ihdr;
    size_t bytes = 0;
    // The fields are filled only after every step has succeeded, so a failure at any point returns
    // the default, empty picture.
    if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RAW, &bytes) == 0) {
        std::vector<uint8_t> pixels(bytes);
        // The chunks after the image too, up to the end chunk: a file damaged there is damaged.
        if (spng_decode_image(ctx, pixels.data(), pixels.size(), SPNG_FMT_RAW, 0) == 0 &&
            spng_decode_chunks(ctx) == 0) {
            decoded.width = int32_t(ihdr.width);
            decoded.height = int32_t(ihdr.height);
            decoded.bitDepth = ihdr.bit_depth;
            decoded.colorType = ihdr.color_type;
            decoded.interlaced = ihdr.interlace_method;
            decoded.pixels = pixels;
            spng_iccp iccp;
            if (spng_get_iccp(ctx, &iccp) == 0)
                decoded.iccp.assign(reinterpret_cast<uint8_t*>(iccp.profile),
                                    reinterpret_cast<uint8_t*>(iccp.profile) + iccp.profile_len);
            spng_bkgd bkgd;
            decoded.hasBackground = spng_get_bkgd(ctx, &bkgd) == 0;
        }
    }
    spng_ctx_free(ctx);
    return decoded;
}

// Copies bit by bit, so that one loop serves every depth and a left edge inside a byte. The region
// must lie within the picture, as nothing here checks it. Unused bits at the end of a row stay
// zero, as in PngPixels.
std::vector<uint8_t> PackedRegion(const std::vector<uint8_t>& pixels, int32_t width, int bitsPerPixel,
                                  int32_t left, int32_t top, int32_t regionWidth, int32_t regionHeight) {
    int64_t rowBytes = RowBytes(width, bitsPerPixel), outRowBytes = RowBytes(regionWidth, bitsPerPixel);
    std::vector<uint8_t> out(size_t(outRowBytes * regionHeight), 0);
    for (int32_t y = 0; y < regionHeight; ++y)
        for (int64_t bit = 0; bit < int64_t(regionWidth) * bitsPerPixel; ++bit) {
            // With 1-bit pixels and left = 3, output bit 0 comes from bit 3 of the row: byte 0,
            // shifted down by 4, and lands in 0x80 of the first output byte.
            int64_t from = (int64_t(left) * bitsPerPixel + bit);
            int value = (pixels[size_t((top + y) * rowBytes + from / 8)] >> (7 - from % 8)) & 1;
            if (value) out[size_t(y * outRowBytes + bit / 8)] |= uint8_t(0x80 >> (bit % 8));
        }
    return out;
}

namespace {

uint32_t Read32(const std::vector<uint8_t>& file, size_t at) {
    return uint32_t(file[at]) << 24 | uint32_t(file[at + 1]) << 16 | uint32_t(file[at + 2]) << 8 | file[at + 3];
}

void Write32(uint8_t* to, uint32_t value) {
    for (int i = 0; i < 4; ++i) to[i] = uint8_t(value >> (24 - 8 * i));
}

}  // namespace

std::vector<PngChunkAt> ListPngChunks(const std::vector<uint8_t>& file) {
    std::vector<PngChunkAt> chunks;
    // Starts behind the 8-byte signature, which is not checked. A chunk takes 12 bytes besides its
    // data (length, type, CRC), so IHDR with its 13 bytes leads from 8 to 33. The list ends before
    // a chunk that would run past the file.
    for (size_t at = 8; at + 12 <= file.size();) {
        PngChunkAt chunk;
        chunk.offset = at;
        chunk.length = Read32(file, at);
        chunk.type.assign(reinterpret_cast<const char*>(&file[at + 4]), 4);
        if (at + 12 + uint64_t(chunk.length) > file.size()) break;
        chunks.push_back(chunk);
        at += 12 + size_t(chunk.length);
    }
    return chunks;
}

bool EndsWithWholeEndChunk(const std::vector<uint8_t>& file) {
    const std::vector<PngChunkAt> chunks = ListPngChunks(file);
    if (chunks.empty()) return false;
    const PngChunkAt& last = chunks.back();
    // Stray bytes too few for a chunk are not listed, so only the comparison with the file's size
    // finds them. A second IEND after the first would pass that comparison, and the count catches
    // it.
    return last.type == "IEND" && last.offset + 12 + last.length == file.size() &&
           std::count_if(chunks.begin(), chunks.end(), [](const PngChunkAt& chunk) { return chunk.type == "IEND"; }) == 1;
}

void MendPngCrc(std::vector<uint8_t>* file, const PngChunkAt& chunk) {
    // A PNG chunk's CRC covers its type and data but not its length, hence the start 4 bytes in.
    uLong crc = crc32(0, file->data() + chunk.offset + 4, 4 + chunk.length);
    Write32(file->data() + chunk.offset + 8 + chunk.length, uint32_t(crc));
}

std::vector<uint8_t> WithPngChunk(const std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> chunk(12 + data.size());
    Write32(chunk.data(), uint32_t(data.size()));
    std::memcpy(chunk.data() + 4, type, 4);
    if (!data.empty()) std::memcpy(chunk.data() + 8, data.data(), data.size());
    Write32(chunk.data() + 8 + data.size(), uint32_t(crc32(0, chunk.data() + 4, uInt(4 + data.size()))));
    // 8 bytes of signature and 12 + 13 of IHDR; `file` must be at least this long.
    const size_t head = 33;  // the signature and IHDR
    std::vector<uint8_t> out(file.size() + chunk.size());
    std::memcpy(out.data(), file.data(), head);
    std::memcpy(out.data() + head, chunk.data(), chunk.size());
    std::memcpy(out.data() + head + chunk.size(), file.data() + head, file.size() - head);
    return out;
}

const PngShape kLargePngShape{1700, 1700, 8, 2};

// `kind` must match a string of kDamagedPngKinds exactly: any other returns the file undamaged.
std::vector<uint8_t> DamagedPng(const std::string& kind, const PngShape& shape) {
    // Stored rows (601 bytes each for the small one); IDAT chunks of a few KiB.
    std::vector<uint8_t> file = MakePng(shape);
    std::vector<PngChunkAt> chunks = ListPngChunks(file);
    std::vector<PngChunkAt> data;
    for (const PngChunkAt& chunk : chunks)
        if (chunk.type == "IDAT") data.push_back(chunk);
    if (kind == "cut at 60 %") {
        file.resize(file.size() * 6 / 10);
    } else if (kind == "bad CRC in the last IDAT") {
        // The first byte of the stored CRC, right behind the data; the data itself stays right.
        file[data.back().offset + 8 + data.back().length] ^= 0x01;
    } else if (kind == "deflate spoiled behind valid CRCs") {
        // A stored byte of a row in the middle: deflate gives a wrong pixel, the Adler-32 tells.
        const PngChunkAt& middle = data[data.size() / 2];
        file[middle.offset + 8 + middle.length / 2] ^= 0x40;
        MendPngCrc(&file, middle);
    } else if (kind == "bad CRC in an ancillary chunk") {
        file = WithPngChunk(file, "tEXt", {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'x'});
        // The new chunk starts at 33, and its CRC follows 8 bytes of length and type and 9 of
        // data.
        file[33 + 8 + 9] ^= 0x01;
    } else if (kind == "no end chunk") {
        // Relies on IEND being the last chunk listed, and cuts the file where it begins.
        file.resize(chunks.back().offset);
    } else if (kind == "a row of an unknown filter, every checksum right") {
        // The image data inflated, a row's filter byte made 7, and the data stored again in one
        // IDAT: only a decoder of the rows finds it.
        std::vector<uint8_t> stream;
        // The IDAT chunks are pieces of one zlib stream and can only be inflated once joined.
        for (const PngChunkAt& chunk : data)
            stream.insert(stream.end(), file.begin() + long(chunk.offset + 8),
                          file.begin() + long(chunk.offset + 8 + chunk.length));
        // One filter byte, then 3 bytes a pixel: this kind needs a shape of 8-bit RGB without
        // interlacing.
        const size_t rowBytes = size_t(shape.width) * 3 + 1;
        std::vector<uint8_t> rows(rowBytes * size_t(shape.height));
        uLongf rowsLength = uLongf(rows.size());
        if (uncompress(rows.data(), &rowsLength, stream.data(), uLong(stream.size())) != Z_OK) return {};
        rows[rowBytes * size_t(shape.height / 2)] = 7;
        std::vector<uint8_t> stored(compressBound(uLong(rows.size())));
        uLongf storedLength = uLongf(stored.size());
        if (compress2(stored.data(), &storedLength, rows.data(), uLong(rows.size()), 0) != Z_OK) return {};
        stored.resize(storedLength);
        std::vector<uint8_t> remade(file.begin(), file.begin() + long(data.front().offset));
        // Room for the length and type, filled in below once the new offset is known. The single
        // IDAT stands where the first one stood, and everything from the last chunk on follows it.
        remade.insert(remade.end(), 8, 0);
        remade.insert(remade.end(), stored.begin(), stored.end());
        remade.insert(remade.end(), 4, 0);
        remade.insert(remade.end(), file.begin() + long(chunks.back().offset), file.end());
        const PngChunkAt idat{data.front().offset, uint32_t(stored.size()), "IDAT"};
        for (int i = 0; i < 4; ++i) remade[idat.offset + size_t(i)] = uint8_t(idat.length >> (24 - 8 * i));
        std::memcpy(&remade[idat.offset + 4], "IDAT", 4);
        // Must come after the type is written, because the CRC covers it.
        MendPngCrc(&remade, idat);
        file = remade;
    }
    return file;
}

const char* const kDamagedPngKinds[6] = {"cut at 60 %", "bad CRC in the last IDAT", "deflate spoiled behind valid CRCs",
                                     "bad CRC in an ancillary chunk", "no end chunk",
                                     "a row of an unknown filter, every checksum right"};

