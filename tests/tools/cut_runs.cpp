// Cuts images as a whole run does (tiles/tile_run.h: a PNG source opened once and walked down
// band by band), from a list of jobs, so that another program can check the tiles. Each line of
// the job file: "size W H SOURCE FOLDER" or "blocks COLUMNS ROWS SOURCE FOLDER", with FOLDER
// "-" for beside the source; fields are separated by tabs. One line of output per job:
// "refused", "noplan", or "cut N U" with the numbers of tiles written and unsaved.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "image/source_image.h"
#include "image/split_plan.h"
#include "tiles/tile_names.h"
#include "tiles/tile_run.h"

namespace {

void CutAll(const SourceImage& image, const char* folder, int* written, int* unsaved) {
    TileNaming naming;
    StartTileNaming(&image, folder, &naming);
    TileRun run;
    OpenTileRun(&run, &image, &naming);
    const int total = image.rows * image.columns;
    int index = 0;
    for (int32_t row = 0; row < image.rows; ++row) {
        bool failed = !PrepareTileRow(&run, row);
        for (int32_t column = 0; column < image.columns; ++column, ++index) {
            char name[kPathBytes];
            int result = failed ? kTileSourceFailed : WriteRunTile(&run, column, row, name);
            if (result == kTileSourceFailed) {
                *unsaved += total - index;
                CloseTileRun(&run);
                return;
            }
            if (result) ++*written; else ++*unsaved;
        }
    }
    CloseTileRun(&run);
}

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
        if (std::strcmp(fields[0], "blocks") == 0)
            PlanByBlocks(&image, std::atoi(fields[1]), std::atoi(fields[2]));
        else
            PlanBySize(&image, std::atoi(fields[1]), std::atoi(fields[2]));
        if (!image.planValid) {
            std::printf("noplan\n");
            continue;
        }
        int written = 0, unsaved = 0;
        CutAll(image, std::strcmp(fields[4], "-") == 0 ? nullptr : fields[4], &written, &unsaved);
        std::printf("cut %d %d\n", written, unsaved);
        std::fflush(stdout);
    }
    std::fclose(jobs);
    return 0;
}
