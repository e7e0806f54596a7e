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

// Opens the record's source for a run that reads it through one handle: the handle, and the
// file's size in `fileBytes`; null (nothing left open) when it cannot be opened, is no longer the
// file that was loaded (FileMatchesRecord), its size cannot be had, or the record holds no valid
// plan. The run answers kTileSourceFailed then.
FileHandle OpenRecordedSource(const SourceImage* image, int64_t* fileBytes);

// The same for a reader that needs no plan (the preview, made at the load whatever the fields
// hold): the handle and the file's size, or null when it cannot be opened or is no longer the
// file that was loaded.
FileHandle OpenLoadedSource(const SourceImage* image, int64_t* fileBytes);

bool FactsMatchRecord(const SourceFacts& facts, const SourceImage* image);
