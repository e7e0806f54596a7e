#include "formats/jpeg/jpeg_preview.h"

#include <vector>

#include "formats/jpeg/jpeg_blocks.h"
#include "formats/jpeg/jpeg_codec.h"
#include "formats/jpeg/jpeg_source.h"
#include "formats/preview_reduce.h"
#include "formats/source_record.h"
#include "image/source_image.h"
#include "platform/scoped_file.h"

namespace {

// Rows decoded between two questions to the sink whether to stop.
const int32_t kRowsBetweenStops = 16;

// The trap with the sink whose `stopped` its progress hook asks (libjpeg reads a whole
// progressive file before its first row).
struct PreviewTrap {
    JpegTrap trap;  // first: libjpeg's error manager is the trap's
    const PreviewSink* sink = nullptr;
};

void AskStop(j_common_ptr object) {
    PreviewTrap* trap = reinterpret_cast<PreviewTrap*>(object->err);
    if (trap->sink->stopped(trap->sink->context)) {
        trap->trap.stopped = true;
        std::longjmp(trap->trap.jump, 1);
    }
}

// What the decode keeps outside libjpeg's frame: made before its setjmp, freed after it.
struct PreviewWork {
    PreviewReduction reduction;
    std::vector<uint8_t> row;    // one decoded row
    std::vector<uint8_t> rgb;    // the row in RGB, for CMYK
    uint8_t* pixels = nullptr;   // the sink's picture
    int64_t stride = 0;
    int32_t rowsTold = 0;
};

// The scale num/8 whose output is the smallest that still holds twice `needWidth` × `needHeight`
// stored pixels (8/8 where none does), so that every picture pixel averages two decoded pixels a
// side or more: an output that barely covers the picture gives each picture pixel one or two of
// them, unevenly, which aliases on a photo's fine detail. libjpeg's own arithmetic gives each size.
void ChooseScale(jpeg_decompress_struct* decoder, int32_t needWidth, int32_t needHeight) {
    decoder->scale_denom = 8;
    for (unsigned num = 1; num <= 8; ++num) {
        decoder->scale_num = num;
        jpeg_calc_output_dimensions(decoder);
        if (int64_t(decoder->output_width) >= 2 * needWidth && int64_t(decoder->output_height) >= 2 * needHeight) return;
    }
}

// CMYK as libjpeg gives it (YCCK converted to CMYK), into RGB: Adobe stores its inks inverted
// (255 no ink), which is what nearly every CMYK JPEG is; without Adobe's marker 255 is full ink.
void CmykToRgb(const uint8_t* from, uint8_t* to, int32_t width, bool inverted) {
    for (int32_t x = 0; x < width; ++x, from += 4, to += 3) {
        const uint32_t k = inverted ? from[3] : 255u - from[3];
        for (int c = 0; c < 3; ++c) {
            const uint32_t ink = inverted ? from[c] : 255u - from[c];
            to[c] = uint8_t((ink * k + 127) / 255);
        }
    }
}

void TellRows(PreviewWork* work, const PreviewSink& sink, int32_t complete) {
    if (complete <= work->rowsTold) return;
    WritePreviewRows(work->reduction, work->pixels, work->stride, work->rowsTold, complete);
    work->rowsTold = complete;
    sink.progress(sink.context, complete);
}

// A jump out of libjpeg: the stop, no memory, or damage once the header matched the record.
int ResultOfJump(const JpegTrap& trap, bool headerMatches) {
    if (trap.stopped) return kPreviewStopped;
    if (trap.outOfMemory) return kPreviewNoMemory;
    return headerMatches ? kPreviewDamaged : kPreviewFailed;
}

int Decode(jpeg_decompress_struct* decoder, PreviewTrap* trap, FileHandle file, int64_t fileBytes,
           const SourceImage& image, int32_t fitWidth, int32_t fitHeight, const PreviewSink& sink, PreviewWork* work) {
    volatile bool headerMatches = false;  // read after a jump back
    if (setjmp(trap->trap.jump)) return ResultOfJump(trap->trap, headerMatches);
    jpeg_create_decompress(decoder);
    WatchJpegStop(reinterpret_cast<j_common_ptr>(decoder), &trap->trap, nullptr);
    trap->trap.progress.progress_monitor = AskStop;
    decoder->progress = &trap->trap.progress;
    SetJpegFileSource(decoder, file);
    jpeg_save_markers(decoder, JPEG_APP0 + 1, 0xFFFF);
    JpegHeader header;
    if (jpeg_read_header(decoder, TRUE) != JPEG_HEADER_OK) return kPreviewFailed;
    if (JudgeJpegHeader(decoder, fileBytes, &header) != kJpegReadable) return kPreviewFailed;
    SourceFacts facts;
    JpegFactsOf(header, &facts);
    if (!FactsMatchRecord(facts, &image)) return kPreviewFailed;
    headerMatches = true;

    const JpegTurn jpegTurn = TurnOfOrientation(header.orientation);
    PreviewTurn turn;
    turn.transpose = jpegTurn.transpose;
    turn.flipX = jpegTurn.flipX;
    turn.flipY = jpegTurn.flipY;
    int32_t width = 0, height = 0;
    PreviewSizeFor(header.shownWidth, header.shownHeight, fitWidth, fitHeight, &width, &height);
    if (width == 0) return kPreviewDone;  // a picture without pixels shows none
    const bool cmyk = decoder->jpeg_color_space == JCS_CMYK || decoder->jpeg_color_space == JCS_YCCK;
    const bool grey = decoder->num_components == 1;
    decoder->out_color_space = cmyk ? JCS_CMYK : grey ? JCS_GRAYSCALE : JCS_RGB;
    ChooseScale(decoder, turn.transpose ? height : width, turn.transpose ? width : height);
    const int32_t outWidth = int32_t(decoder->output_width), outHeight = int32_t(decoder->output_height);
    if (!StartPreviewReduction(&work->reduction, outWidth, outHeight, turn, width, height)) return kPreviewNoMemory;
    const int components = cmyk ? 4 : grey ? 1 : 3;
    if (int64_t(outWidth) * (components + 3) > kPreviewMostBytes - PreviewReductionBytes(width, height))
        return kPreviewNoMemory;
    work->row.resize(size_t(outWidth) * size_t(components));
    if (cmyk) work->rgb.resize(size_t(outWidth) * 3);
    work->stride = PreviewStride(width);
    work->pixels = sink.begin(sink.context, width, height, work->stride);
    if (work->pixels == nullptr) return kPreviewNoMemory;

    jpeg_start_decompress(decoder);
    const bool inverted = decoder->saw_Adobe_marker;
    const PixelLayout layout = grey ? kPixelsGrey8 : kPixelsRgb8;
    while (decoder->output_scanline < decoder->output_height) {
        const int32_t y = int32_t(decoder->output_scanline);
        if (y % kRowsBetweenStops == 0 && sink.stopped(sink.context)) return kPreviewStopped;
        JSAMPROW rows[1] = {work->row.data()};
        if (jpeg_read_scanlines(decoder, rows, 1) != 1) return kPreviewDamaged;
        const uint8_t* pixels = work->row.data();
        if (cmyk) {
            CmykToRgb(pixels, work->rgb.data(), outWidth, inverted);
            pixels = work->rgb.data();
        }
        AddPreviewRow(&work->reduction, y, pixels, layout);
        if (y % kRowsBetweenStops == kRowsBetweenStops - 1) TellRows(work, sink, PreviewRowsComplete(work->reduction, y + 1));
    }
    // As the run: every table a component used must be whole, and the file read to its end.
    if (!HasValidQuantizers(decoder) || !UseLatchedQuantizers(decoder)) return kPreviewDamaged;
    jpeg_finish_decompress(decoder);
    TellRows(work, sink, work->reduction.height);
    return kPreviewDone;
}

}  // namespace

int DecodeJpegPreview(const SourceImage& image, int32_t fitWidth, int32_t fitHeight, const PreviewSink& sink) {
    int64_t fileBytes = 0;
    ScopedFile file(OpenLoadedSource(&image, &fileBytes));
    if (!file) return kPreviewFailed;
    PreviewWork work;
    PreviewTrap trap;
    trap.sink = &sink;
    jpeg_decompress_struct decoder{};
    SetJpegTrap(reinterpret_cast<j_common_ptr>(&decoder), &trap.trap);
    const int result = Decode(&decoder, &trap, file.get(), fileBytes, image, fitWidth, fitHeight, sink, &work);
    jpeg_destroy_decompress(&decoder);
    return result;
}
