// Rows of an open file copied into memory, the way this platform does it best; and the
// read-only views of a stretch of a file that it may use for that, with a copy out of a view that
// survives the file shrinking underneath it.
//
// A view reads what the file holds when the page is first touched. A file can become shorter
// than a view while the view is mapped (under Wine a Linux process can truncate a file that a
// Windows program has mapped; natively anybody can): touching a page past the new end then
// faults (SIGBUS, or an in-page exception on Windows). CopyOutOfView catches that fault and
// reports it, so that the caller ends the copy as a short read instead of the program ending.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/handles.h"

// Copies `rows` rows of `rowBytes` bytes out of `file`: row i from file offset `offset` +
// i × `fileStride` to `to` + i × `toStride`. Rows that lie end to end alike in the file and in
// memory (the two strides equal) come in one read, gaps between them included; rows apart come
// through a view of the file or a read per row, whichever costs less here. 1 when every byte was
// copied; 0 when a row lies beyond the file's end, a read fails or comes up short, or the file
// was cut short under the copy, and then what was copied is not to be used. `file` is read from
// wherever its position stands and left anywhere.
int ReadFileRows(FileHandle file, int64_t offset, int64_t fileStride, int64_t rowBytes, int64_t rows, uint8_t* to,
                 int64_t toStride);

// A view of a stretch of a file; what it holds is the platform's own.
struct FileView;

// Maps `bytes` bytes of `file` from `offset` for reading. Null when the stretch cannot be
// mapped. The caller keeps the stretch within the file's size: on Windows a stretch beyond the
// end is refused, natively its pages beyond the end fault when touched.
FileView* MapFileView(FileHandle file, int64_t offset, int64_t bytes);

// The byte at `offset` of the view's file.
const uint8_t* FileViewBytes(const FileView* view);

// Unmaps a view from MapFileView. Null is ignored. On Windows a view must go before its file is
// closed: while a view is mapped, Windows refuses every other program the truncation or deletion
// of the file.
void UnmapFileView(FileView* view);

// Copies `rows` rows of `rowBytes` bytes out of a view: row i from `from` + i × `fromStride`
// to `to` + i × `toStride`. 1 when every byte was copied; 0 when a page of the view could not
// be read (the file was cut short under it), and then the copy stopped there.
int CopyOutOfView(uint8_t* to, int64_t toStride, const uint8_t* from, int64_t fromStride, int64_t rowBytes,
                  int64_t rows);
