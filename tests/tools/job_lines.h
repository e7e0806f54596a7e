// The loop of the job tools (cut_runs, pixel_tiles, jpeg_pixels), which another program drives:
// a job file of one job a line, its fields apart by tabs, and one line of output for each job,
// flushed at once so that the driver reads it as it comes.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>

// Reads the job file named by the tool's one argument and prints, for each line, what
// `answer(fields, count)` makes of its first `mostFields` fields (nothing for the empty text).
// 2 for another command line or a file that cannot be read, else 0.
template <int mostFields, typename Answer>
int AnswerJobs(int argc, char** argv, const char* tool, Answer answer) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s JOBFILE\n", tool);
        return 2;
    }
    FILE* jobs = std::fopen(argv[1], "r");
    if (jobs == nullptr) return 2;
    char line[4096];
    while (std::fgets(line, sizeof line, jobs) != nullptr) {
        line[std::strcspn(line, "\r\n")] = '\0';
        char* fields[mostFields];
        int count = 0;
        for (char* field = std::strtok(line, "\t"); field != nullptr && count < mostFields;
             field = std::strtok(nullptr, "\t"))
            fields[count++] = field;
        const std::string said = answer(fields, count);
        if (said.empty()) continue;
        std::printf("%s\n", said.c_str());
        std::fflush(stdout);
    }
    std::fclose(jobs);
    return 0;
}
