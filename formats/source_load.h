// Loading a source into its record (image/source_image.h) through the table of formats: the
// format its name admits, the one its first bytes choose, and that format's judgement.
#pragma once

#include "image/source_image.h"
#include "platform/handles.h"

// The format that the name of `path` asks for, by its extension alone (null for none); touches
// no file. A path longer than 259 bytes is judged by as much of it as fits.
const ImageFormat* FormatOfName(const char* path);

// Why LoadSourceImage did not accept a file.
enum LoadRefusal {
    kLoadAccepted = 0,      // not refused
    kLoadNotFound = 1,      // cannot be opened: missing, no access, held by another
    kLoadNotAnImage = 2,    // holds no image that the program takes (or a name of no format)
    kLoadKindNotTaken = 3,  // an image of a kind that is not cut (a 16-bit bitmap, a GIF, ...)
    kLoadDamaged = 4,       // cut short or spoiled
    kLoadPathTooLong = 5,   // longer than 259 bytes, or empty
};

// Accepts the image at `path` into the record. Its name must have one of the formats' extensions;
// then its first bytes choose the format (whichever extension the name has), which judges the
// file and becomes the record's `format`. 1 when accepted; 0 otherwise, with the record
// unchanged and, when `why` is given, the reason in it. With `showMessages` 1 a refusal is
// explained in an error box owned by `owner`: a file that holds none of the formats that are cut
// in its own box (formats/uncut_images.h), one that its format refuses in the format's; a file
// that cannot be opened, or a name of no format, is refused without one. The plan is not
// recomputed: the caller does that next.
int LoadSourceImage(SourceImage* image, WindowHandle owner, const char* path, int showMessages,
                    LoadRefusal* why = nullptr);
