// The floor under Wine: the least that a Win32 cutter of this program's tiles must do there,
// run in the same Wine and prefix as tolvek.exe and writing the same tiles (tile_layout.h).
//   bench_wine_floor.exe reopen SOURCE.bmp OUTFOLDER size|blocks A B
//       for every tile the source is opened without sharing and closed again; at the first tile
//       of a row of tiles the row's band of source rows is read through that open with one
//       ReadFile. Each tile file is created, written with one WriteFile and closed.
//   bench_wine_floor.exe view SOURCE.bmp OUTFOLDER size|blocks A B
//       the source opened once and one view of the whole of it for the run; the tiles written
//       as above.
//   bench_wine_floor.exe window SOURCE.bmp OUTFOLDER size|blocks A B
//       as reopen, on a second thread, while the first shows one plain window and serves its
//       messages: the least that a cutter which shows a window pays under Wine.
// Exits 0 when every tile was written, 1 when a call failed (told on stderr), 2 on bad input.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <windows.h>

#include "bench/tile_layout.h"

namespace {

bool Fail(const char* what, const std::string& path) {
    std::fprintf(stderr, "%s %s: error %lu\n", what, path.c_str(), GetLastError());
    return false;
}

// Reads `bytes` bytes from `offset` with one ReadFile (the offset in the OVERLAPPED: no seek).
bool ReadAt(HANDLE file, int64_t offset, uint8_t* to, int64_t bytes) {
    OVERLAPPED at = {};
    at.Offset = DWORD(uint64_t(offset));
    at.OffsetHigh = DWORD(uint64_t(offset) >> 32);
    DWORD read = 0;
    return ReadFile(file, to, DWORD(bytes), &read, &at) && read == DWORD(bytes);
}

bool WriteTile(const std::string& path, const uint8_t* bytes, int64_t count) {
    HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return Fail("create", path);
    DWORD written = 0;
    bool ok = WriteFile(out, bytes, DWORD(count), &written, nullptr) && written == DWORD(count);
    if (!CloseHandle(out) || !ok) return Fail("write", path);
    return true;
}

HANDLE OpenUnshared(const char* source) {
    return CreateFileA(source, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

int CutWithReopen(char** argv) {
    const char* source = argv[2];
    uint8_t header[floor_layout::HeaderBytes];
    HANDLE file = OpenUnshared(source);
    if (file == INVALID_HANDLE_VALUE) return Fail("open", source), 1;
    bool read = ReadAt(file, 0, header, sizeof header);
    CloseHandle(file);
    floor_layout::Layout layout;
    if (!read || !layout.Plan(header, source, argv[3], argv[4], argv[5], argv[6], '\\')) return 2;

    std::vector<uint8_t> band(size_t(std::max(layout.rows.regular, layout.rows.last) * layout.sourceStride));
    std::vector<uint8_t> tile(size_t(layout.LargestTileBytes()));
    for (int64_t row = 0; row < layout.rows.count; ++row) {
        for (int64_t column = 0; column < layout.columns.count; ++column) {
            file = OpenUnshared(source);
            if (file == INVALID_HANDLE_VALUE) return Fail("open", source), 1;
            bool ok = column != 0 || ReadAt(file, layout.BandOffset(row), band.data(), layout.BandBytes(row));
            CloseHandle(file);
            if (!ok) return Fail("read", source), 1;
            int64_t bytes = layout.CutTile(row, column, band.data(), tile.data());
            if (!WriteTile(layout.TilePath(row, column), tile.data(), bytes)) return 1;
        }
    }
    return 0;
}

int CutFromOneView(char** argv) {
    const char* source = argv[2];
    HANDLE file = CreateFileA(source, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE) return Fail("open", source), 1;
    HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (!mapping) return Fail("map", source), 1;
    const uint8_t* view = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
    if (!view) return Fail("view", source), 1;
    floor_layout::Layout layout;
    if (!layout.Plan(view, source, argv[3], argv[4], argv[5], argv[6], '\\')) return 2;

    std::vector<uint8_t> tile(size_t(layout.LargestTileBytes()));
    for (int64_t row = 0; row < layout.rows.count; ++row) {
        const uint8_t* band = view + layout.BandOffset(row);
        for (int64_t column = 0; column < layout.columns.count; ++column) {
            int64_t bytes = layout.CutTile(row, column, band, tile.data());
            if (!WriteTile(layout.TilePath(row, column), tile.data(), bytes)) return 1;
        }
    }
    UnmapViewOfFile(view);
    CloseHandle(mapping);
    CloseHandle(file);
    return 0;
}

// The cut of the window form, on its own thread: `argv` in, the result out, the window told.
struct WindowCut {
    char** argv;
    HWND window;
    int result;
};

DWORD WINAPI CutBesideWindow(void* parameter) {
    WindowCut* cut = static_cast<WindowCut*>(parameter);
    cut->result = CutWithReopen(cut->argv);
    PostMessageA(cut->window, WM_APP, 0, 0);
    return 0;
}

int CutWithWindow(char** argv) {
    WindowCut cut = {argv, nullptr, 1};
    cut.window = CreateWindowA("STATIC", "floor", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 200, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
    if (cut.window == nullptr) return Fail("window", argv[2]), 1;
    HANDLE thread = CreateThread(nullptr, 0, CutBesideWindow, &cut, 0, nullptr);
    if (thread == nullptr) return Fail("thread", argv[2]), 1;
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0 && message.message != WM_APP) DispatchMessageA(&message);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    DestroyWindow(cut.window);
    return cut.result;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 7 && std::strcmp(argv[1], "reopen") == 0) return CutWithReopen(argv);
    if (argc == 7 && std::strcmp(argv[1], "view") == 0) return CutFromOneView(argv);
    if (argc == 7 && std::strcmp(argv[1], "window") == 0) return CutWithWindow(argv);
    std::fprintf(stderr, "usage: bench_wine_floor.exe reopen|view|window SOURCE OUTFOLDER size|blocks A B\n");
    return 2;
}
