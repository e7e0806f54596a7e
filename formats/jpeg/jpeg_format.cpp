#include "formats/jpeg/jpeg_format.h"

namespace {

const char* const kExtensions[] = {".jpeg", ".jpg", ".jpe", nullptr};

}  // namespace

const ImageFormat kJpegFormat = {
    kExtensions,
    nullptr,
    nullptr,
    nullptr,  // refused by the name alone: the file is not opened
    "JPEG画像は対応していません",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};
