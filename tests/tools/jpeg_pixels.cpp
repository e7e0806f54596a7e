// Reads JPEG sources through the JPEG row's reader and encodes pixels through its writer
// (formats/image_format.h: openReader/readBand/closeReader, encodeTile), from a list of jobs, so
// that another program can check the pixels with independent readers. Each line of the job file,
// fields separated by tabs:
//   "bands MODE FIRST SECOND BUDGET SOURCE PREFIX": loads SOURCE, plans it ("size" or "blocks",
//     as the settings do), and reads every band in the walk's order with a band budget of BUDGET
//     bytes, each written to PREFIX-N.pnm (N from 0; P5 grey, P6 RGB), and the reader's profile,
//     where it gives one, to PREFIX.icc. Answers "refused", "noplan", "failed R" (the first
//     band that was not served answered R, after N bands) or "bands" and each band's
//     "LEFT,TOP,WIDTH,HEIGHT", space-separated.
//   "encode QUALITY INPUT ICC OUTPUT": encodes the picture of the PAM file INPUT (GRAYSCALE, RGB
//     or RGB_ALPHA, 8 or 16 bits) as one tile at QUALITY, with the profile in file ICC ("-" for
//     none), to OUTPUT. Answers the writer's result: "written", "notwritten" or "memory".
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/settings.h"
#include "formats/jpeg/jpeg_format.h"
#include "formats/source_load.h"
#include "image/source_image.h"
#include "image/split_plan.h"
#include "tests/tools/job_lines.h"

namespace {

bool ReadFile(const char* path, std::vector<uint8_t>* bytes) {
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    uint8_t piece[65536];
    size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0) bytes->insert(bytes->end(), piece, piece + got);
    std::fclose(file);
    return true;
}

bool WriteFile(const std::string& path, const void* bytes, size_t count, const std::string& head = std::string()) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    bool ok = std::fwrite(head.data(), 1, head.size(), file) == head.size() &&
              std::fwrite(bytes, 1, count, file) == count;
    return std::fclose(file) == 0 && ok;
}

std::string Bands(char** fields) {
    SourceImage image;
    InitSourceImage(&image);
    if (!LoadSourceImage(&image, nullptr, fields[5], 0) || image.format != &kJpegFormat) return "refused";
    SplitSettings settings{};
    settings.MODE = std::strcmp(fields[1], "blocks") == 0 ? kModeBlock : kModeSize;
    settings.DEVW = settings.DEVX = std::atoi(fields[2]);
    settings.DEVH = settings.DEVY = std::atoi(fields[3]);
    PlanForSettings(&image, settings);
    if (!image.planValid) return "noplan";
    RunStart start;
    start.image = &image;
    start.bandBudget = std::strtoull(fields[4], nullptr, 10);
    const uint8_t* profile = nullptr;
    size_t profileBytes = 0;
    PixelReader* reader = kJpegFormat.openReader(start, &profile, &profileBytes);
    const std::string prefix = fields[6];
    if (profile != nullptr) WriteFile(prefix + ".icc", profile, profileBytes);
    std::string answer = "bands";
    int served = 0;
    for (int32_t row = 0; row < image.rows; ++row)
        for (int32_t column = 0; column < image.columns;) {
            PixelBand band;
            const int result = kJpegFormat.readBand(reader, row, column, &band);
            if (result != kTileWritten) {
                kJpegFormat.closeReader(reader);
                return "failed " + std::to_string(result) + " after " + std::to_string(served);
            }
            const int32_t samples = SamplesPerPixel(band.layout);
            std::vector<uint8_t> pixels;
            for (int32_t y = 0; y < band.height; ++y)
                pixels.insert(pixels.end(), band.pixels + y * band.stride,
                              band.pixels + y * band.stride + band.width * samples);
            char head[64];
            std::snprintf(head, sizeof head, "P%d\n%d %d\n255\n", samples == 1 ? 5 : 6, band.width, band.height);
            WriteFile(prefix + "-" + std::to_string(served) + ".pnm", pixels.data(), pixels.size(), head);
            answer += " " + std::to_string(band.left) + "," + std::to_string(band.top) + "," +
                      std::to_string(band.width) + "," + std::to_string(band.height);
            ++served;
            // The band holds whole tile columns from `column` on.
            int32_t right = band.left + band.width;
            while (column < image.columns && TileLeftAt(&image, column) < right) ++column;
        }
    kJpegFormat.closeReader(reader);
    return answer;
}

// A PAM file's picture in the layout it names, 16-bit samples turned to the machine's order.
bool ReadPam(const char* path, PixelBand* band, std::vector<uint8_t>* pixels) {
    std::vector<uint8_t> bytes;
    if (!ReadFile(path, &bytes)) return false;
    const std::string text(bytes.begin(), bytes.end());
    const size_t end = text.find("ENDHDR\n");
    if (text.compare(0, 3, "P7\n") != 0 || end == std::string::npos) return false;
    int width = 0, height = 0, depth = 0, maxval = 0;
    char tuple[32] = "";
    for (size_t at = 3; at < end;) {
        const size_t next = text.find('\n', at);
        const std::string line = text.substr(at, next - at);
        std::sscanf(line.c_str(), "WIDTH %d", &width);
        std::sscanf(line.c_str(), "HEIGHT %d", &height);
        std::sscanf(line.c_str(), "DEPTH %d", &depth);
        std::sscanf(line.c_str(), "MAXVAL %d", &maxval);
        std::sscanf(line.c_str(), "TUPLTYPE %31s", tuple);
        at = next + 1;
    }
    const bool wide = maxval > 255;
    const std::string type = tuple;
    if (type == "GRAYSCALE")
        band->layout = wide ? kPixelsGrey16 : kPixelsGrey8;
    else if (type == "RGB")
        band->layout = wide ? kPixelsRgb16 : kPixelsRgb8;
    else if (type == "RGB_ALPHA")
        band->layout = wide ? kPixelsRgba16 : kPixelsRgba8;
    else
        return false;
    if (depth != SamplesPerPixel(band->layout)) return false;
    const size_t count = size_t(width) * size_t(height) * size_t(BytesPerPixel(band->layout));
    const size_t at = end + 7;
    if (bytes.size() < at + count) return false;
    pixels->assign(bytes.begin() + long(at), bytes.begin() + long(at + count));
    if (wide)
        for (size_t i = 0; i + 1 < count; i += 2) {
            const uint16_t value = uint16_t((*pixels)[i] << 8 | (*pixels)[i + 1]);
            std::memcpy(pixels->data() + i, &value, 2);
        }
    band->width = width;
    band->height = height;
    band->stride = int64_t(width) * BytesPerPixel(band->layout);
    band->pixels = pixels->data();
    return true;
}

std::string Encode(char** fields) {
    PixelBand band;
    std::vector<uint8_t> pixels, profile;
    if (!ReadPam(fields[2], &band, &pixels)) return "badinput";
    TileEncoding encoding;
    encoding.quality = std::atoi(fields[1]);
    if (std::strcmp(fields[3], "-") != 0) {
        if (!ReadFile(fields[3], &profile)) return "badinput";
        encoding.profile = profile.data();
        encoding.profileBytes = profile.size();
    }
    EncodedTile tile;
    const int result = kJpegFormat.encodeTile(band, encoding, &tile);
    if (result == kTileWritten) {
        const bool written = WriteFile(fields[4], tile.bytes, tile.count);
        std::free(tile.bytes);
        return written ? "written" : "notwritten";
    }
    return result == kTileNotWritten ? "notwritten" : "memory";
}

}  // namespace

int main(int argc, char** argv) {
    return AnswerJobs<7>(argc, argv, "jpeg_pixels", [](char** fields, int count) -> std::string {
        if (count == 7 && std::strcmp(fields[0], "bands") == 0) return Bands(fields);
        if (count == 5 && std::strcmp(fields[0], "encode") == 0) return Encode(fields);
        return "badjob";
    });
}
