// Read-only views of a stretch of an open file, and a copy out of such a view that survives
// the file shrinking underneath it.
//
// A view reads what the file holds when the page is first touched. A file can become shorter
// than a view while the view is mapped (under Wine a Linux process can truncate a file that a
// Windows program has mapped; natively anybody can): touching a page past the new end then
// faults (SIGBUS, or an in-page exception on Windows). CopyOutOfView catches that fault and
// reports it, so that the caller ends the tile as a short read instead of the program ending.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/handles.h"

struct FileView {
    const uint8_t* bytes = nullptr;  // the first byte asked for
    void* base = nullptr;            // where the mapping starts (aligned down from `bytes`)
    uint64_t mappedBytes = 0;
    int64_t baseOffset = 0;     // the file offset of `base`
    void* mapping = nullptr;    // the mapping object where the platform has one
    uint64_t fileId[2] = {};    // which file is mapped, where the platform keeps views
};

// Maps `bytes` bytes of `file` from `offset` for reading; `view->bytes` then points at the byte
// at `offset`. A view that `view` still holds from an earlier call is kept when it maps the same
// file over a stretch that holds this one (only where the platform keeps views, see
// SetFileViewAside), and unmapped otherwise. 1 on success; 0 (and `view` empty) when the
// stretch cannot be mapped. The caller keeps the stretch within the file's size: on Windows a
// stretch beyond the end is refused, natively its pages beyond the end fault when touched.
int MapFileView(FileHandle file, int64_t offset, int64_t bytes, FileView* view);

// The file of the view is about to be closed. On Windows the view goes with it: while a view
// is mapped, Windows refuses every other program the truncation or deletion of the file.
// Natively it stays, for the next MapFileView of the same file (the same file read through
// another descriptor shows the same pages).
void SetFileViewAside(FileView* view);

// The fewest rows for which copying out of a view beats a seek and a read per row. On Windows
// under Wine a view costs about 330 µs to make and unmake (its server calls) and 0.7 µs a row,
// a seek and a read 2.3 µs a row: there short tiles are read row by row. Natively the view is
// kept from tile to tile, so it always pays.
int64_t FileViewMinimumRows();

// Unmaps a view from MapFileView. An empty view is ignored.
void UnmapFileView(FileView* view);

// Copies `rows` rows of `rowBytes` bytes out of a view: row i from `from` + i × `fromStride`
// to `to` + i × `toStride`. 1 when every byte was copied; 0 when a page of the view could not
// be read (the file was cut short under it), and then the copy stopped there.
int CopyOutOfView(uint8_t* to, int64_t toStride, const uint8_t* from, int64_t fromStride, int64_t rowBytes,
                  int64_t rows);
