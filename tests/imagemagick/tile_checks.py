"""What the tile checks beside this file share: their arguments and work folder, the grid and the
tile names worked out apart from the program, and the cutter (tests/tools/cut_runs) that cuts
every job from one job file and answers each."""
import argparse
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile


def arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cutter", required=True, help="tests/tools/cut_runs")
    parser.add_argument("--wine", action="store_true")
    return parser.parse_args()


def make_icc(path):
    """An sRGB colour profile, made by Pillow's colour management."""
    from PIL import ImageCms
    with open(path, "wb") as f:
        f.write(ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes())


@contextlib.contextmanager
def work_folder(prefix):
    """A folder of the check's own, (folder, an sRGB colour profile in it); deleted at the end."""
    workdir = tempfile.mkdtemp(prefix=prefix)
    try:
        icc = os.path.join(workdir, "srgb.icc")
        make_icc(icc)
        yield workdir, icc
    finally:
        shutil.rmtree(workdir, ignore_errors=True)


def request_folder(workdir, name, mode, first, second):
    """The empty folder for the tiles of one request on one source."""
    folder = os.path.join(workdir, "%s-%s-%d-%d" % (name, mode, first, second))
    os.mkdir(folder)
    return folder


def label_of(name, mode, first, second):
    return "%s %s %dx%d" % (name, mode, first, second)


def split(extent, mode, requested):
    """Lengths of the pieces of one direction, or None when no grid results."""
    if requested < 1:
        return None
    if mode == "size":
        if requested > extent:
            return [extent]
        pieces = [requested] * (extent // requested)
        if extent % requested:
            pieces.append(extent % requested)
        return pieces
    if requested > extent:
        return None
    regular = extent // requested
    return [regular] * (requested - 1) + [regular + extent % requested]


def bracket(count, number):
    digits = 2
    for limit, width in ((100, 3), (1000, 4), (10000, 5), (100000, 6)):
        if count >= limit:
            digits = width
    if count >= 1000000:
        digits = 2
    return "[%0*d]" % (digits, number)


def tile_name(base, columns, rows, column, row, extension=".bmp"):
    name = base
    if len(rows) > 1:
        name += bracket(len(rows), row + 1)
    if len(columns) > 1:
        name += bracket(len(columns), column + 1)
    return name + extension


def planned_tiles(name, extension, width, height, mode, first, second):
    """The tiles a request must give, row by row: (file name, (left, top, width, height)); None
    when it makes no grid of two tiles or more (the run then answers "noplan")."""
    columns, rows = split(width, mode, first), split(height, mode, second)
    if columns is None or rows is None or len(columns) * len(rows) < 2:
        return None
    return [(tile_name(name, columns, rows, c, r, extension), (sum(columns[:c]), sum(rows[:r]), columns[c], rows[r]))
            for r in range(len(rows)) for c in range(len(columns))]


def cut_whole(answer, present, tiles):
    """Whether the run cut every planned tile, saved them all and left exactly them in the folder."""
    return answer == "cut %d 0" % len(tiles) and present == sorted(n for n, _ in tiles)


def no_plan_failures(label, answer, present):
    """A request that makes no grid: the run answers "noplan" and writes nothing."""
    if answer != "noplan" or present:
        return ["%s: expected no plan, got %s" % (label, answer)]
    return []


def for_cutter(paths, wine):
    """The paths as the cutter takes them: Windows paths under Wine, all in one conversion."""
    if not wine:
        return list(paths)
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
    import wine_paths
    return wine_paths.windows_paths(paths)


def cut_jobs(cutter, wine, workdir, jobs):
    """Has the cutter cut `jobs`, each (mode, first, second, source, folder), from one job file;
    its answers, one a job, or None (told) when it did not answer every job."""
    job_file = os.path.join(workdir, "jobs.txt")
    named = for_cutter([path for job in jobs for path in (job[3], job[4])] + [job_file], wine)
    with open(job_file, "w") as f:
        for index, (mode, first, second, _, _) in enumerate(jobs):
            f.write("%s\t%d\t%d\t%s\t%s\n" % (mode, first, second, named[2 * index], named[2 * index + 1]))
    runner = ["wine", cutter] if wine else [cutter]
    result = subprocess.run(runner + [named[-1]], check=True, capture_output=True, text=True)
    answers = [line.strip() for line in result.stdout.splitlines() if line.strip()]
    if len(answers) != len(jobs):
        print("cutter answered %d jobs of %d: %r" % (len(answers), len(jobs), result.stdout))
        return None
    return answers


def tell(failures):
    for failure in failures:
        print("FAIL", failure)
