// Times single Win32 calls under Wine, the calls a cutter of this program's tiles makes per
// tile and per run, so that each can be weighed against the Wine floor (wine_floor.cpp).
//   bench_wine_calls.exe calls SOURCE.bmp FOLDER TILEWIDTH TILEHEIGHT [REPETITIONS]
//       SOURCE is a workload of the benchmark; FOLDER an empty folder on the same disk. Prints
//       one line per call: the median and the quartiles of its time in µs.
//   bench_wine_calls.exe cut plain|window SOURCE.bmp OUTFOLDER TILEWIDTH TILEHEIGHT
//       cuts the source with the calls tolvek.exe makes per tile (per tile: the source opened
//       without sharing, its header read after a seek, its size asked, the rows read with a seek
//       and a read each, or below a tile of 160 rows from a file mapping with one view made
//       and unmade; the tile written with three writes), the same tiles as the floors'. With
//       `window` on a worker thread while the main thread shows a window with a 40 ms timer
//       that sets a count text, and the worker turns a bar of 100 steps as tolvek does (a count
//       text set, the bar's text got and set, all across threads).
//   bench_wine_calls.exe start bare|window|settings SETTINGS.ini
//       a process that only starts and ends; that also shows a window with the program's
//       kind of controls and fonts until it is painted; that only writes the settings file at
//       exit. The wall time of the process is measured from outside.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <windows.h>
#include <commctrl.h>

#include "bench/tile_layout.h"

namespace {

double gTicksPerMicrosecond;  // process-wide: the performance counter's rate

double Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return double(now.QuadPart) / gTicksPerMicrosecond;
}

// Runs `call` `repetitions` times and prints the median and quartiles of one call in µs.
void Time(const char* what, int repetitions, const std::function<void(int)>& call) {
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        double started = Now();
        call(i);
        times.push_back(Now() - started);
    }
    std::sort(times.begin(), times.end());
    std::printf("%-72s median %9.1f µs  (quartiles %8.1f %8.1f; n=%d)\n", what, times[times.size() / 2],
                times[times.size() / 4], times[times.size() * 3 / 4], repetitions);
    std::fflush(stdout);
}

HANDLE OpenUnshared(const char* path) {
    return CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "%s failed: error %lu\n", what, GetLastError());
        ExitProcess(1);
    }
}

// A top-level window with a static text and a progress bar, its own thread's message loop;
// the worker thread's calls are timed while this one dispatches.
struct Panel {
    HWND window = nullptr, text = nullptr, bar = nullptr;
};

DWORD WINAPI CrossThreadCalls(void* parameter) {
    Panel* panel = static_cast<Panel*>(parameter);
    char text[64];
    Time("SetWindowTextA on a static text of another thread's window", 400, [&](int i) {
        std::snprintf(text, sizeof text, "%d / 768", i);
        SetWindowTextA(panel->text, text);
    });
    Time("SendMessageA(PBM_SETPOS) to a progress bar of another thread", 400,
         [&](int i) { SendMessageA(panel->bar, PBM_SETPOS, WPARAM(i % 100), 0); });
    Time("PostMessageA to another thread's window (nothing waits)", 400,
         [&](int) { PostMessageA(panel->window, WM_NULL, 0, 0); });
    PostMessageA(panel->window, WM_CLOSE, 0, 0);
    return 0;
}

LRESULT CALLBACK PanelProcedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    if (message == WM_CLOSE) {
        DestroyWindow(window);
        return 0;
    }
    if (message == WM_DESTROY) {
        PostQuitMessage(0);
        return 0;
    }
    return DefWindowProcA(window, message, w, l);
}

Panel MakePanel(bool withFont) {
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = PanelProcedure;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "BenchPanel";
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    windowClass.hbrBackground = HBRUSH(COLOR_BTNFACE + 1);
    RegisterClassA(&windowClass);
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS | ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);
    Panel panel;
    panel.window = CreateWindowExA(0, "BenchPanel", "bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 480, 320,
                                   nullptr, nullptr, windowClass.hInstance, nullptr);
    panel.text = CreateWindowExA(0, "STATIC", "0 / 768", WS_CHILD | WS_VISIBLE, 10, 10, 200, 20, panel.window,
                                 nullptr, windowClass.hInstance, nullptr);
    panel.bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 10, 40, 300, 20, panel.window,
                                nullptr, windowClass.hInstance, nullptr);
    if (withFont) {
        // The dialog's kind of font and a few more controls, as a dialog of the program has.
        HFONT font = CreateFontA(-12, 0, 0, 0, FW_NORMAL, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, "MS UI Gothic");
        const char* classes[] = {"BUTTON", "EDIT", "BUTTON", "EDIT", "COMBOBOX", WC_LISTVIEWA};
        for (int i = 0; i < 6; ++i) {
            HWND control = CreateWindowExA(0, classes[i], "x", WS_CHILD | WS_VISIBLE, 10, 70 + 30 * i, 200, 24,
                                           panel.window, nullptr, windowClass.hInstance, nullptr);
            SendMessageA(control, WM_SETFONT, WPARAM(font), TRUE);
        }
        SendMessageA(panel.text, WM_SETFONT, WPARAM(font), TRUE);
    }
    UpdateWindow(panel.window);
    return panel;
}

void RunMessages() {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

void WriteSettings(const char* path) {
    const char* keys[][2] = {{"DEVW", "256"}, {"DEVH", "256"}, {"DEVX", "2"}, {"DEVY", "2"},
                             {"MODE", "0"},   {"DIR", "2"},    {"SAVE", "Z:\\tmp\\out"}};
    for (auto& key : keys) WritePrivateProfileStringA("PARAM", key[0], key[1], path);
}

// The size-mode layout of `source` into `folder`: its header read through an open without sharing.
floor_layout::Layout PlanFromSource(const char* source, const char* folder, const char* width, const char* height) {
    uint8_t header[54];
    HANDLE file = OpenUnshared(source);
    DWORD got = 0;
    Check(file != INVALID_HANDLE_VALUE && ReadFile(file, header, 54, &got, nullptr) && got == 54, "header");
    CloseHandle(file);
    floor_layout::Layout layout;
    Check(layout.Plan(header, source, folder, "size", width, height, '\\'), "layout");
    return layout;
}

int Calls(char** argv, int repetitions) {
    const char* source = argv[2];
    std::string folder = argv[3];
    floor_layout::Layout layout = PlanFromSource(source, folder.c_str(), argv[4], argv[5]);
    uint8_t header[54];
    DWORD got = 0;
    HANDLE file;
    int64_t tileHeight = layout.rows.regular, rowBytes = layout.columns.regular * layout.bytesPerPixel;
    int64_t bandBytes = tileHeight * layout.sourceStride;
    int64_t bandOffset = layout.BandOffset(0);
    std::vector<uint8_t> band(size_t(std::max(layout.rows.regular, layout.rows.last) * layout.sourceStride));
    std::vector<uint8_t> tile(size_t(layout.LargestTileBytes()));
    std::printf("source %s: %lld × %lld, tiles %lld × %lld, band %lld bytes, tile row %lld bytes\n", source,
                (long long)layout.width, (long long)layout.height, (long long)layout.columns.regular,
                (long long)tileHeight, (long long)bandBytes, (long long)rowBytes);

    Time("CreateFileA(source, share 0) + CloseHandle", repetitions, [&](int) {
        HANDLE f = OpenUnshared(source);
        Check(f != INVALID_HANDLE_VALUE, "open");
        CloseHandle(f);
    });
    file = OpenUnshared(source);
    Check(file != INVALID_HANDLE_VALUE, "open");
    Time("GetFileSizeEx", repetitions, [&](int) {
        LARGE_INTEGER value;
        GetFileSizeEx(file, &value);
    });
    Time("SetFilePointerEx + ReadFile of the 54-byte header", repetitions, [&](int) {
        LARGE_INTEGER at = {};
        SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
        ReadFile(file, header, 54, &got, nullptr);
    });
    Time("SetFilePointerEx + ReadFile of one tile row", repetitions, [&](int i) {
        LARGE_INTEGER at;
        at.QuadPart = bandOffset + (i % tileHeight) * layout.sourceStride;
        SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
        ReadFile(file, band.data(), DWORD(rowBytes), &got, nullptr);
    });
    Time("ReadFile of a tile row's band (OVERLAPPED offset, one call)", std::max(20, repetitions / 10), [&](int i) {
        OVERLAPPED at = {};
        at.Offset = DWORD(layout.BandOffset(i % layout.rows.count));
        ReadFile(file, band.data(), DWORD(layout.BandBytes(i % layout.rows.count)), &got, &at);
    });
    Time("CreateFileMappingA + MapViewOfFile(band) + UnmapViewOfFile + CloseHandle", repetitions, [&](int) {
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, SIZE_T(bandOffset + bandBytes));
        Check(view != nullptr, "view");
        UnmapViewOfFile(view);
        CloseHandle(mapping);
    });
    Time("the same with one tile's rows copied out of the view", repetitions, [&](int i) {
        HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
        const uint8_t* view = static_cast<const uint8_t*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0));
        Check(view != nullptr, "view");
        int64_t column = i % layout.columns.count;
        layout.CutTile(i / layout.columns.count % layout.rows.count, column,
                       view + layout.BandOffset(i / layout.columns.count % layout.rows.count), tile.data());
        UnmapViewOfFile(view);
        CloseHandle(mapping);
    });
    CloseHandle(file);

    int64_t tileBytes = layout.CutTile(0, 0, band.data(), tile.data());
    std::vector<std::string> names;
    for (int i = 0; i < repetitions; ++i) names.push_back(folder + "\\t" + std::to_string(i) + ".bmp");
    auto writeTile = [&](const std::string& name, int writes) {
        HANDLE out = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        Check(out != INVALID_HANDLE_VALUE, "create");
        DWORD written;
        if (writes == 1) {
            WriteFile(out, tile.data(), DWORD(tileBytes), &written, nullptr);
        } else {
            WriteFile(out, tile.data(), 14, &written, nullptr);
            WriteFile(out, tile.data() + 14, 40, &written, nullptr);
            WriteFile(out, tile.data() + 54, DWORD(tileBytes - 54), &written, nullptr);
        }
        CloseHandle(out);
    };
    auto emptyNames = [&]() {
        for (auto& name : names) CloseHandle(CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    };
    emptyNames();
    Time("tile file, name present (empty): CreateFileA + 1 WriteFile + CloseHandle", repetitions,
         [&](int i) { writeTile(names[i], 1); });
    emptyNames();
    Time("tile file, name present (empty): CreateFileA + 3 WriteFile + CloseHandle", repetitions,
         [&](int i) { writeTile(names[i], 3); });
    Time("tile file over a full old tile: CreateFileA + 1 WriteFile + CloseHandle", repetitions,
         [&](int i) { writeTile(names[i], 1); });
    HANDLE one = CreateFileA(names[0].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    Time("WriteFile of 14 bytes (one more write on an open tile)", repetitions,
         [&](int) { WriteFile(one, tile.data(), 14, &written, nullptr); });
    CloseHandle(one);
    for (auto& name : names) DeleteFileA(name.c_str());

    std::string settings = folder + "\\settings.ini";
    Time("WritePrivateProfileStringA of one key (a 7-key settings file)", repetitions / 10 + 1,
         [&](int i) { WritePrivateProfileStringA("PARAM", "DEVW", std::to_string(i).c_str(), settings.c_str()); });
    Time("WritePrivateProfileStringA × 7 (the settings at exit)", 20, [&](int) { WriteSettings(settings.c_str()); });
    DeleteFileA(settings.c_str());

    Panel panel = MakePanel(false);
    char text[64];
    Time("SetWindowTextA on a static text of this thread's window", 400, [&](int i) {
        std::snprintf(text, sizeof text, "%d / 768", i);
        SetWindowTextA(panel.text, text);
    });
    HANDLE worker = CreateThread(nullptr, 0, CrossThreadCalls, &panel, 0, nullptr);
    RunMessages();
    WaitForSingleObject(worker, INFINITE);
    return 0;
}

struct Cut {
    char** argv;
    Panel* panel;  // null: no window
};

DWORD WINAPI CutLikeTolvek(void* parameter) {
    Cut* cut = static_cast<Cut*>(parameter);
    char** argv = cut->argv;
    const char* source = argv[3];
    floor_layout::Layout layout = PlanFromSource(source, argv[4], argv[5], argv[6]);
    uint8_t header[54];
    DWORD got = 0;
    HANDLE file;
    std::vector<uint8_t> band(size_t(std::max(layout.rows.regular, layout.rows.last) * layout.sourceStride));
    std::vector<uint8_t> tile(size_t(layout.LargestTileBytes()));
    int64_t total = layout.rows.count * layout.columns.count, unit = 1;
    while (total / unit > 100) unit *= 10;
    int64_t index = 0;
    for (int64_t row = 0; row < layout.rows.count; ++row) {
        for (int64_t column = 0; column < layout.columns.count; ++column, ++index) {
            file = OpenUnshared(source);
            Check(file != INVALID_HANDLE_VALUE, "open");
            LARGE_INTEGER at = {}, size;
            SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
            ReadFile(file, header, 54, &got, nullptr);
            GetFileSizeEx(file, &size);
            int64_t height = layout.rows.Length(row), first = layout.BandOffset(row);
            int64_t left = column * layout.columns.regular * layout.bytesPerPixel;
            int64_t rowBytes = layout.columns.Length(column) * layout.bytesPerPixel;
            // The rows gathered at the source's stride into `band`, so that CutTile lays them out.
            if (height < 160) {
                for (int64_t i = 0; i < height; ++i) {
                    at.QuadPart = first + i * layout.sourceStride + left;
                    SetFilePointerEx(file, at, nullptr, FILE_BEGIN);
                    ReadFile(file, band.data() + i * layout.sourceStride + left, DWORD(rowBytes), &got, nullptr);
                }
            } else {
                HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
                int64_t start = first / 65536 * 65536;
                const uint8_t* view = static_cast<const uint8_t*>(
                    MapViewOfFile(mapping, FILE_MAP_READ, 0, DWORD(start), SIZE_T(first - start + height * layout.sourceStride)));
                Check(view != nullptr, "view");
                for (int64_t i = 0; i < height; ++i)
                    std::memcpy(band.data() + i * layout.sourceStride + left,
                                view + (first - start) + i * layout.sourceStride + left, size_t(rowBytes));
                UnmapViewOfFile(view);
                CloseHandle(mapping);
            }
            CloseHandle(file);
            int64_t bytes = layout.CutTile(row, column, band.data(), tile.data());
            std::string path = layout.TilePath(row, column);
            HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            Check(out != INVALID_HANDLE_VALUE, "create");
            DWORD written;
            WriteFile(out, tile.data(), 14, &written, nullptr);
            WriteFile(out, tile.data() + 14, 40, &written, nullptr);
            WriteFile(out, tile.data() + 54, DWORD(bytes - 54), &written, nullptr);
            CloseHandle(out);
            if (cut->panel && (index + 1) % unit == 0) {
                char text[128];
                std::snprintf(text, sizeof text, "%lld/%lld", (long long)(index + 1), (long long)total);
                SetWindowTextA(cut->panel->text, text);
                GetWindowTextA(cut->panel->bar, text, sizeof text);
                text[index / unit] = '-';
                SetWindowTextA(cut->panel->bar, text);
            }
        }
    }
    if (cut->panel) PostMessageA(cut->panel->window, WM_CLOSE, 0, 0);
    return 0;
}

int CutWith(char** argv) {
    Cut cut = {argv, nullptr};
    if (std::strcmp(argv[2], "window") != 0) return CutLikeTolvek(&cut);
    Panel panel = MakePanel(true);
    // The bar as a text of 100 characters at most, as tolvek's.
    DestroyWindow(panel.bar);
    panel.bar = CreateWindowExA(0, "STATIC", std::string(100, '*').c_str(), WS_CHILD | WS_VISIBLE, 10, 40, 400, 20,
                                panel.window, nullptr, GetModuleHandleA(nullptr), nullptr);
    cut.panel = &panel;
    SetTimer(panel.window, 1, 40, nullptr);
    HANDLE worker = CreateThread(nullptr, 0, CutLikeTolvek, &cut, 0, nullptr);
    MSG message;
    int ticks = 0;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        if (message.message == WM_TIMER) {
            char text[32];
            std::snprintf(text, sizeof text, "%d", ++ticks);
            SetWindowTextA(panel.text, text);
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    WaitForSingleObject(worker, INFINITE);
    return 0;
}

// A process that starts, perhaps shows a window or writes the settings, and ends.
int Start(const char* what, const char* settings) {
    if (std::strcmp(what, "window") == 0) {
        Panel panel = MakePanel(true);
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
        DestroyWindow(panel.window);
    } else if (std::strcmp(what, "settings") == 0) {
        WriteSettings(settings);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    gTicksPerMicrosecond = double(frequency.QuadPart) / 1e6;
    if ((argc == 6 || argc == 7) && std::strcmp(argv[1], "calls") == 0)
        return Calls(argv, argc == 7 ? std::atoi(argv[6]) : 300);
    if (argc == 4 && std::strcmp(argv[1], "start") == 0) return Start(argv[2], argv[3]);
    if (argc == 7 && std::strcmp(argv[1], "cut") == 0) return CutWith(argv);
    std::fprintf(stderr, "usage: bench_wine_calls.exe calls SOURCE FOLDER TILEWIDTH TILEHEIGHT [N] | cut plain|window SOURCE FOLDER "
                 "TILEWIDTH TILEHEIGHT | start bare|window|settings INI\n");
    return 2;
}
