// Whether a source being cut is still the one that was loaded. A run opens the file anew and
// reads what its format's judge reads off it; the file may have been replaced in between. The
// run cuts it only when it still agrees with the record (the size as shown, the depth its
// sizes are counted at, the row order): tiles of another size or depth than the plan was made
// for are refused before the first tile, and the run answers kTileSourceFailed.
#pragma once

#include "formats/image_format.h"

struct SourceImage;

bool FactsMatchRecord(const SourceFacts& facts, const SourceImage* image);
