#include "ui/info_displays.h"

#include <cstdio>

#include "app/settings.h"
#include "formats/image_format.h"
#include "res/resource_ids.h"
#include "ui/byte_size.h"

namespace {

// What the split figure shows when the settings give no plan: "───" (U+2500 three times).
const char kNoPlan[] = "───";

enum { kDisplayTextBytes = 1024 };

// The caption of a framing group: `format` filled with the byte size of `bytes`.
void ShowByteCaption(HWND dialog, int id, const char* format, double bytes) {
    char size[kByteSizeTextBytes];
    FormatByteSize(bytes, size);
    char caption[kDisplayTextBytes];
    std::snprintf(caption, sizeof caption, format, size);
    SetDlgItemTextA(dialog, id, caption);
}

// Pixel data only, without row padding or headers. The product is taken in double precision
// so that no image size can overflow it; a PNG of fewer than 8 bits a pixel counts its bits.
double PixelBytes(int32_t bitsPerPixel, int32_t width, int32_t height) {
    return double(bitsPerPixel) / 8 * double(width) * double(height);
}

// The depth of a tile as the settings' TYPE makes it: a tile of another format than the source's
// is encoded from the reader's pixels, at that format's depth for them; a tile of the source's
// own format keeps the source's depth.
int32_t TileBitsPerPixel(const SourceImage* image) {
    const ImageFormat* tileFormat = TileFormatFor(image->format, currentSettings.TYPE);
    if (tileFormat == nullptr || tileFormat == image->format) return image->bitsPerPixel;
    return tileFormat->tileBitsPerPixel(image->layout);
}

}  // namespace

void ShowSourceInfo(HWND dialog, const SourceImage* image) {
    if (image->loaded != 1) {
        SetDlgItemTextA(dialog, IDC_SOURCE_PATH, "");
        SetDlgItemTextA(dialog, IDC_SOURCE_SIZE, "");
        SetDlgItemTextA(dialog, IDC_SOURCE_GROUP, "");
        return;
    }
    SetDlgItemTextA(dialog, IDC_SOURCE_PATH, image->path);
    // The record counts rows without a sign (a top-down bitmap's too), so every size shows alike.
    char size[kDisplayTextBytes];
    std::snprintf(size, sizeof size, "%d x %d", image->width, image->height);
    SetDlgItemTextA(dialog, IDC_SOURCE_SIZE, size);
    ShowByteCaption(dialog, IDC_SOURCE_GROUP, "  選択画像サイズ： [%s]  ",
                    PixelBytes(image->bitsPerPixel, image->width, image->height));
}

void ShowSplitInfo(HWND dialog, const SourceImage* image) {
    SetDlgItemTextA(dialog, IDC_SPLIT_SUMMARY, kNoPlan);
    SetDlgItemTextA(dialog, IDC_SPLIT_GROUP, "");
    if (!image->planValid) return;
    // Each mode shows what the user did not enter: the grid for a tile size, the tile size
    // for a grid.
    char figure[kDisplayTextBytes];
    const int32_t tileBits = TileBitsPerPixel(image);
    double tileBytes;
    if (currentSettings.MODE == kModeSize) {
        std::snprintf(figure, sizeof figure, "[ %d ] x [ %d ]", image->columns, image->rows);
        // The requested tile, also where the image is narrower or lower than the request.
        tileBytes = PixelBytes(tileBits, currentSettings.DEVW, currentSettings.DEVH);
    } else {
        std::snprintf(figure, sizeof figure, "%d x %d", image->tileWidth, image->tileHeight);
        // The regular tile; the last column and row may be larger.
        tileBytes = PixelBytes(tileBits, image->tileWidth, image->tileHeight);
    }
    SetDlgItemTextA(dialog, IDC_SPLIT_SUMMARY, figure);
    ShowByteCaption(dialog, IDC_SPLIT_GROUP, "  分割画像サイズ： [%s]  ", tileBytes);
}
