// The report of the last run: which tiles were written, shown when an interactive run ends.
#pragma once

#include <cstdint>

enum {
    kRunReportBytes = 2600,
    kFormattedBytes = 1024,  // a formatted text, terminator included; the report is cut there
};

struct RunReport {
    char text[kRunReportBytes];  // code page 932, lines ended by "\n"; first member, so the
                                 // report's address is its text's
    int32_t unsavedTiles;        // tiles of the run that could not be written
};

extern RunReport runReport;

// Starts the report afresh: the heading line and the source line with its arrow.
void StartReport(RunReport* report, const char* baseName, const char* extension);

// Adds a processed tile by the listing rule: all tiles of a run of at most 10; otherwise the
// first seven positions, then three gap lines and the tile that ends the run (the last
// position, or the one during which a stop was asked for).
void AddTileToReport(RunReport* report, int32_t index, int32_t total, int stopping, const char* tileName);

// Closes the report. When tiles could not be written, a last line says how many; room is made
// for it within the 1023 bytes of text, so the limit never swallows it.
void FinishReport(RunReport* report, int32_t unsavedTiles);
