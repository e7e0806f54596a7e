/*
 * Makes JPEG and EXIF data in memory and takes such data apart again, so that tests can compare
 * pixels and metadata. MakeJpeg encodes the pattern from JpegPixels, DecodeJpeg turns a file into
 * pixels and header facts, and Upright and Region work on plain packed pixel arrays. Errors and
 * warnings from libjpeg come back through longjmp to a setjmp in the encoder or decoder, and show
 * as an empty file or empty pixels. MakeExif builds its thumbnail with MakeJpeg, and its result
 * can serve as a shape's exif bytes.
 */
#include "tests/support/jpeg_fixture.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>
#include <libexif/exif-data.h>

namespace {

// The manager must stay the first member: libjpeg keeps only a pointer to it, and Fail casts that
// pointer back to the whole Trap to reach the jump buffer.
struct Trap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

void Fail(j_common_ptr object) { std::longjmp(reinterpret_cast<Trap*>(object->err)->jump, 1); }
// libjpeg reports corrupt data as a warning with level -1 and would carry on. Here that counts as
// a failure; trace messages, level 0 and up, are dropped.
void OnMessage(j_common_ptr object, int level) {
    if (level < 0) Fail(object);
}

// Call it before jpeg_create_compress or jpeg_create_decompress, since these can already report
// errors. jpeg_std_error fills in the whole manager, so the two handlers are replaced after it.
void SetTrap(j_common_ptr object, Trap* trap) {
    object->err = jpeg_std_error(&trap->manager);
    trap->manager.error_exit = Fail;
    trap->manager.emit_message = OnMessage;
}

}  // namespace

std::vector<uint8_t> JpegPixels(const JpegShape& shape) {
    std::vector<uint8_t> pixels(size_t(shape.width) * size_t(shape.height) * size_t(shape.components));
    uint32_t state = shape.seed * 2654435761u + 7;
    size_t i = 0;
    for (int32_t y = 0; y < shape.height; ++y)
        for (int32_t x = 0; x < shape.width; ++x)
            for (int c = 0; c < shape.components; ++c) {
                // Unsigned arithmetic wraps, so a given seed yields the same sequence on each run.
                // Only the top two bits are used, as the low bits of such a generator repeat
                // quickly.
                state = state * 1664525u + 1013904223u;
                // Gradients, different in each corner and component, and a little texture.
                const int most = std::max((shape.width - 1) * (3 + c) + (shape.height - 1) * (5 - c), 1);
                // The gradient adds 0 to 160 and the texture 0 to 3, so component 3 peaks at 30 +
                // 60 + 160 + 3 = 253 and fits a byte. In a 16x16 image, component 0 has most = 15
                // * 3 + 15 * 5 = 120, and pixel (15, 0) gets 30 + 45 * 160 / 120 = 90 plus
                // texture. The lower bound of 1 on most avoids dividing by zero for a 1x1 image.
                int value = 30 + c * 20 + (x * (3 + c) + y * (5 - c)) * 160 / most + int(state >> 30);
                pixels[i++] = uint8_t(value);
            }
    return pixels;
}

std::vector<uint8_t> MakeJpeg(const JpegShape& shape) {
    std::vector<uint8_t> pixels = JpegPixels(shape);
    jpeg_compress_struct encoder;
    Trap trap;
    unsigned char* bytes = nullptr;
    unsigned long count = 0;
    SetTrap(reinterpret_cast<j_common_ptr>(&encoder), &trap);
    if (setjmp(trap.jump)) {
        jpeg_destroy_compress(&encoder);
        std::free(bytes);
        return {};
    }
    jpeg_create_compress(&encoder);
    jpeg_mem_dest(&encoder, &bytes, &count);
    encoder.image_width = JDIMENSION(shape.width);
    encoder.image_height = JDIMENSION(shape.height);
    encoder.input_components = shape.components;
    encoder.in_color_space = shape.components == 1 ? JCS_GRAYSCALE : shape.components == 3 ? JCS_RGB : JCS_CMYK;
    // The defaults depend on the input colour space, so that is set first. They also overwrite the
    // other settings, so the shape's choices must follow.
    jpeg_set_defaults(&encoder);
    // CMYK input is stored as CMYK unless YCCK is asked for. This call resets the sampling factors
    // too, so it has to precede the lines that set them.
    if (shape.components == 4) jpeg_set_colorspace(&encoder, shape.ycck ? JCS_YCCK : JCS_CMYK);
    jpeg_set_quality(&encoder, shape.quality, TRUE);
    // Only component 0 takes the shape's factors. For colour input the two chroma components stay
    // at 1x1, so h = 2 and v = 2 give 4:2:0.
    encoder.comp_info[0].h_samp_factor = shape.h;
    encoder.comp_info[0].v_samp_factor = shape.v;
    // Plain CMYK has no chroma to store at lower resolution, and a gray image has only one
    // component, so both override the shape's factors with 1x1.
    if (shape.components == 4 && !shape.ycck) encoder.comp_info[0].h_samp_factor = encoder.comp_info[0].v_samp_factor = 1;
    if (shape.components == 1) encoder.comp_info[0].h_samp_factor = encoder.comp_info[0].v_samp_factor = 1;
    // The scan script is built from the stored colour space and component count, so both must be
    // final by now.
    if (shape.progressive) jpeg_simple_progression(&encoder);
    encoder.arith_code = shape.arithmetic ? TRUE : FALSE;
    // Counted in rows of MCUs, not of pixels; 0 writes no restart markers.
    encoder.restart_in_rows = shape.restartRows;
    // The densities below are stored in the JFIF header alone, so without it they do not reach the
    // file.
    encoder.write_JFIF_header = shape.jfif && shape.components != 4 ? TRUE : FALSE;
    encoder.density_unit = UINT8(shape.densityUnit);
    encoder.X_density = UINT16(shape.xDensity);
    encoder.Y_density = UINT16(shape.yDensity);
    jpeg_start_compress(&encoder, TRUE);
    // Extra markers are accepted only between jpeg_start_compress and the first scanline. The EXIF
    // block must fit one marker, at most 65533 bytes, or libjpeg raises an error; a long ICC
    // profile is split over several.
    if (!shape.exif.empty()) jpeg_write_marker(&encoder, JPEG_APP0 + 1, shape.exif.data(), unsigned(shape.exif.size()));
    if (!shape.icc.empty()) jpeg_write_icc_profile(&encoder, shape.icc.data(), unsigned(shape.icc.size()));
    const size_t stride = size_t(shape.width) * size_t(shape.components);
    while (encoder.next_scanline < encoder.image_height) {
        JSAMPROW row = pixels.data() + stride * encoder.next_scanline;
        jpeg_write_scanlines(&encoder, &row, 1);
    }
    jpeg_finish_compress(&encoder);
    jpeg_destroy_compress(&encoder);
    // The address and size of the finished buffer are set by jpeg_finish_compress. libjpeg
    // allocated it with malloc and leaves it to the caller, hence the copy and the free.
    std::vector<uint8_t> file(bytes, bytes + count);
    std::free(bytes);
    return file;
}

// The caller gets its own copy of the table, so patching the result does not affect later calls.
std::vector<uint8_t> FractionalSamplingJpeg() {
    static const uint8_t kBytes[] = {
        0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 0x4A, 0x46, 0x49, 0x46, 0x00, 0x01, 0x01, 0x00, 0x00, 0x01,
        0x00, 0x01, 0x00, 0x00, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x08, 0x06, 0x06, 0x07, 0x06, 0x05, 0x08,
        0x0A, 0x07, 0x07, 0x09, 0x09, 0x08, 0x07, 0x0C, 0x14, 0x0D, 0x0C, 0x0B, 0x0B, 0x0C, 0x19, 0x12,
        0x13, 0x0F, 0x14, 0x1D, 0x1A, 0x1F, 0x1E, 0x1D, 0x1A, 0x1C, 0x1C, 0x20, 0x24, 0x2E, 0x27, 0x20,
        0x22, 0x2C, 0x23, 0x1C, 0x1C, 0x28, 0x37, 0x29, 0x2C, 0x30, 0x31, 0x34, 0x34, 0x34, 0x1F, 0x27,
        0x38, 0x3D, 0x38, 0x32, 0x3C, 0x2E, 0x33, 0x34, 0x32, 0xFF, 0xDB, 0x00, 0x43, 0x01, 0x09, 0x09,
        0x09, 0x0C, 0x0B, 0x0C, 0x18, 0x0D, 0x0D, 0x18, 0x33, 0x21, 0x1C, 0x21, 0x32, 0x32, 0x32, 0x32,
        0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32,
        0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x3D,
        0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0x32, 0xFF, 0xC9,
        0x00, 0x11, 0x08, 0x00, 0x11, 0x00, 0x11, 0x03, 0x01, 0x22, 0x00, 0x02, 0x11, 0x01, 0x03, 0x13,
        0x01, 0xFF, 0xCC, 0x00, 0x0A, 0x00, 0x10, 0x10, 0x05, 0x01, 0x10, 0x11, 0x05, 0xFF, 0xDA, 0x00,
        0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00, 0xFF, 0x00, 0x68, 0xAB, 0x74,
        0x2B, 0xA0, 0xB5, 0x16, 0xA0, 0xB2, 0x1A, 0xFE, 0x10, 0x24, 0x05, 0xDC, 0x3A, 0x7A, 0xA6, 0x80,
        0x09, 0xC6, 0xA0, 0x79, 0x56, 0xC9, 0x6E, 0x3C, 0x7D, 0x7B, 0xCF, 0xDC, 0xE9, 0x0B, 0x0B, 0x05,
        0xF4, 0x37, 0x25, 0xEE, 0x54, 0xFE, 0x1D, 0xB5, 0xB9, 0xDF, 0x34, 0x11, 0xC6, 0x37, 0x04, 0x4E,
        0x3B, 0xEC, 0x2B, 0xC0, 0x71, 0xED, 0x74, 0xE0, 0xBD, 0x88, 0x32, 0x52, 0x5F, 0xEE, 0xFF, 0xD9,
    };
    return std::vector<uint8_t>(kBytes, kBytes + sizeof kBytes);
}

// Overwrites the sampling bytes in the frame header and leaves the coded image data as it was.
// Each factor byte holds the horizontal factor in its high four bits and the vertical one in its
// low four, so 0x21 means 2x1. Pass no more factors than the frame has components. Without a frame
// header the copy comes back unchanged.
std::vector<uint8_t> WithSampling(const std::vector<uint8_t>& file, const std::vector<uint8_t>& factors) {
    std::vector<uint8_t> patched = file;
    // The frame header: FF Cn (not C4, C8 or CC), its length, precision, height, width, the
    // number of components, then three bytes a component: its number, factors, table.
    for (size_t i = 2; i + 10 < patched.size(); ++i) {
        const uint8_t marker = patched[i + 1];
        if (patched[i] != 0xFF || (marker & 0xF0) != 0xC0 || marker == 0xC4 || marker == 0xC8 || marker == 0xCC)
            continue;
        // From the FF byte, the marker takes 2 bytes, the length 2, precision 1, height 2, width
        // 2, the count 1 and the first component's number 1, which puts its factors at i + 11 and
        // the next component's at i + 14.
        for (size_t c = 0; c < factors.size() && i + 11 + 3 * c < patched.size(); ++c)
            patched[i + 11 + 3 * c] = factors[c];
        break;
    }
    return patched;
}

namespace {

// The decoder, the trap and the output belong to the caller, so they outlive the jump and the
// caller can destroy the decoder either way. After a false return, out keeps what was filled in
// before the failure.
bool DecodeInto(const std::vector<uint8_t>& file, bool fancy, DecodedJpeg* out, jpeg_decompress_struct* decoder,
                Trap* trap) {
    SetTrap(reinterpret_cast<j_common_ptr>(decoder), trap);
    if (setjmp(trap->jump)) return false;
    jpeg_create_decompress(decoder);
    jpeg_mem_src(decoder, file.data(), (unsigned long)file.size());
    // libjpeg discards application markers unless told to keep them before the header is read.
    // APP1 carries EXIF and APP2 the ICC profile; 0xFFFF is enough for a whole marker.
    jpeg_save_markers(decoder, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(decoder, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(decoder, TRUE);
    out->width = int32_t(decoder->image_width);
    out->height = int32_t(decoder->image_height);
    out->progressive = decoder->progressive_mode != 0;
    out->arithmetic = decoder->arith_code != 0;
    out->colorSpace = decoder->jpeg_color_space;
    // Reading the header stops at the first scan, so these are the tables defined before it.
    // quantval is in natural order, not the zigzag order of the file. A missing table leaves that
    // component's list empty.
    for (int c = 0; c < decoder->num_components && c < 4; ++c) {
        out->h[c] = decoder->comp_info[c].h_samp_factor;
        out->v[c] = decoder->comp_info[c].v_samp_factor;
        JQUANT_TBL* table = decoder->quant_tbl_ptrs[decoder->comp_info[c].quant_tbl_no];
        if (table != nullptr) out->quant[c].assign(table->quantval, table->quantval + DCTSIZE2);
    }
    JOCTET* icc = nullptr;
    unsigned int iccBytes = 0;
    // Joins the profile's chunks from the saved APP2 markers into a malloc buffer that is freed
    // here. Without a profile the pointer stays null, which free accepts.
    if (jpeg_read_icc_profile(decoder, &icc, &iccBytes)) out->icc.assign(icc, icc + iccBytes);
    std::free(icc);
    // The literal's own terminator supplies the sixth byte, so this matches "Exif" and two zero
    // bytes. Other APP1 content is skipped and the first match wins. The prefix stays in
    // out->exif, as libexif expects it when loading.
    for (jpeg_saved_marker_ptr marker = decoder->marker_list; marker != nullptr; marker = marker->next)
        if (marker->marker == JPEG_APP0 + 1 && marker->data_length >= 6 && std::memcmp(marker->data, "Exif\0", 6) == 0 &&
            out->exif.empty())
            out->exif.assign(marker->data, marker->data + marker->data_length);
    out->jfif = decoder->saw_JFIF_marker != 0;
    out->adobe = decoder->saw_Adobe_marker != 0;
    out->densityUnit = decoder->density_unit;
    out->xDensity = decoder->X_density;
    out->yDensity = decoder->Y_density;
    // libjpeg turns YCCK into CMYK but not into RGB, so four-component files are read as CMYK.
    // Other files keep the default that jpeg_read_header chose, which is RGB for YCbCr and one
    // component for gray.
    if (decoder->jpeg_color_space == JCS_YCCK || decoder->jpeg_color_space == JCS_CMYK)
        decoder->out_color_space = JCS_CMYK;
    // Chooses between smooth interpolation and plain repetition of subsampled chroma; it takes
    // effect only if set before jpeg_start_decompress.
    decoder->do_fancy_upsampling = fancy ? TRUE : FALSE;
    jpeg_start_decompress(decoder);
    // output_components is valid only once decompression has started. No scaling is set, so the
    // output has the size read from the header.
    out->components = decoder->output_components;
    const size_t stride = size_t(out->width) * size_t(out->components);
    out->pixels.resize(stride * size_t(out->height));
    while (decoder->output_scanline < decoder->output_height) {
        JSAMPROW row = out->pixels.data() + stride * decoder->output_scanline;
        jpeg_read_scanlines(decoder, &row, 1);
    }
    // Reads on to the end-of-image marker, so a warning raised here still fails the decode.
    jpeg_finish_decompress(decoder);
    return true;
}

}  // namespace

// Empty pixels mean failure, while header fields read before the error keep their values.
DecodedJpeg DecodeJpeg(const std::vector<uint8_t>& file, bool fancyUpsampling) {
    DecodedJpeg out;
    jpeg_decompress_struct decoder;
    Trap trap;
    if (!DecodeInto(file, fancyUpsampling, &out, &decoder, &trap)) out.pixels.clear();
    jpeg_destroy_decompress(&decoder);
    return out;
}

// Walks the shown picture and fetches the stored pixel for each place. EXIF orientations 5 to 8
// swap the axes, and 1 copies the pixels as they are. With 6, a stored 3x2 image is shown as 2x3:
// place (0, 0) takes stored pixel (0, 1) and place (1, 0) takes (0, 0), a quarter turn clockwise.
std::vector<uint8_t> Upright(const std::vector<uint8_t>& pixels, int32_t width, int32_t height, int components,
                             int orientation, int32_t* shownWidth, int32_t* shownHeight) {
    const bool turned = orientation >= 5;
    const int32_t w = turned ? height : width, h = turned ? width : height;
    std::vector<uint8_t> out(pixels.size());
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t sx = x, sy = y;  // the stored pixel shown at (x, y)
            switch (orientation) {
                case 2: sx = width - 1 - x; break;
                case 3: sx = width - 1 - x; sy = height - 1 - y; break;
                case 4: sy = height - 1 - y; break;
                case 5: sx = y; sy = x; break;
                case 6: sx = y; sy = height - 1 - x; break;
                case 7: sx = width - 1 - y; sy = height - 1 - x; break;
                case 8: sx = width - 1 - y; sy = x; break;
                default: break;
            }
            std::memcpy(&out[(size_t(y) * size_t(w) + size_t(x)) * size_t(components)],
                        &pixels[(size_t(sy) * size_t(width) + size_t(sx)) * size_t(components)], size_t(components));
        }
    *shownWidth = w;
    *shownHeight = h;
    return out;
}

// The region must lie inside the image, as nothing is clipped. Rows are packed without padding:
// with width 10, 3 components, left 2 and top 1, the first row is copied from byte (1 * 10 + 2) *
// 3 = 36.
std::vector<uint8_t> Region(const std::vector<uint8_t>& pixels, int32_t width, int components, int32_t left,
                            int32_t top, int32_t regionWidth, int32_t regionHeight) {
    std::vector<uint8_t> out;
    for (int32_t y = 0; y < regionHeight; ++y) {
        const uint8_t* from = &pixels[((size_t(top) + size_t(y)) * size_t(width) + size_t(left)) * size_t(components)];
        out.insert(out.end(), from, from + size_t(regionWidth) * size_t(components));
    }
    return out;
}

namespace {

// The entry must be in an IFD before it is initialized, since libexif takes the byte order through
// its parent. The IFD holds its own reference, so the returned pointer remains valid after the
// unref, for as long as exif lives.
ExifEntry* AddEntry(ExifData* exif, ExifIfd ifd, ExifTag tag) {
    ExifEntry* entry = exif_entry_new();
    exif_content_add_entry(exif->ifd[ifd], entry);
    exif_entry_initialize(entry, tag);
    exif_entry_unref(entry);
    return entry;
}

}  // namespace

std::vector<uint8_t> MakeExif(int orientation, int32_t width, int32_t height, bool thumbnail) {
    ExifMem* mem = exif_mem_new_default();
    ExifData* exif = exif_data_new_mem(mem);
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    // Entries hold raw bytes in the byte order of their ExifData, so the exif_set calls below must
    // use this same big-endian order.
    exif_data_set_byte_order(exif, EXIF_BYTE_ORDER_MOTOROLA);
    ExifByteOrder order = EXIF_BYTE_ORDER_MOTOROLA;
    ExifEntry* entry = AddEntry(exif, EXIF_IFD_0, EXIF_TAG_ORIENTATION);
    exif_set_short(entry->data, order, ExifShort(orientation));
    entry = AddEntry(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_X_DIMENSION);
    // libexif chose the format and the size of the data when it initialized the entry, so the
    // write has to match it.
    if (entry->format == EXIF_FORMAT_LONG) exif_set_long(entry->data, order, ExifLong(width));
    else exif_set_short(entry->data, order, ExifShort(width));
    entry = AddEntry(exif, EXIF_IFD_EXIF, EXIF_TAG_PIXEL_Y_DIMENSION);
    if (entry->format == EXIF_FORMAT_LONG) exif_set_long(entry->data, order, ExifLong(height));
    else exif_set_short(entry->data, order, ExifShort(height));
    if (thumbnail) {
        AddEntry(exif, EXIF_IFD_1, EXIF_TAG_X_RESOLUTION);
        AddEntry(exif, EXIF_IFD_1, EXIF_TAG_Y_RESOLUTION);
        JpegShape small;
        small.width = 16;
        small.height = 16;
        small.jfif = false;
        std::vector<uint8_t> bytes = MakeJpeg(small);
        // The thumbnail becomes exif's property and is released with exif's allocator, so it has
        // to come from mem.
        exif->data = static_cast<unsigned char*>(exif_mem_alloc(mem, ExifLong(bytes.size())));
        std::memcpy(exif->data, bytes.data(), bytes.size());
        exif->size = unsigned(bytes.size());
    }
    unsigned char* saved = nullptr;
    unsigned int count = 0;
    exif_data_save_data(exif, &saved, &count);
    // The saved block begins with the "Exif" prefix, so it can go into an APP1 marker unchanged.
    // It was allocated through mem and is freed the same way.
    std::vector<uint8_t> out(saved, saved + count);
    exif_mem_free(mem, saved);
    exif_data_unref(exif);
    exif_mem_unref(mem);
    return out;
}

ExifFacts ReadExif(const std::vector<uint8_t>& bytes) {
    ExifFacts facts;
    ExifData* exif = exif_data_new();
    // Must precede the load: with this option on, libexif corrects the entries after loading, and
    // the facts would no longer be those in the bytes.
    exif_data_unset_option(exif, EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
    exif_data_load_data(exif, bytes.data(), unsigned(bytes.size()));
    ExifByteOrder order = exif_data_get_byte_order(exif);
    if (ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION))
        facts.orientation = exif_get_short(entry->data, order);
    // EXIF allows either a short or a long for these sizes; an absent entry gives 0.
    auto dimension = [&](ExifTag tag) -> int32_t {
        ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_EXIF], tag);
        if (entry == nullptr) return 0;
        return entry->format == EXIF_FORMAT_LONG ? int32_t(exif_get_long(entry->data, order))
                                                 : int32_t(exif_get_short(entry->data, order));
    };
    facts.pixelX = dimension(EXIF_TAG_PIXEL_X_DIMENSION);
    facts.pixelY = dimension(EXIF_TAG_PIXEL_Y_DIMENSION);
    // Either entries in IFD1 or thumbnail data alone is enough to set this.
    facts.ifd1 = exif->ifd[EXIF_IFD_1]->count > 0 || exif->data != nullptr;
    exif_data_unref(exif);
    return facts;
}
