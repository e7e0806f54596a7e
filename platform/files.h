// File operations of the platform, as the logic uses them.
// Every open is exclusive (no sharing), for reading and for writing alike: while this
// program holds a file, nobody else can open it, and a file held by another is refused.
#pragma once

#include <cstdint>

#include "platform/handles.h"

// Opens an existing file for reading. Null when it cannot be opened.
FileHandle OpenFileForReading(const char* path);

// Creates a file for writing, replacing any file of that name. Null when it cannot be created.
FileHandle CreateFileForWriting(const char* path);

// Creates a file for writing that does not exist yet. Null when something of that name exists
// or it cannot be created.
FileHandle CreateNewFileForWriting(const char* path);

// 1 when the handle was closed cleanly (all written data accepted), 0 otherwise.
int CloseFileHandle(FileHandle file);

// Moves the file position to `offset` bytes from the start of the file. 1 on success.
int SetFilePosition(FileHandle file, int64_t offset);

// Reads up to `bytes` bytes at the current position; `bytesRead` receives how many came.
// 1 when the read itself did not fail (a short count at the end of the file is no failure).
int ReadFromFile(FileHandle file, void* buffer, uint32_t bytes, uint32_t* bytesRead);

// The most bytes that one read or write asks for: any count a call takes fits its 32 bits.
const uint32_t kFilePieceBytes = 1u << 30;

// Calls `step(piece)` for each piece of `bytes` in order, each at most kFilePieceBytes, until
// one answers false. True when every piece was done.
template <typename Step>
bool ForEachFilePiece(uint64_t bytes, Step step) {
    while (bytes > 0) {
        uint32_t piece = bytes < kFilePieceBytes ? uint32_t(bytes) : kFilePieceBytes;
        if (!step(piece)) return false;
        bytes -= piece;
    }
    return true;
}

// Writes `bytes` bytes at the current position. 1 only when every byte was written.
int WriteToFile(FileHandle file, const void* buffer, uint32_t bytes);

// Size of an open file in bytes. 1 on success.
int GetOpenFileSize(FileHandle file, int64_t* size);

// What tells one version of a file from the next: its size and the time it was last written,
// in the platform's own units.
struct FileStamp {
    int64_t bytes;
    uint64_t written;
};
inline bool operator==(const FileStamp& a, const FileStamp& b) { return a.bytes == b.bytes && a.written == b.written; }

// The stamp of an open file. 1 on success.
int GetOpenFileStamp(FileHandle file, FileStamp* stamp);

// Deletes a file. 1 on success.
int RemoveFile(const char* path);

// 1 when `path` names an existing folder (a file of that name is no folder).
int FolderExists(const char* path);

// Creates the one folder `path`; the folder above it must exist. 1 when it was created.
int CreateOneFolder(const char* path);

// 1 when something of that name exists (a file or a folder).
int PathExists(const char* path);

// Puts the file `replacement` in the place of `target` in one step, once its bytes are on the
// disk, so that `target` is either the old file or the whole new one. A read-only `target` is
// not replaced. 1 on success; 0 otherwise, and both files are then as they were.
int ReplaceFileWith(const char* replacement, const char* target);

// Renames the file `from` to `to` in the same folder, replacing a file `to` as
// CreateFileForWriting would (not a read-only one). Not flushed: a crash may leave either name.
// 1 on success; 0 otherwise, and both files are then as they were.
int RenameFileOver(const char* from, const char* to);

// Writes into the file at `path`; 1 when everything was written.
using TemporaryFileWriter = int (*)(const char* path, void* context);

// Replaces the file `target` in one step: `temporary`, a name in the same folder, becomes a
// byte-for-byte copy of `target` (an empty file when there is no `target`), `write` changes
// it, and ReplaceFileWith puts it in the place of `target`. 1 on success; 0 when any step
// fails (`target` unreadable, the copy or the write incomplete, a read-only `target` or
// folder), and then `target` is as it was and `temporary` is gone.
int ReplaceFileInOneStep(const char* target, const char* temporary, TemporaryFileWriter write, void* context);
