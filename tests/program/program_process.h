// The real program, copied into a folder of its own (so that it has its own settings file
// beside it) and started with an exact command line, as a user or the shell starts it.
#pragma once

#include <string>

#include <windows.h>

#include "tests/support/temp_folder.h"

// A command-line argument in double quotes, as the shell hands over a path.
inline std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

// The path of the built program, given to the test program on its command line.
extern std::string builtProgramPath;

class ProgramCopy {
public:
    ProgramCopy();
    // The copy in a folder of its own inside `base` (another disk, say).
    explicit ProgramCopy(const std::string& base);
    const std::string& Folder() const { return folder_.Path(); }
    std::string File(const std::string& name) const { return folder_.File(name); }
    const std::string& Executable() const { return executable_; }
    std::string SettingsPath() const { return folder_.File("tolvek.ini"); }
    // A settings file of the section line and `lines` (each ended by CR LF).
    void WriteSettings(const std::string& lines) const;

private:
    TempFolder folder_;
    std::string executable_;
};

class ProgramProcess {
public:
    // Starts `program` with the command line `"<program>"` followed by `arguments` exactly.
    ProgramProcess(const ProgramCopy& program, const std::string& arguments);
    ~ProgramProcess();  // ends the process if the test has not

    DWORD Id() const { return info_.dwProcessId; }
    // The main window, once it shows; null when it does not within the time.
    HWND WaitForWindow(int timeoutMs = 30000);
    std::string Title() const;
    std::string ControlText(int id) const;
    // Presses a button of the main window, as a click does.
    void Click(int id) const;
    void Close() const;  // the close box
    // The exit code once the process has ended; false when it runs on past the time.
    bool WaitForExit(DWORD* exitCode, int timeoutMs = 30000);
    // Waits for the program to end by itself and checks its exit code, 0 on every path.
    void ExpectEndsByItself(int timeoutMs);

private:
    PROCESS_INFORMATION info_ = {};
    HWND window_ = nullptr;
};
