// Creating a folder together with every missing folder above it.
#pragma once

// Makes sure that the folder `folder` (code page 932, at most 259 bytes, with or without a
// closing "\" or "/") exists: walks it from the root down, stepping over two-byte characters
// whole so that a trail byte 0x5C is never taken for a backslash, and creates each level that
// does not exist yet. The root ("C:\", "\", "/", "\\server\share\") is never created, nor is
// any level that exists. 1 when the folder exists at the end, 0 otherwise.
int MakeFolderPath(const char* folder);
