// Runs a command and tells what it cost: wall time until the command itself ends, and the CPU
// time and peak resident memory of it and of every process it started. This program makes
// itself the subreaper of its descendants, so that a process whose parent let go of it (Wine
// starts every Windows program that way) is still reaped here, with its resource usage.
//   bench_measure COMMAND [ARGS...]
// Descendants that outlive the command by more than 5 seconds are not waited for.
// Prints one line on stderr:
//   wall=SECONDS user=SECONDS sys=SECONDS maxrss_kib=KIB maxrss_name=NAME status=CODE
// and exits with the command's own exit status.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

double Seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }

double Now() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The name of a process that has ended but is not reaped yet.
std::string NameOf(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/comm", int(pid));
    FILE* file = std::fopen(path, "r");
    if (file == nullptr) return "?";
    char name[64] = "";
    if (std::fgets(name, sizeof name, file) == nullptr) name[0] = '\0';
    std::fclose(file);
    name[std::strcspn(name, "\n")] = '\0';
    for (char* c = name; *c != '\0'; ++c)
        if (*c == ' ') *c = '_';
    return name;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_measure COMMAND [ARGS...]\n");
        return 2;
    }
    if (prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("prctl");
        return 2;
    }
    double start = Now();
    pid_t child = fork();
    if (child < 0) return 2;
    if (child == 0) {
        execvp(argv[1], argv + 1);
        std::perror(argv[1]);
        _exit(127);
    }
    double wall = 0, user = 0, system = 0;
    long maxRss = 0;
    std::string maxName = "-";
    int status = -1;
    // Once the command has ended, what it left running gets a few seconds to end too; a process
    // that stays longer (a server of its own) is left alone and not counted.
    double tailDeadline = 0;
    for (;;) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        int options = WEXITED | WNOWAIT | (status >= 0 ? WNOHANG : 0);
        if (waitid(P_ALL, 0, &info, options) != 0) {
            if (errno == EINTR) continue;
            break;  // ECHILD: every descendant has been reaped
        }
        if (info.si_pid == 0) {  // descendants still running after the command's end
            if (Now() > tailDeadline) break;
            usleep(10000);
            continue;
        }
        pid_t pid = info.si_pid;
        std::string name = NameOf(pid);
        int code = 0;
        rusage usage;
        if (wait4(pid, &code, 0, &usage) != pid) continue;
        user += Seconds(usage.ru_utime);
        system += Seconds(usage.ru_stime);
        if (usage.ru_maxrss > maxRss) {
            maxRss = usage.ru_maxrss;
            maxName = name;
        }
        if (pid == child) {
            wall = Now() - start;
            status = WIFEXITED(code) ? WEXITSTATUS(code) : 128 + WTERMSIG(code);
            tailDeadline = Now() + 5;
        }
    }
    std::fprintf(stderr, "wall=%.6f user=%.6f sys=%.6f maxrss_kib=%ld maxrss_name=%s status=%d\n", wall, user,
                 system, maxRss, maxName.c_str(), status);
    return status;
}
