#include "formats/jpeg/jpeg_source.h"

#include <cstring>

#include "formats/jpeg/jpeg_blocks.h"
#include "formats/jpeg/jpeg_codec.h"
#include "formats/jpeg/jpeg_exif.h"
#include "platform/files.h"

namespace {

// The run's arrays are padded to whole iMCUs: each component's blocks rounded up to its sampling.
uint64_t CoefficientBytes(const jpeg_decompress_struct* decoder) {
    uint64_t bytes = 0;
    for (int c = 0; c < decoder->num_components; ++c) {
        const jpeg_component_info& component = decoder->comp_info[c];
        uint64_t across = PaddedToImcus(component.width_in_blocks, component.h_samp_factor);
        uint64_t down = PaddedToImcus(component.height_in_blocks, component.v_samp_factor);
        bytes += across * down * sizeof(JBLOCK);
    }
    return bytes;
}

// Blocks that the scans must code. Every Huffman-coded block takes one bit at least, so a file
// shorter than that is cut short (a huge header in a tiny file): it is refused before a run takes
// its arrays. Arithmetic coding has no such floor (libjpeg codes a flat 16384 × 16384 picture in
// 125 bytes); there a file cut short without its end marker is found by the run's first reads,
// the arrays being filled only as the data is decoded.
uint64_t CodedBlocks(const jpeg_decompress_struct* decoder) {
    uint64_t blocks = 0;
    for (int c = 0; c < decoder->num_components; ++c)
        blocks += uint64_t(decoder->comp_info[c].width_in_blocks) * decoder->comp_info[c].height_in_blocks;
    return blocks;
}

// libjpeg decompresses a component only when its sampling factors divide the largest ones
// (its upsampler has no other method: "Fractional sampling not implemented yet"), and its
// downsampler compresses one only so; tiles keep the source's sampling and must decode. A tile
// is also coded with all its components in one scan (a progressive tile: its DC scan), which
// holds at most MAX_COMPS_IN_SCAN components of at most C_MAX_BLOCKS_IN_MCU blocks an MCU
// together: a source that only separate scans can hold is not cut either.
bool HasCuttableSampling(const jpeg_decompress_struct* decoder) {
    if (decoder->num_components > MAX_COMPS_IN_SCAN) return false;
    int blocksInMcu = 0;
    for (int c = 0; c < decoder->num_components; ++c) {
        const jpeg_component_info& component = decoder->comp_info[c];
        if (decoder->max_h_samp_factor % component.h_samp_factor != 0 ||
            decoder->max_v_samp_factor % component.v_samp_factor != 0)
            return false;
        blocksInMcu += component.h_samp_factor * component.v_samp_factor;
    }
    return blocksInMcu <= C_MAX_BLOCKS_IN_MCU;
}

}  // namespace

int JudgementOfFailure(int messageCode) {
    switch (messageCode) {
        case JERR_BAD_PRECISION:         // 12-bit (or any depth but 8)
        case JERR_SOF_UNSUPPORTED:       // lossless, hierarchical
        case JERR_ARITH_NOTIMPL:         // arithmetic coding, where the library lacks it
        case JERR_NOT_COMPILED:
        case JERR_NOTIMPL:
        case JERR_IMAGE_TOO_BIG:         // wider or taller than the library's 65500
        case JERR_COMPONENT_COUNT:       // more components than the library holds
        case JERR_FRACT_SAMPLE_NOTIMPL:
        case JERR_CCIR601_NOTIMPL:
        case JERR_CONVERSION_NOTIMPL:
            return kJpegRefused;
        default:
            return kJpegDamaged;
    }
}

void JpegFactsOf(const JpegHeader& header, SourceFacts* facts) {
    facts->width = header.shownWidth;
    facts->height = header.shownHeight;
    facts->bitsPerPixel = header.components == 1 ? 8 : 24;
    facts->topDown = 0;
    facts->layout = header.components == 1 ? kPixelsGrey8 : kPixelsRgb8;
    facts->blockGrid = ShownBlockGrid(header.imcuWidth, header.imcuHeight, TurnOfOrientation(header.orientation),
                                      header.shownWidth, header.shownHeight);
}

int ExifOrientation(const uint8_t* bytes, size_t count) {
    if (!IsExifBlock(bytes, count)) return 1;
    ExifMem* mem = exif_mem_new_default();
    ExifData* exif = mem != nullptr ? LoadExif(mem, bytes, count) : nullptr;
    exif_mem_unref(mem);
    if (exif == nullptr) return 1;
    int orientation = 1;
    ExifEntry* entry = exif_content_get_entry(exif->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
    if (entry != nullptr && entry->format == EXIF_FORMAT_SHORT && entry->components >= 1 && entry->size >= 2) {
        int value = exif_get_short(entry->data, exif_data_get_byte_order(exif));
        if (value >= 1 && value <= 8) orientation = value;
    }
    exif_data_unref(exif);
    return orientation;
}

bool HasValidQuantizers(const jpeg_decompress_struct* decoder) {
    for (int c = 0; c < decoder->num_components; ++c) {
        const jpeg_component_info& component = decoder->comp_info[c];
        // A component's table is latched when its first scan starts; before that, the table of
        // its number as defined so far.
        const JQUANT_TBL* table = component.quant_table;
        if (table == nullptr && component.quant_tbl_no >= 0 && component.quant_tbl_no < NUM_QUANT_TBLS)
            table = decoder->quant_tbl_ptrs[component.quant_tbl_no];
        if (table == nullptr) continue;
        for (int i = 0; i < DCTSIZE2; ++i)
            if (table->quantval[i] == 0) return false;
    }
    return true;
}

bool UseLatchedQuantizers(jpeg_decompress_struct* decoder) {
    bool settled[NUM_QUANT_TBLS] = {};
    for (int c = 0; c < decoder->num_components; ++c) {
        const jpeg_component_info& component = decoder->comp_info[c];
        const JQUANT_TBL* latched = component.quant_table;
        const int number = component.quant_tbl_no;
        if (latched == nullptr) return false;
        if (number < 0 || number >= NUM_QUANT_TBLS) continue;
        JQUANT_TBL*& slot = decoder->quant_tbl_ptrs[number];
        if (slot == nullptr) slot = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(decoder));
        if (std::memcmp(slot->quantval, latched->quantval, sizeof slot->quantval) != 0) {
            if (settled[number]) return false;
            std::memcpy(slot->quantval, latched->quantval, sizeof slot->quantval);
        }
        settled[number] = true;
    }
    return true;
}

int JudgeJpegHeader(jpeg_decompress_struct* decoder, int64_t fileBytes, JpegHeader* header) {
    // libjpeg's header reading fails on an empty picture or another depth; kept so that no
    // later code depends on that.
    if (decoder->data_precision != 8 || decoder->image_width > 0x7FFFFFFF || decoder->image_height > 0x7FFFFFFF)
        return kJpegRefused;
    if (decoder->image_width == 0 || decoder->image_height == 0 || !HasValidQuantizers(decoder)) return kJpegDamaged;
    if (!HasCuttableSampling(decoder)) return kJpegRefused;
    uint64_t coefficients = CoefficientBytes(decoder);
    if (coefficients > kMostCoefficientBytes) return kJpegRefused;
    if (!decoder->arith_code && uint64_t(fileBytes) * 8 < CodedBlocks(decoder)) return kJpegDamaged;
    header->storedWidth = int32_t(decoder->image_width);
    header->storedHeight = int32_t(decoder->image_height);
    header->components = decoder->num_components;
    header->imcuWidth = DCTSIZE * decoder->max_h_samp_factor;
    header->imcuHeight = DCTSIZE * decoder->max_v_samp_factor;
    header->coefficientBytes = coefficients;
    header->orientation = 1;
    if (jpeg_saved_marker_ptr exif = FindExifMarker(decoder))
        header->orientation = ExifOrientation(exif->data, size_t(exif->data_length));
    const bool turned = header->orientation >= 5;
    header->shownWidth = turned ? header->storedHeight : header->storedWidth;
    header->shownHeight = turned ? header->storedWidth : header->storedHeight;
    return kJpegReadable;
}

namespace {

// The libjpeg part, with nothing to destroy between setjmp and longjmp but the decoder.
int ReadHeaderFrom(FileHandle file, int64_t fileBytes, JpegHeader* header) {
    jpeg_decompress_struct decoder;
    JpegTrap trap;
    SetJpegTrap(reinterpret_cast<j_common_ptr>(&decoder), &trap);
    if (setjmp(trap.jump)) {
        const int judgement = JudgementOfFailure(trap.manager.msg_code);
        jpeg_destroy_decompress(&decoder);
        return judgement;
    }
    jpeg_create_decompress(&decoder);
    WatchJpegStop(reinterpret_cast<j_common_ptr>(&decoder), &trap, nullptr);
    SetJpegFileSource(&decoder, file);
    jpeg_save_markers(&decoder, JPEG_APP0 + 1, 0xFFFF);
    int judgement = kJpegDamaged;
    if (jpeg_read_header(&decoder, TRUE) == JPEG_HEADER_OK) judgement = JudgeJpegHeader(&decoder, fileBytes, header);
    jpeg_destroy_decompress(&decoder);
    return judgement;
}

}  // namespace

int ReadJpegHeaderOf(const char* path, JpegHeader* header) {
    FileHandle file = OpenFileForReading(path);
    if (file == nullptr) return kJpegCannotOpen;
    int64_t fileBytes = 0;
    int judgement = GetOpenFileSize(file, &fileBytes) ? ReadHeaderFrom(file, fileBytes, header) : int(kJpegCannotOpen);
    CloseFileHandle(file);
    return judgement;
}
