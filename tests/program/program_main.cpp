// Runs the tests of the real program. The built program's path comes as --tolvek=PATH; a Unix
// path (as CTest gives it under Wine) is turned into the Windows path that the prefix maps it
// to, by Wine's own conversion (kernel32's wine_get_dos_file_name, as winepath -w uses it).
#include <cstdio>
#include <cstring>
#include <string>

#include <windows.h>

#include <gtest/gtest.h>

#include "tests/program/program_process.h"

namespace {

// The Windows path for a Unix one, or "" where the conversion is not there (not under Wine).
std::string DosPathOf(const std::string& unixPath) {
    using Convert = WCHAR* (CDECL*)(const char*);
    auto convert = reinterpret_cast<Convert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_dos_file_name")));
    if (convert == nullptr) return "";
    WCHAR* wide = convert(unixPath.c_str());
    if (wide == nullptr) return "";
    char narrow[MAX_PATH * 2] = "";
    int length = WideCharToMultiByte(CP_ACP, 0, wide, -1, narrow, sizeof narrow, nullptr, nullptr);
    HeapFree(GetProcessHeap(), 0, wide);
    return length > 0 ? narrow : "";
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--tolvek=", 9) == 0) builtProgramPath = argv[i] + 9;
    if (!builtProgramPath.empty() && builtProgramPath[0] == '/') {
        std::string converted = DosPathOf(builtProgramPath);
        if (converted.empty()) {
            std::fprintf(stderr, "cannot turn %s into a Windows path\n", builtProgramPath.c_str());
            return 2;
        }
        builtProgramPath = converted;
    }
    return RUN_ALL_TESTS();
}
