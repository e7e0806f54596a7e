// Runs the tests of the real program. The built program's path comes as --tolvek=PATH; a Unix
// path (as CTest gives it under Wine) is reached through Wine's drive Z:.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/program/program_process.h"

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--tolvek=", 9) == 0) builtProgramPath = argv[i] + 9;
    if (!builtProgramPath.empty() && builtProgramPath[0] == '/') {
        for (char& c : builtProgramPath)
            if (c == '/') c = '\\';
        builtProgramPath = "Z:" + builtProgramPath;
    }
    return RUN_ALL_TESTS();
}
