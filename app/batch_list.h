// The list of images to cut in batch mode, taken from the command line as the Windows shell
// writes it: a path in double quotes when it holds a space, otherwise bare.
#pragma once

#include "app/app_context.h"
#include "formats/source_load.h"

// One scan step over `text`: finds the next double-quoted path and copies it, cut to
// `capacity` − 1 bytes, into `out`. `*found` is 1 when a path was copied, else 0 and `out` is
// left alone. Returns where the scan goes on, or null when it is over: no opening quote before
// the last character, an opening quote without a closing one, an empty pair "" (which ends the
// whole scan), or a path whose closing quote ends the text. `fullLength`, when given, receives
// the path's length before the cut.
const char* NextQuotedPath(char* out, const char* text, int capacity, int* found, size_t* fullLength = nullptr);

// One scan step over a command line. Blanks (space, tab) before the next candidate are
// skipped. A candidate that opens with a double quote is read by NextQuotedPath, with all its
// endings of the scan. Any other candidate is a bare word: the bytes up to the next blank, the
// next double quote or the end of the text, cut to `capacity` − 1 bytes; bare words are never
// joined, since the shell hands over a path with a space only in quotes. `*found` and the result
// and `fullLength` as for NextQuotedPath; a text of blanks only ends the scan with nothing found.
const char* NextCommandLinePath(char* out, const char* text, int capacity, int* found, size_t* fullLength = nullptr);

// Fills batchCount and batchList with every candidate path that can be cut with the settings in
// force: a path of at most 259 bytes, a file accepted by LoadSourceImage in a format that is cut,
// a valid plan in the current mode. The list is one zero-filled block of kPathBytes slots. Every
// path passed over goes into batchSkips with its reason, once however often it is given, without
// a message; batchSkips also tells whether the settings themselves cut nothing.
void BuildBatchList(AppContext* context, const char* commandLine);

// Gives the list back and sets batchCount to 0. Harmless on an empty or released list.
void ReleaseBatchList(AppContext* context);
