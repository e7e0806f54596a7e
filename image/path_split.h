// Splitting a code page 932 path into drive, directory, base name and extension.
#pragma once

enum {
    kPathPartBytes = 256,  // directory, base name and extension: at most 255 bytes each
};

struct PathParts {
    char drive[3];                   // "C:" or empty
    char directory[kPathPartBytes];  // up to and including the last "\" or "/"
    char baseName[kPathPartBytes];   // between the directory and the extension
    char extension[kPathPartBytes];  // from the last "." after the directory, dot included
};

// Splits `path`, stepping over two-byte characters whole so that a trail byte 0x5C is never
// taken for a backslash. Returns 1 when every part fitted, 0 when one was cut to 255 bytes
// (a path built from the parts would then name another file).
int SplitPath(const char* path, PathParts* parts);
