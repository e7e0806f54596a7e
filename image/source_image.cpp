/*
 * Clears a source record bytewise, leaving its plan invalid and `format` null.
 */
#include "image/source_image.h"

#include <cstring>

void InitSourceImage(SourceImage* image) { std::memset(image, 0, sizeof *image); }
