/*
 * Copies a window's rectangle from the screen into a memory bitmap, compares two such captures
 * pixel by pixel, and writes one out as a BMP. Captures hold one 32-bit value per pixel with no
 * row padding, so the comparison and the file writer can treat them as one flat array.
 */
#include "tests/ui/support/screen_capture.h"

#include <cstdio>

ScreenCapture CaptureWindow(HWND window) {
    ScreenCapture capture;
    RECT rect;
    // A failure here or in the copy below returns an empty capture, 0 x 0 with no pixels.
    if (!GetWindowRect(window, &rect)) return capture;
    int width = rect.right - rect.left, height = rect.bottom - rect.top;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (memory != nullptr && bitmap != nullptr) {
        HGDIOBJ old = SelectObject(memory, bitmap);
        if (BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY)) {
            // GDI may still hold the copy in its batch; it has to be carried out before the
            // bitmap's memory is read directly.
            GdiFlush();
            const uint32_t* from = static_cast<const uint32_t*>(bits);
            capture.width = width;
            capture.height = height;
            capture.pixels.assign(from, from + size_t(width) * size_t(height));
            // The top byte of a BI_RGB pixel carries no colour, so it is cleared to keep it out of
            // comparisons.
            for (uint32_t& pixel : capture.pixels) pixel &= 0x00ffffff;
        }
        // A bitmap can't be deleted properly while it is selected into a device context.
        SelectObject(memory, old);
    }
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (memory != nullptr) DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return capture;
}

size_t DifferingPixels(const ScreenCapture& a, const ScreenCapture& b, POINT* first) {
    *first = POINT{-1, -1};
    // With different sizes no position is comparable, so `first` stays at (-1, -1) and the larger
    // pixel count is returned.
    if (a.width != b.width || a.height != b.height) return a.pixels.size() > b.pixels.size() ? a.pixels.size() : b.pixels.size();
    size_t count = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        if (a.pixels[i] == b.pixels[i]) continue;
        // Only the first difference sets the place: at width 100, index 250 is column 50, row 2.
        if (count++ == 0) *first = POINT{LONG(i % size_t(a.width)), LONG(i / size_t(a.width))};
    }
    return count;
}

bool WriteCapture(const ScreenCapture& capture, const std::string& path) {
    // A 32-bit top-down BMP: the file header, the 40-byte info header, the pixels.
    BITMAPINFOHEADER header = {};
    header.biSize = sizeof header;
    header.biWidth = capture.width;
    header.biHeight = -capture.height;
    header.biPlanes = 1;
    header.biBitCount = 32;
    header.biCompression = BI_RGB;
    DWORD pixelBytes = DWORD(capture.pixels.size() * 4);
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4d42;  // "BM"
    // 14 + 40 = 54; a 2 x 2 capture adds 16 pixel bytes, giving a file of 70.
    file.bfOffBits = sizeof file + sizeof header;
    file.bfSize = file.bfOffBits + pixelBytes;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) return false;
    bool written = std::fwrite(&file, sizeof file, 1, out) == 1 && std::fwrite(&header, sizeof header, 1, out) == 1 &&
                   std::fwrite(capture.pixels.data(), 1, pixelBytes, out) == pixelBytes;
    // The file is closed even after a failed write, and a failing close counts as failure too,
    // since buffered bytes may go out only then.
    return std::fclose(out) == 0 && written;
}
