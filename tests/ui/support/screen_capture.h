// A window as it shows on the screen, copied from the screen's pixels (not asked of the
// window to draw itself), and written as a BMP file for a look at a failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <windows.h>

struct ScreenCapture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // top row first, 0x00RRGGBB
};

// The window's outer rectangle as the screen shows it now.
ScreenCapture CaptureWindow(HWND window);

// How many pixels differ (all of them when the sizes differ); the first one's place.
size_t DifferingPixels(const ScreenCapture& a, const ScreenCapture& b, POINT* first);

bool WriteCapture(const ScreenCapture& capture, const std::string& path);
