// Whether a source being cut is still the one that was loaded. A run opens the file anew; the
// file may have been rewritten or replaced in between. The run cuts it only when its stamp (size
// and last write) is still the one the load found, and what its format's judge reads off it
// still agrees with the record (the size as shown, the depth its sizes are counted at, the row
// order): otherwise no tile is cut, and the run answers kTileSourceFailed.
#pragma once

#include "formats/image_format.h"
#include "platform/files.h"

struct SourceImage;

// `file` is the source, open for the run.
bool FileMatchesRecord(FileHandle file, const SourceImage* image);

bool FactsMatchRecord(const SourceFacts& facts, const SourceImage* image);
