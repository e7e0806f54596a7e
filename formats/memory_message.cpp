/*
 * Tells the user that memory ran out; `image` must not be null.
 */
#include "formats/image_format.h"
#include "image/source_image.h"
#include "platform/error_box.h"

void ShowMemoryShortage(const SourceImage* image) {
    ShowErrorBox(image->ownerWindow, "メモリが不足しています\n分割数を多くしてください");
}
