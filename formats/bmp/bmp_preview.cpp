#include "formats/bmp/bmp_preview.h"

#include <algorithm>
#include <new>
#include <vector>

#include "formats/bmp/bitmap_header.h"
#include "formats/bmp/bitmap_masks.h"
#include "formats/bmp/bmp_tiles.h"
#include "formats/preview_reduce.h"
#include "formats/source_record.h"
#include "image/source_image.h"
#include "platform/file_view.h"
#include "platform/scoped_file.h"

namespace {

// Stored rows are read this many bytes at a time (one row at least).
const int64_t kChunkBytes = 1 << 20;

struct PreviewWork {
    PreviewReduction reduction;
    std::vector<uint8_t> stored;  // a chunk of stored rows
    std::vector<uint8_t> row;     // one row turned into RGB or RGBA
    uint8_t* pixels = nullptr;
    int64_t stride = 0;
    int32_t rowsTold = 0;
};

int Decode(const SourceImage& image, FileHandle file, int32_t fitWidth, int32_t fitHeight, const PreviewSink& sink) {
    BitmapHeader header;
    if (!ReadBitmapHeaderFrom(file, &header) || !BitmapMatchesRecord(header, &image)) return kPreviewFailed;
    const BitmapMasks masks = MasksOfBitmap(header);
    const PixelLayout layout = LayoutOfBitmap(header);
    if (layout != image.layout) return kPreviewFailed;
    const int32_t width = image.width, height = image.height;
    int32_t previewWidth = 0, previewHeight = 0;
    PreviewSizeFor(width, height, fitWidth, fitHeight, &previewWidth, &previewHeight);
    if (previewWidth == 0) return kPreviewDone;  // a picture without pixels (a bitmap of no rows loads) shows none
    PreviewWork work;
    const int64_t storedStride = RowStride(width, header.bitsPerPixel);
    const int64_t storedRowBytes = int64_t(width) * (header.bitsPerPixel / 8);
    const int64_t rowBytes = int64_t(width) * BytesPerPixel(layout);
    const int64_t chunkRows = std::max<int64_t>(1, std::min<int64_t>(height, kChunkBytes / storedRowBytes));
    const int64_t workBytes = chunkRows * storedRowBytes + rowBytes + PreviewReductionBytes(previewWidth, previewHeight);
    if (workBytes > kPreviewMostBytes ||
        !StartPreviewReduction(&work.reduction, width, height, PreviewTurn(), previewWidth, previewHeight))
        return kPreviewNoMemory;
    work.stored.resize(size_t(chunkRows * storedRowBytes));
    work.row.resize(size_t(rowBytes));
    work.stride = PreviewStride(previewWidth);
    work.pixels = sink.begin(sink.context, previewWidth, previewHeight, work.stride);
    if (work.pixels == nullptr) return kPreviewNoMemory;

    // Shown rows [top, top + rows) are stored rows [top, ...) of a top-down bitmap, else the same
    // count ending at height - top. A sampled picture reads its taken rows one by one.
    const int32_t rowStep = work.reduction.rowStep;
    for (int64_t top = 0; top < height;) {
        if (sink.stopped(sink.context)) return kPreviewStopped;
        const int64_t rows = rowStep > 1 ? 1 : std::min<int64_t>(chunkRows, height - top);
        const int64_t firstStored = image.topDown ? top : int64_t(height) - top - rows;
        if (!ReadFileRows(file, int64_t(header.pixelOffset) + firstStored * storedStride, storedStride, storedRowBytes,
                          rows, work.stored.data(), storedRowBytes))
            return kPreviewFailed;  // the judge found every row there: the file changed
        for (int64_t i = 0; i < rows; ++i) {
            const int64_t fromTop = image.topDown ? i : rows - 1 - i;
            ConvertBitmapRow(header, masks, layout, work.stored.data() + i * storedRowBytes, work.row.data(), width);
            AddPreviewRow(&work.reduction, int32_t(top + fromTop), work.row.data(), layout);
        }
        top += rowStep > 1 ? rowStep : rows;
        const int32_t complete = PreviewRowsComplete(work.reduction, int32_t(std::min<int64_t>(top, height)));
        if (complete > work.rowsTold) {
            WritePreviewRows(work.reduction, work.pixels, work.stride, work.rowsTold, complete);
            work.rowsTold = complete;
            sink.progress(sink.context, complete);
        }
    }
    return kPreviewDone;
}

}  // namespace

int DecodeBitmapPreview(const SourceImage& image, int32_t fitWidth, int32_t fitHeight, const PreviewSink& sink) {
    int64_t fileBytes = 0;
    ScopedFile file(OpenLoadedSource(&image, &fileBytes));
    if (!file) return kPreviewFailed;
    try {
        return Decode(image, file.get(), fitWidth, fitHeight, sink);
    } catch (const std::bad_alloc&) {
        return kPreviewNoMemory;
    }
}
