#include "formats/png/png_preview.h"

#include <new>
#include <vector>

#include <spng.h>

#include "formats/png/png_reader.h"
#include "formats/png/png_source.h"
#include "formats/preview_reduce.h"
#include "formats/source_record.h"
#include "image/source_image.h"
#include "platform/scoped_file.h"

namespace {

// Rows decoded between two questions to the sink whether to stop.
const int32_t kRowsBetweenStops = 32;

// Where each Adam7 pass's pixels start in a row and how far apart they are.
const int32_t kPassFirstX[7] = {0, 4, 0, 2, 0, 1, 0};
const int32_t kPassStepX[7] = {8, 8, 4, 4, 2, 2, 1};

// How libspng gives the rows: 8-bit RGBA where the image has alpha or a tRNS chunk, 8-bit grey
// for grey of 8 bits or fewer, else 8-bit RGB (palettes expanded, 16-bit samples narrowed).
struct RowFormat {
    int format;
    int flags;
    PixelLayout layout;
};
RowFormat RowFormatOf(const PngHeader& header) {
    const PixelLayout layout = PngLayoutOf(header);
    if (HasAlpha(layout)) return RowFormat{SPNG_FMT_RGBA8, SPNG_DECODE_TRNS, kPixelsRgba8};
    if (header.colorType == 0 && header.bitDepth <= 8) return RowFormat{SPNG_FMT_G8, 0, kPixelsGrey8};
    return RowFormat{SPNG_FMT_RGB8, 0, kPixelsRgb8};
}

struct PreviewWork {
    PreviewReduction reduction;
    RowFormat rows{};
    std::vector<uint8_t> row;  // one decoded row
    uint8_t* pixels = nullptr;
    int64_t stride = 0;
    int32_t rowsTold = 0;
};

void TellRows(PreviewWork* work, const PreviewSink& sink, int32_t first, int32_t complete) {
    WritePreviewRows(work->reduction, work->pixels, work->stride, first, complete);
    work->rowsTold = complete;
    sink.progress(sink.context, complete);
}

// The chunks after the rows read to the end chunk, that chunk whole.
bool WholeToItsEnd(PngDecoder* decoder) { return decoder->Finish() && !decoder->ReachedFileEnd(); }

int DecodeRows(const PngHeader& header, PngDecoder* decoder, const PreviewSink& sink, PreviewWork* work) {
    const RowFormat& rows = work->rows;
    if (!decoder->BeginRowsAs(rows.format, rows.flags)) return kPreviewDamaged;
    const int64_t rowBytes = int64_t(header.width) * BytesPerPixel(rows.layout);
    if (!header.interlaced) {
        for (int32_t y = 0; y < header.height; ++y) {
            if (y % kRowsBetweenStops == 0 && sink.stopped(sink.context)) return kPreviewStopped;
            if (!decoder->NextRow(work->row.data(), rowBytes)) return kPreviewDamaged;
            AddPreviewRow(&work->reduction, y, work->row.data(), rows.layout);
            const int32_t complete = PreviewRowsComplete(work->reduction, y + 1);
            if (complete > work->rowsTold) TellRows(work, sink, work->rowsTold, complete);
        }
        return WholeToItsEnd(decoder) ? kPreviewDone : kPreviewDamaged;
    }
    // Pass by pass, the picture told once at the end: a row once told is never written again,
    // since the window reads it meanwhile.
    for (int32_t count = 0;; ++count) {
        if (count % kRowsBetweenStops == 0 && sink.stopped(sink.context)) return kPreviewStopped;
        uint32_t y = 0;
        int pass = 0;
        const int next = decoder->NextPassRow(&y, &pass, work->row.data(), rowBytes);
        if (next == PngDecoder::kRowLast) break;
        if (next != PngDecoder::kRowMore || y >= uint32_t(header.height) || pass < 0 || pass > 6)
            return kPreviewDamaged;
        const int decoded = decoder->DecodeRow(work->row.data(), rowBytes);
        if (decoded == PngDecoder::kRowFailed) return kPreviewDamaged;
        AddPreviewRow(&work->reduction, int32_t(y), work->row.data(), rows.layout, kPassFirstX[pass],
                      kPassStepX[pass]);
        if (decoded == PngDecoder::kRowLast) break;
    }
    if (!WholeToItsEnd(decoder)) return kPreviewDamaged;
    TellRows(work, sink, 0, work->reduction.height);
    return kPreviewDone;
}

int Decode(const SourceImage& image, FileHandle file, int64_t fileBytes, int32_t fitWidth, int32_t fitHeight,
           const PreviewSink& sink) {
    PngDecoder decoder(file, fileBytes);
    PngHeader header;
    // Every CRC counts, as the run's verification has it: the file has its loaded stamp, so a
    // header that the load took and that now reads damaged holds a chunk whose CRC is wrong.
    if (!decoder.RequireEveryCrc()) return kPreviewNoMemory;
    const int opened = decoder.Open(&header);
    if (opened != kPngReadable) return opened == kPngDamaged ? kPreviewDamaged : kPreviewFailed;
    if (header.width != image.width || header.height != image.height || header.bitsPerPixel != image.bitsPerPixel ||
        PngLayoutOf(header) != image.layout)
        return kPreviewFailed;
    int32_t width = 0, height = 0;
    PreviewSizeFor(header.width, header.height, fitWidth, fitHeight, &width, &height);
    if (width == 0) return kPreviewDone;  // a picture without pixels shows none
    PreviewWork work;
    work.rows = RowFormatOf(header);
    const int64_t rowBytes = int64_t(header.width) * BytesPerPixel(work.rows.layout);
    if (rowBytes > kPreviewMostBytes - PreviewReductionBytes(width, height) ||
        !StartPreviewReduction(&work.reduction, header.width, header.height, PreviewTurn(), width, height))
        return kPreviewNoMemory;
    work.row.resize(size_t(rowBytes));
    work.stride = PreviewStride(width);
    work.pixels = sink.begin(sink.context, width, height, work.stride);
    if (work.pixels == nullptr) return kPreviewNoMemory;
    return DecodeRows(header, &decoder, sink, &work);
}

}  // namespace

int DecodePngPreview(const SourceImage& image, int32_t fitWidth, int32_t fitHeight, const PreviewSink& sink) {
    int64_t fileBytes = 0;
    ScopedFile file(OpenLoadedSource(&image, &fileBytes));
    if (!file) return kPreviewFailed;
    try {
        return Decode(image, file.get(), fileBytes, fitWidth, fitHeight, sink);
    } catch (const std::bad_alloc&) {
        return kPreviewNoMemory;
    }
}
