// Cuts images as a whole run does (tiles/tile_run.h, the run's own walk over the plan), from a
// list of jobs, so that another program can check the tiles. Each line of
// the job file: "size W H SOURCE FOLDER" or "blocks COLUMNS ROWS SOURCE FOLDER", with FOLDER
// "-" for beside the source; fields are separated by tabs. One line of output per job:
// "refused", "noplan", or "cut N U" with the numbers of tiles written and unsaved.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/settings.h"
#include "formats/source_load.h"
#include "image/source_image.h"
#include "tiles/tile_names.h"
#include "tiles/tile_run.h"

namespace {

bool HearNothing(void*, int32_t, int32_t, int, const char*) { return false; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cut_runs JOBFILE\n");
        return 2;
    }
    FILE* jobs = std::fopen(argv[1], "r");
    if (jobs == nullptr) return 2;
    char line[2048];
    while (std::fgets(line, sizeof line, jobs) != nullptr) {
        line[std::strcspn(line, "\r\n")] = '\0';
        char* fields[5];
        int count = 0;
        for (char* field = std::strtok(line, "\t"); field != nullptr && count < 5; field = std::strtok(nullptr, "\t"))
            fields[count++] = field;
        if (count != 5) continue;
        SourceImage image;
        InitSourceImage(&image);
        if (!LoadSourceImage(&image, nullptr, fields[3], 0)) {
            std::printf("refused\n");
            continue;
        }
        SplitSettings settings{};
        settings.MODE = std::strcmp(fields[0], "blocks") == 0 ? kModeBlock : kModeSize;
        settings.DEVW = settings.DEVX = std::atoi(fields[1]);
        settings.DEVH = settings.DEVY = std::atoi(fields[2]);
        PlanForSettings(&image, settings);
        if (!image.planValid) {
            std::printf("noplan\n");
            continue;
        }
        TileNaming naming;
        StartTileNaming(&image, std::strcmp(fields[4], "-") == 0 ? nullptr : fields[4], &naming);
        RunTally tally = CutAllTiles(&image, &naming, nullptr, HearNothing, nullptr);
        std::printf("cut %d %d\n", tally.written, tally.unsaved);
        std::fflush(stdout);
    }
    std::fclose(jobs);
    return 0;
}
