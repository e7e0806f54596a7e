// JPEG files: recognised by their names, so that they can be refused with a message of their own.
#pragma once

#include "formats/image_format.h"

extern const ImageFormat kJpegFormat;
