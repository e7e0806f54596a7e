// Reads sources through their format's reader and writes every tile with another (or the same)
// format's writer, band by band in the walk's order, so that another program can check the
// tiles with independent readers. Each line of the job file, fields separated by tabs:
// "WRITER TILEWIDTH TILEHEIGHT BUDGET SOURCE FOLDER", WRITER a format's name ("PNG"), BUDGET the
// band budget in bytes (0 for the run's own). Tile (column, row) goes to FOLDER/column-row.ext
// (the writer's usual extension). One line of output per job: "refused", "noplan", "failed R"
// (R the result that ended the reading) or "layout L bands B tiles T".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/image_format.h"
#include "formats/source_load.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "tests/tools/job_lines.h"

namespace {

const ImageFormat* FormatNamed(const char* name) {
    for (const ImageFormat* const* format = kImageFormats; *format != nullptr; ++format)
        if (std::strcmp((*format)->name, name) == 0) return *format;
    return nullptr;
}

bool WriteFile(const std::string& path, const EncodedTile& tile) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    bool written = std::fwrite(tile.bytes, 1, tile.count, out) == tile.count;
    return std::fclose(out) == 0 && written;
}

// Reads and writes every tile of `image`: the output line.
std::string Convert(const SourceImage& image, const ImageFormat* writer, uint64_t budget, const std::string& folder) {
    RunStart start;
    start.image = &image;
    if (budget != 0) start.bandBudget = budget;
    start.tileFormat = writer;
    const uint8_t* profile = nullptr;
    size_t profileBytes = 0;
    PixelReader* reader = image.format->openReader(start, &profile, &profileBytes);
    TileEncoding encoding = start.encoding;
    encoding.profile = profile;
    encoding.profileBytes = profileBytes;
    int32_t bands = 0, tiles = 0;
    int ended = kTileWritten;
    for (int32_t row = 0; row < image.rows && ended == kTileWritten; ++row)
        for (int32_t column = 0; column < image.columns && ended == kTileWritten;) {
            PixelBand band;
            ended = image.format->readBand(reader, row, column, &band);
            if (ended != kTileWritten) break;
            ++bands;
            for (; column < image.columns && TileLeftAt(&image, column) < band.left + band.width; ++column) {
                PixelBand part = PartOfBand(band, int32_t(TileLeftAt(&image, column)), band.top,
                                            TileWidthAt(&image, column), band.height);
                EncodedTile tile;
                int encoded = writer->encodeTile(part, encoding, &tile);
                std::string path = folder + "/" + std::to_string(column) + "-" + std::to_string(row) +
                                   writer->usualExtension;
                if (encoded == kTileWritten && WriteFile(path, tile)) ++tiles;
                std::free(tile.bytes);
            }
        }
    image.format->closeReader(reader);
    if (ended != kTileWritten) return "failed " + std::to_string(ended);
    return "layout " + std::to_string(image.layout) + " bands " + std::to_string(bands) + " tiles " +
           std::to_string(tiles);
}

}  // namespace

int main(int argc, char** argv) {
    return AnswerJobs<6>(argc, argv, "pixel_tiles", [](char** fields, int count) -> std::string {
        if (count != 6) return "";
        const ImageFormat* writer = FormatNamed(fields[0]);
        SourceImage image;
        InitSourceImage(&image);
        if (writer == nullptr || writer->encodeTile == nullptr || !LoadSourceImage(&image, nullptr, fields[4], 0) ||
            image.format->openReader == nullptr)
            return "refused";
        PlanBySize(&image, std::atoi(fields[1]), std::atoi(fields[2]));
        if (!image.planValid) return "noplan";
        return Convert(image, writer, std::strtoull(fields[3], nullptr, 10), fields[5]);
    });
}
