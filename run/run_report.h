// The report of the last run: which tiles were written, shown when an interactive run ends.
#pragma once

#include <cstdint>

#include "platform/code_page.h"

enum {
    kRunReportBytes = 2600,
    kFormattedBytes = 1024,  // a formatted text, terminator included; the report is cut there
};

struct RunReport {
    char text[kRunReportBytes];  // code page 932, lines ended by "\n"; first member, so the
                                 // report's address is its text's
    int32_t unsavedTiles;        // tiles of the run that could not be written
    // The last tile added and whether it was listed, and how many tiles are listed: a run that
    // ends early lists its last tile after the gap lines.
    char lastTile[kPathBytes];
    int32_t lastTileListed;
    int32_t tilesListed;
    // What became of the source: 0 when it served the run; kTileSourceFailed when it failed
    // during the run; kTileSourceDamaged when it was found damaged before its first tile and is
    // refused whole (the report's text is then not shown: the format's refusal is).
    int32_t sourceTrouble;
};

extern RunReport runReport;

// Starts the report afresh: the heading line (the format's words) and the source line with its
// arrow.
void StartReport(RunReport* report, const char* heading, const char* baseName, const char* extension);

// Adds a processed tile by the listing rule: all tiles of a run of at most 10; otherwise the
// first seven positions, then three gap lines and the tile that ends the run (the last
// position, or the one during which a stop was asked for). The gap lines stand only where a tile
// line stands before them.
void AddTileToReport(RunReport* report, int32_t index, int32_t total, int stopping, const char* tileName);

// The source failed during the run (it changed or could no longer be read): the last tile
// written is listed as after a stop, and a line says that the rest was not cut for that reason.
void ReportSourceFailure(RunReport* report);

// The source was found damaged before its first tile: nothing of it was cut.
void ReportSourceDamaged(RunReport* report);

// A line the format has to say of the run (formats/image_format.h), before the closing line.
void AddNoteToReport(RunReport* report, const char* note);

// The tiles were converted into the format named `formatName` (its row's name, "PNG"): the line
// that says so, where a format's own line would stand.
void ReportConversion(RunReport* report, const char* formatName);

// Closes the report. When tiles could not be written, a last line says how many; room is made
// for it within the 1023 bytes of text, so the limit never swallows it.
void FinishReport(RunReport* report, int32_t unsavedTiles);
