#include "ui/choosers.h"

#include <commdlg.h>
#include <shlobj.h>
#include <shellapi.h>

#include "image/error_box.h"
#include "image/source_image.h"
#include "platform/code_page.h"

int ChooseSourceFile(HWND owner, char* pathOut) {
    CopyPath(pathOut, "*.BMP;*.PNG");
    char fileName[kPathBytes];
    CopyPath(fileName, pathOut);

    // Description and pattern pairs, both kinds first; the literal's own terminator is the
    // list's final NUL.
    static const char kFilter[] =
        "画像ﾌｧｲﾙ (*.bmp;*.png)\0*.bmp;*.png\0BMPﾌｧｲﾙ (*.bmp)\0*.bmp\0PNGﾌｧｲﾙ (*.png)\0*.png\0";
    OPENFILENAMEA request = {};
    request.lStructSize = sizeof request;
    request.hwndOwner = owner;
    request.lpstrFilter = kFilter;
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

int AcceptDroppedFile(HWND owner, char* pathOut, HDROP drop) {
    UINT count = DragQueryFileA(drop, 0xFFFFFFFF, nullptr, 0);
    if (count >= 2) {
        // Nothing of the drop is taken, not even its first file.
        ShowErrorBox(reinterpret_cast<WindowHandle>(owner), "複数ファイル不可");
        DragFinish(drop);
        return 0;
    }
    char name[kPathBytes] = "";
    int result = 0;
    if (DragQueryFileA(drop, 0, name, sizeof name) != 0) {
        // A JPEG name is taken too, so that the load can refuse it with its own message; a file
        // of any other kind is ignored without one.
        int kind = ClassifyExtension(name);
        if (kind == kFileBitmap || kind == kFileJpeg || kind == kFilePng) {
            CopyPath(pathOut, name);
            result = 1;
        }
    }
    DragFinish(drop);
    return result;
}
