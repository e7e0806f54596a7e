// The program as a user starts it: one instance, the settings file at exit, the window.
#include <string>

#include <gtest/gtest.h>

#include "tests/program/program_process.h"
#include "tests/support/temp_folder.h"

namespace {

std::string Text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

const std::string kFreshSettings =
    "[PARAM]\r\nDEVW=100\r\nDEVH=100\r\nDEVX=2\r\nDEVY=2\r\nMODE=0\r\nDIR=0\r\nSAVE=\r\n";

TEST(ProgramStart, ASecondInstanceEndsAtOnceAndLeavesItsSettingsAlone) {
    ProgramCopy first, second;
    WriteBytes(second.SettingsPath(), {'[', 'P', 'A', 'R', 'A', 'M', ']', '\r', '\n', 'D', 'E', 'V', 'W', '=', '7'});
    std::vector<uint8_t> secondSettings = ReadBytes(second.SettingsPath());

    ProgramProcess running(first, "");
    ASSERT_NE(running.WaitForWindow(), nullptr);
    ProgramProcess again(second, "");
    DWORD exitCode = 99;
    ASSERT_TRUE(again.WaitForExit(&exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(again.WaitForWindow(0), nullptr);
    EXPECT_EQ(ReadBytes(second.SettingsPath()), secondSettings);

    EXPECT_EQ(running.Title(), "ビットマップ分割");  // the first goes on undisturbed
    running.Close();
    ASSERT_TRUE(running.WaitForExit(&exitCode));
    EXPECT_EQ(exitCode, 0u);
    EXPECT_EQ(Text(ReadBytes(first.SettingsPath())), kFreshSettings);
}

TEST(ProgramStart, ABlankCommandLineOpensTheWindow) {
    ProgramCopy program;
    for (const char* arguments : {"", "   ", " \t "}) {
        ProgramProcess process(program, arguments);
        ASSERT_NE(process.WaitForWindow(), nullptr) << "[" << arguments << "]";
        process.Click(1);  // Exit
        DWORD exitCode = 99;
        ASSERT_TRUE(process.WaitForExit(&exitCode));
        EXPECT_EQ(exitCode, 0u);
    }
    EXPECT_EQ(Text(ReadBytes(program.SettingsPath())), kFreshSettings);
}

}  // namespace
