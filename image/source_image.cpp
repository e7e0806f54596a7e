#include "image/source_image.h"

#include <cstring>

#include "image/bitmap_header.h"
#include "image/error_box.h"
#include "image/path_split.h"
#include "image/png_source.h"

namespace {

// Case-insensitive (ASCII letters only) test that `text` begins with `pattern`.
bool StartsWithFolded(const char* text, const char* pattern) {
    for (; *pattern != '\0'; ++text, ++pattern) {
        char a = *text, b = *pattern;
        if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
        if (a != b) return false;  // also at the end of `text`
    }
    return true;
}

// Takes the file at `path` into the record as a source of `kind`, `height` rows of `width`
// pixels; the plan is left as it was.
void Accept(SourceImage* image, const char (&path)[kPathBytes], WindowHandle owner, int32_t kind, int32_t width,
            int32_t height, int32_t bitsPerPixel, bool topDown) {
    std::memcpy(image->path, path, sizeof path);
    image->ownerWindow = owner;
    image->loaded = 1;
    image->width = width;
    image->height = height;
    image->bitsPerPixel = bitsPerPixel;
    image->topDown = topDown ? 1 : 0;
    image->fileKind = kind;
}

}  // namespace

void InitSourceImage(SourceImage* image) { std::memset(image, 0, sizeof *image); }

int ClassifyExtension(const char* path) {
    char copy[kPathBytes];
    CopyPath(copy, path);  // a longer path is judged by as much of it as fits
    PathParts parts;
    SplitPath(copy, &parts);
    const char* extension = parts.extension;
    if (StartsWithFolded(extension, ".bmp")) return kFileBitmap;
    if (StartsWithFolded(extension, ".jpeg") || StartsWithFolded(extension, ".jpg") ||
        StartsWithFolded(extension, ".jpe"))
        return kFileJpeg;
    if (StartsWithFolded(extension, ".png")) return kFilePng;
    return kFileOther;
}

int LoadSourceImage(SourceImage* image, WindowHandle owner, const char* path, int showMessages) {
    char copy[kPathBytes];
    if (!CopyPath(copy, path) || copy[0] == '\0') return 0;

    switch (ClassifyExtension(copy)) {
        case kFileBitmap: {
            BitmapHeader header;
            if (!ReadBitmapHeaderOf(copy, &header)) return 0;
            if (!header.supported) {
                // Another depth, another header kind, compression, or fewer pixel rows in the
                // file than its header promises: cutting it would write wrong tiles.
                if (showMessages) ShowErrorBox(owner, "このビットマップは対応していません");
                return 0;
            }
            // The plan, the displays and the tiles count rows; the order is kept apart.
            Accept(image, copy, owner, kFileBitmap, header.width,
                   header.height < 0 ? -header.height : header.height, header.bitsPerPixel, header.height < 0);
            return 1;
        }
        case kFilePng: {
            PngHeader header;
            int judgement = ReadPngHeaderOf(copy, &header);
            if (judgement == kPngCannotOpen) return 0;
            if (judgement != kPngReadable) {
                if (showMessages) ShowErrorBox(owner, "このPNG画像は読み込めません");
                return 0;
            }
            Accept(image, copy, owner, kFilePng, header.width, header.height, header.bitsPerPixel, false);
            return 1;
        }
        case kFileJpeg:
            if (showMessages) ShowErrorBox(owner, "JPEG画像は対応していません");
            return 0;
        default:
            return 0;
    }
}
