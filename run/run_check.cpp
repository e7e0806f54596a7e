#include "run/run_check.h"

#include "app/folder_path.h"
#include "app/settings.h"
#include "platform/code_page.h"
#include "platform/error_box.h"

int CheckBeforeRun(const SourceImage* image, const AppContext* context) {
    WindowHandle owner = context->dialogWindow;
    if (currentSettings.DIR == kDestinationFolder) {
        if (currentSettings.SAVE[0] == '\0') {
            ShowErrorBox(owner, "保存フォルダを設定してください");
            return 0;
        }
        // Made level by level here: MakeSureDirectoryPathExists walks the path byte by byte and
        // cuts it at a trail byte 0x5C (表 is 95 5C), making a stray folder or failing below a
        // parent that cannot be written to although the folder exists.
        char folder[kPathBytes];
        CopyPath(folder, currentSettings.SAVE);
        if (!MakeFolderPath(folder)) {
            ShowErrorBox(owner, "保存フォルダが作成できません\n設定を確認してください");
            return 0;
        }
    }
    if (image->loaded != 1) {
        ShowErrorBox(owner, "ファイルを選択してください");
        return 0;
    }
    if (image->planValid == 0) {
        ShowErrorBox(owner, "分割サイズを正しく設定してください");
        return 0;
    }
    return 1;
}
