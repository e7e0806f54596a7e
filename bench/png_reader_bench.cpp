// Times the PNG reader (formats/png/png_reader.h) on one source, as a conversion reads it: the
// verification alone, then the whole reading (the verification and every band, walked as a run
// walks them), and the tiles of the first tile row written by the PNG writer from their bands.
//   bench_png_reader SOURCE.png TILEWIDTH TILEHEIGHT
// Prints the seconds of each, wall time on this thread (the verification's two passes run side
// by side on two threads), the first band apart from the others: it waits for the verification.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "formats/png/png_format.h"
#include "formats/png/png_source.h"
#include "formats/png/png_verify.h"
#include "formats/source_load.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "platform/files.h"
#include "platform/scoped_file.h"

namespace {

double Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool NeverStopped(void*) { return false; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_png_reader SOURCE.png TILEWIDTH TILEHEIGHT\n");
        return 2;
    }
    SourceImage image;
    InitSourceImage(&image);
    if (!LoadSourceImage(&image, nullptr, argv[1], 0) || image.format != &kPngFormat) return 1;
    PlanBySize(&image, std::atoi(argv[2]), std::atoi(argv[3]));
    if (!image.planValid) return 1;

    auto start = std::chrono::steady_clock::now();
    {
        ScopedFile file(OpenFileForReading(argv[1]));
        int64_t bytes = 0;
        PngHeader header;
        if (!file || !GetOpenFileSize(file.get(), &bytes)) return 1;
        if (std::unique_ptr<PngDecoder>(new PngDecoder(file.get(), bytes))->Open(&header) != kPngReadable) return 1;
        if (VerifyPngSource(file.get(), bytes, nullptr, header, NeverStopped, nullptr) != kPngVerified) return 1;
    }
    const double verify = Since(start);

    start = std::chrono::steady_clock::now();
    RunStart run;
    run.image = &image;
    const uint8_t* profile = nullptr;
    size_t profileBytes = 0;
    PixelReader* reader = kPngFormat.openReader(run, &profile, &profileBytes);
    double firstRowTiles = 0, firstBand = 0;
    for (int32_t row = 0; row < image.rows; ++row)
        for (int32_t column = 0; column < image.columns;) {
            PixelBand band;
            if (kPngFormat.readBand(reader, row, column, &band) != kTileWritten) return 1;
            if (firstBand == 0) firstBand = Since(start);
            const int32_t first = column;
            while (column < image.columns && TileLeftAt(&image, column) < band.left + band.width) ++column;
            if (row != 0) continue;
            auto encodeStart = std::chrono::steady_clock::now();
            for (int32_t c = first; c < column; ++c) {
                EncodedTile tile;
                TileEncoding encoding;
                kPngFormat.encodeTile(PartOfBand(band, int32_t(TileLeftAt(&image, c)), band.top, TileWidthAt(&image, c),
                                                 band.height),
                                      encoding, &tile);
                std::free(tile.bytes);
            }
            firstRowTiles += Since(encodeStart);
        }
    kPngFormat.closeReader(reader);
    const double reading = Since(start) - firstRowTiles;
    std::printf("verification alone %.3f s; reading %.3f s: the first band (the verification and its rows) %.3f s, "
                "every other band %.3f s; first tile row written (%d tiles) %.3f s\n",
                verify, reading, firstBand, reading - firstBand, image.columns, firstRowTiles);
    return 0;
}
