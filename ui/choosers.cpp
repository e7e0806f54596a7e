#include "ui/choosers.h"

#include <commdlg.h>
#include <shlobj.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>

#include "app/dropped_batch.h"
#include "formats/image_format.h"
#include "formats/source_load.h"
#include "image/source_image.h"
#include "platform/code_page.h"

namespace {

enum { kFilterBytes = 1024 };

// Appends `text` and its terminator at `*end`, within `limit`.
void AppendEntry(char** end, const char* limit, const char* text) {
    size_t length = std::strlen(text) + 1;
    if (*end + length >= limit) return;
    std::memcpy(*end, text, length);
    *end += length;
}

// The open dialog's filter: description and pattern pairs, every format that can be cut first
// together, then each alone; ended by an empty text. `patterns` receives every pattern in
// capitals, the file name field's first text.
void MakeFilter(char* filter, char* patterns) {
    char all[kFilterBytes / 4] = "";
    for (const ImageFormat* const* format = kImageFormats; *format != nullptr; ++format) {
        if (!CanCut(*format)) continue;
        if (all[0] != '\0') std::strncat(all, ";", sizeof all - std::strlen(all) - 1);
        std::strncat(all, (*format)->filterPatterns, sizeof all - std::strlen(all) - 1);
    }
    char* end = filter;
    const char* limit = filter + kFilterBytes - 1;
    char description[kFilterBytes / 4];
    std::snprintf(description, sizeof description, "画像ﾌｧｲﾙ (%s)", all);
    AppendEntry(&end, limit, description);
    AppendEntry(&end, limit, all);
    for (const ImageFormat* const* format = kImageFormats; *format != nullptr; ++format) {
        if (!CanCut(*format)) continue;
        AppendEntry(&end, limit, (*format)->filterName);
        AppendEntry(&end, limit, (*format)->filterPatterns);
    }
    *end = '\0';
    CopyPath(patterns, all);
    for (char* letter = patterns; *letter != '\0'; ++letter)
        if (*letter >= 'a' && *letter <= 'z') *letter = char(*letter - 'a' + 'A');
}

}  // namespace

int ChooseSourceFile(HWND owner, char* pathOut) {
    char filter[kFilterBytes];
    MakeFilter(filter, pathOut);
    char fileName[kPathBytes];
    CopyPath(fileName, pathOut);

    OPENFILENAMEA request = {};
    request.lStructSize = sizeof request;
    request.hwndOwner = owner;
    request.lpstrFilter = filter;
    request.nFilterIndex = 1;
    request.lpstrFile = fileName;
    request.nMaxFile = sizeof fileName;
    request.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY;
    request.lpstrDefExt = "*";
    if (GetOpenFileNameA(&request)) {
        CopyPath(pathOut, fileName);
        return 1;
    }
    // Cancelled, or the dialog could not be shown: the caller loads nothing.
    pathOut[0] = '\0';
    return 0;
}

int ChooseSaveFolder(HWND owner, char* folder) {
    char displayName[kPathBytes];
    CopyPath(displayName, folder);
    IMalloc* allocator = nullptr;
    if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return 0;

    // No root and no callback: the browser starts at the desktop with nothing preselected.
    BROWSEINFOA request = {};
    request.hwndOwner = owner;
    request.pszDisplayName = displayName;
    request.lpszTitle = "フォルダを選択してください";
    request.ulFlags = BIF_RETURNONLYFSDIRS;
    LPITEMIDLIST chosen = SHBrowseForFolderA(&request);
    int result = 0;
    if (chosen != nullptr) {
        // An item without a file-system path leaves the folder as it was.
        if (SHGetPathFromIDListA(chosen, displayName)) {
            CopyPath(folder, displayName);
            result = 1;
        }
        allocator->Free(chosen);
    }
    allocator->Release();
    return result;
}

int AcceptDroppedFile(HWND, char* pathOut, HDROP drop) {
    char name[kPathBytes] = "";
    int result = 0;
    // Nothing of a drop of several files is taken here, not even its first file.
    if (DroppedFileCount(drop) == 1 && DragQueryFileA(drop, 0, name, sizeof name) != 0) {
        // The name of any known format is taken, also of one that cannot be cut, so that the
        // load can refuse it with its own message; a file of any other kind is ignored without
        // one.
        if (FormatOfName(name) != nullptr) {
            CopyPath(pathOut, name);
            result = 1;
        }
    }
    DragFinish(drop);
    return result;
}

int DroppedFileCount(HDROP drop) { return int(DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0)); }

std::string DroppedFilesAsCommandLine(HDROP drop) {
    std::string commandLine;
    std::string name;
    const int count = DroppedFileCount(drop);
    for (int i = 0; i < count; ++i) {
        // Asked for its length first: a name longer than a path buffer is kept whole, so that the
        // list passes it over as too long, as it does on the icon's command line.
        const UINT length = DragQueryFileA(drop, UINT(i), nullptr, 0);
        if (length == 0) continue;
        name.assign(size_t(length) + 1, '\0');
        if (DragQueryFileA(drop, UINT(i), &name[0], length + 1) != length) continue;
        name.resize(length);
        AppendQuotedPath(&commandLine, name.c_str());
    }
    DragFinish(drop);
    return commandLine;
}
