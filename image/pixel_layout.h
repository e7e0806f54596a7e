// How a picture's decoded pixels are laid out (formats/pixel_band.h serves them in bands): kept
// in the source record, which names the layout its format's reader serves.
#pragma once

// How the pixels of a band are laid out: samples in the order named, each one byte, or, for the
// 16-bit layouts, two bytes in the machine's own order. Alpha is straight (not multiplied into the
// colours), its greatest value opaque.
enum PixelLayout {
    kPixelsGrey8 = 0,
    kPixelsRgb8 = 1,
    kPixelsRgba8 = 2,
    kPixelsGrey16 = 3,  // a PNG source of 16-bit samples, as it holds them
    kPixelsRgb16 = 4,
    kPixelsRgba16 = 5,
};
