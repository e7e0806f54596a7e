// What a JPEG run (formats/jpeg/jpeg_tiles.h) has written, read from its private state: for the
// tests that check how its tiles were made. Defined in jpeg_tiles.cpp beside that state; no
// production file includes this header.
#pragma once

#include <cstdint>

struct JpegTileRun;

// How many of the written tiles were lossless and re-encoded.
void CountJpegTiles(const JpegTileRun* run, int32_t* lossless, int32_t* reencoded);
