// Cuts images as a whole run does (tiles/tile_run.h, the run's own walk over the plan), from a
// list of jobs, so that another program can check the tiles. Each line of
// the job file: "size W H SOURCE FOLDER" or "blocks COLUMNS ROWS SOURCE FOLDER", with FOLDER
// "-" for beside the source; fields are separated by tabs. One line of output per job:
// "refused", "noplan", or "cut N U" with the numbers of tiles written and unsaved.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/settings.h"
#include "formats/source_load.h"
#include "image/source_image.h"
#include "tests/tools/job_lines.h"
#include "tiles/tile_names.h"
#include "tiles/tile_run.h"

namespace {

bool HearNothing(void*, int32_t, int32_t, int, const char*) { return false; }

}  // namespace

int main(int argc, char** argv) {
    return AnswerJobs<5>(argc, argv, "cut_runs", [](char** fields, int count) -> std::string {
        if (count != 5) return "";
        SourceImage image;
        InitSourceImage(&image);
        if (!LoadSourceImage(&image, nullptr, fields[3], 0)) return "refused";
        SplitSettings settings{};
        settings.MODE = std::strcmp(fields[0], "blocks") == 0 ? kModeBlock : kModeSize;
        settings.DEVW = settings.DEVX = std::atoi(fields[1]);
        settings.DEVH = settings.DEVY = std::atoi(fields[2]);
        PlanForSettings(&image, settings);
        if (!image.planValid) return "noplan";
        TileNaming naming;
        StartTileNaming(&image, std::strcmp(fields[4], "-") == 0 ? nullptr : fields[4], &naming);
        RunTally tally = CutAllTiles(&image, &naming, nullptr, HearNothing, nullptr);
        return "cut " + std::to_string(tally.written) + " " + std::to_string(tally.unsaved);
    });
}
