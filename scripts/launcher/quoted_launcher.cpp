// Starts a Windows program with every argument in double quotes, whatever it holds, and waits
// for it. Wine quotes an argument only when it holds a space, so a program that reads quoted
// paths from its command line needs this to be started with them from a Unix shell.
//   quoted_launcher.exe PROGRAM [ARGUMENT ...]   → "PROGRAM" "ARGUMENT" ...
#include <string>
#include <vector>

#include <windows.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::string commandLine = "\"" + std::string(argv[1]) + "\"";
    for (int i = 2; i < argc; ++i) commandLine += " \"" + std::string(argv[i]) + "\"";
    std::vector<char> text(commandLine.begin(), commandLine.end());
    text.push_back('\0');
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(argv[1], text.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 3;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return int(exitCode);
}
