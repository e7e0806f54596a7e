"""The benchmark behind bench/run.sh: generates the workloads, runs every tool on each with
interleaved repetitions, checks every tolvek run against the floor byte for byte, and writes
the table (docs/bench.md) and the chart (docs/bench.png). Only a full run (every workload, every tool,
the default repetitions) writes docs/; a partial one writes its table and chart to
build/bench/partial/.

Run through bench/run.sh, which builds the programs and sets up Wine; see that script.
"""

import argparse
import json
import os
import platform
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import chart  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts"))
from wine_paths import windows_paths  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# name, width, height, bits, mode, a, b (tile size, or columns and rows in block mode), and the
# repetitions to which a tool is held on it (None: not run), with the reason said in the report.
WORKLOADS = [
    dict(name="small", width=1000, height=800, bits=24, mode="size", a=100, b=100, caps={}),
    dict(name="mid", width=8000, height=6000, bits=24, mode="size", a=256, b=256, caps={}),
    dict(name="tiny", width=1024, height=576, bits=24, mode="size", a=32, b=24, caps={}),
    dict(name="big", width=20000, height=20000, bits=24, mode="size", a=100, b=100,
         caps={"imagemagick": 1}),
    dict(name="deep", width=4000, height=4000, bits=32, mode="size", a=16, b=16,
         caps={"imagemagick": 1}),
    dict(name="px", width=1000, height=1000, bits=24, mode="blocks", a=1000, b=1000,
         caps={"floor": 1, "native": 1, "wine": None, "wine-floor": None, "wine-floor-view": None,
               "wine-floor-window": None,
               "imagemagick": None}),
]

CAP_REASONS = {
    ("big", "imagemagick"): "one repetition: about 2 minutes and 7 GB each",
    ("deep", "imagemagick"): "one repetition: about 3 minutes each",
    ("px", "floor"): "one repetition: a million files to write, compare and delete each time",
    ("px", "native"): "one repetition: a million files to write, compare and delete each time",
    ("px", "wine"): "not run: Wine spends about 0.75 ms on every tile (see deep), some 13 minutes here",
    ("px", "wine-floor"): "not run: a million files under Wine, some 10 minutes a run",
    ("px", "wine-floor-view"): "not run: a million files under Wine, some 10 minutes a run",
    ("px", "wine-floor-window"): "not run: a million files under Wine, some 10 minutes a run",
    ("px", "imagemagick"): "not run: ImageMagick's time grows faster than its tile count (deep: 168 s for "
                           "62,500 tiles in a run of its own); a million would take hours",
}

# Wine with a folder that is new (as a user's first run) only where the folder stays small:
# Wine reads the whole folder for every file name that does not exist yet (see docs/bench.md).
WINE_NEW_MAX_TILES = 1000

# ImageMagick writes a long list of images ever more slowly; a run is stopped after this long.
IMAGEMAGICK_TIMEOUT = 150

# What profiles of these runs showed (perf on the native driver and under Wine, strace, the
# wineserver's request trace, tile files' times, and bench_wine_calls.exe, which times single calls
# and tolvek.exe's per-tile calls under the same Wine); see docs/bench.md.
FINDINGS = [
    "- **Now**: each row of tiles reads its band of source rows once, through the open of its first tile "
    "(tile height × source stride in one read; past 64 MiB in slices of a few tile columns), every tile still "
    "opens and closes the source for itself and is cut from the band, and each tile file is written in one "
    "write. A progress step is one call into the window's thread (count and bar together) and never reads the "
    "bar back. Natively what is left above the floor is the per-tile open of the source (open, lock, close: "
    "about 10 µs). Under Wine the time per tile is now about that of a minimal program that shows a window and "
    "cuts on a second thread (on `mid` 0.91 s, against tolvek.exe's 1.29 s and the windowless Wine floor's "
    "0.56 s, 7 runs side by side, load 1.5); what remains is per run: "
    "Wine's start to `WinMain` about 0.25 s, the dialog made from its template about 55 ms, `WM_INITDIALOG` "
    "47 ms, the window shown to the first batch command 35–39 ms, the 76 progress steps of `mid` about 95 ms "
    "(the window's thread finishing its repaints before it takes each step, which the worker waits for so "
    "that Stop takes effect after the tile shown), the end of the dialog about 27 ms and the settings and exit "
    "about 12 ms. The bullets below were measured before the band read and describe what it replaced.",
    "- **Wine, split of a run** (`mid` and `tiny`, 768 tiles each, tile names present; when each tile file was "
    "written, from its modification time, against the process's start and end; medians of 3 to 5 runs side by "
    "side, 15 cores, load 5 to 7): before the first tile tolvek.exe takes 0.55–0.84 s, the Wine floor 0.12–0.16 s; "
    "after the last 0.05–0.075 s against 0.01 s. Per tile, `mid`: tolvek.exe 2.1–2.3 ms, the Wine floor 0.66–0.81 "
    "ms (with one view 0.45–0.52 ms); `tiny`: tolvek.exe 0.95 ms, the Wine floor 0.61 ms.",
    "- **Wine, what the fixed cost is** (`WINEDEBUG=+timestamp,+loaddll,+process`, and runs with and without a "
    "window of another process kept open): the first window of a Wine session starts Wine's desktop process "
    "(explorer.exe), which ends again with the session's last window, so every run of tolvek.exe pays it: about "
    "0.27 s (0.48–0.54 s before the first tile with a window kept open, 0.77–0.79 s without). From the theme "
    "(uxtheme) to the dialog standing takes about 0.21 s more, the launcher 0.07 s. The floor loads no user32 "
    "and pays neither. A process that loads user32 and comctl32 without a window: 0.19 s whole (the floor 0.11 "
    "s); with a window of 8 controls and a font painted 0.27 s; tolvek.exe cutting 2 tiles 0.42 s. Writing the "
    "settings at exit (7 `WritePrivateProfileStringA`) costs 1.9–2.3 ms.",
    "- **Wine, what the time per tile is** (`bench_wine_calls.exe cut`: tolvek.exe's per-tile calls in a "
    "program of their own, without and with a window): `mid` 2.0–2.1 ms a tile without a window, 2.2–2.4 ms "
    "with one, against the floor's 0.7 ms: the file mapping and view made and unmade for every tile is the "
    "cost (350 µs to make and unmake alone, 580 µs with a tile's 256 rows copied out, more in a real run, where "
    "each row faults in pages of its own); the floor reads the row's band once (420 µs for 6 MB, 13 µs a tile). "
    "`tiny` 0.72 ms without a window, 0.94 ms with one, against 0.61 ms: the header read, the size, the 24 "
    "row reads (1.3–1.5 µs each) and the extra writes add about 0.1 ms a tile; the window's thread, the bar's "
    "cross-thread calls and the count's timer about 0.2 ms a tile.",
    "- **Wine, single calls** (`bench_wine_calls.exe calls`, medians of 300): opening and closing the source "
    "without sharing 140–160 µs; `GetFileSizeEx` 1.5 µs; a seek and a read of the header 1.2 µs; of a row "
    "1.3–1.5 µs; one more `WriteFile` of 14 bytes 1.2 µs (three writes instead of one: about 2.5 µs a tile); "
    "creating, writing and closing a tile over an empty name 295 µs, over a full old tile 540–675 µs (ext4 "
    "freeing the old blocks); `SetWindowTextA` on a static text 72–78 µs from its own thread, 270–360 µs from "
    "another thread; `PBM_SETPOS` to a progress bar from another thread 1.25 ms; `PostMessageA` 60 µs.",
    "- **Wine, server requests** (wineserver -d2, `tiny`): the floor 5.9 requests a tile (2 `create_file`, 2 "
    "`close_handle`, 1 `get_handle_fd`); tolvek.exe's worker 7.5 a tile (the same with 2 `get_handle_fd`, and "
    "`set_queue_mask`, `send_message`, `select` of its cross-thread calls) while its window's thread makes 1.8 "
    "a tile more; before the first tile tolvek.exe makes 6,135 requests, 2,194 of them explorer.exe's. "
    "`strace -c -f`: the wineserver makes 102,000 system calls in a `mid` run of tolvek.exe against 38,000 in "
    "the floor's (`tiny`: 81,000 against 38,000); tolvek.exe's processes 4,101 `mmap` on `mid` (the floor 376) "
    "and 19,236 `lseek` on `tiny` (a seek a row).",
    "- **Wine, new files**: for every name that does not exist yet Wine reads the whole folder, to find the "
    "name in another case; creating n tiles in one folder costs O(n²) (table below). Wine skips that scan in "
    "a folder marked case-insensitive on ext4 (`chattr +F`, a file system made with `-O casefold`, a kernel "
    "with `CONFIG_UNICODE`): its `get_dir_case_sensitivity_stat` reads the folder's `EXT4_CASEFOLD_FL`. This "
    "machine's kernel cannot mount such a file system, so that case is not measured here. The `wine` runs "
    "find every tile's name present (an empty file, which must be rewritten to pass the check); `wine-new` "
    "shows the small workloads as a first run makes them.",
    "- **Wine, memory**: about 31 MiB is Wine's own (its libraries, the window, fonts) and is the same for "
    "every workload; the views add the source pages touched by one tile (at most the tile's band: 6 MiB for "
    "`mid`); the pixel buffer is one tile.",
]

# The new-folder case at scale (--folders): tolvek.exe under Wine writing this many tiles into
# an empty folder, next to the same run into a folder where every tile's name is present.
FOLDER_SCALE = [5000, 10000, 20000, 40000]

# What a Wine process of this program takes before it cuts anything (its libraries, the window,
# fonts): the peak of a run of a few small tiles.
WINE_BASELINE_MIB = 31
FOLDERS_MD = "bench-folders.md"

# The runs under Wine that find every tile's name present (an empty file) before they start.
NAMES_PRESENT = ("wine", "wine-floor", "wine-floor-view", "wine-floor-window")

TOOLS = ["floor", "native", "wine", "wine-new", "wine-floor", "wine-floor-view", "wine-floor-window", "imagemagick"]
LABELS = {
    "floor": "floor (mmap, one write per tile)",
    "native": "tolvek native driver",
    "wine": "tolvek.exe under Wine (tile names present)",
    "wine-new": "tolvek.exe under Wine (new folder)",
    "wine-floor": "Wine floor (source reopened per tile, one read per band)",
    "wine-floor-view": "Wine floor (one view of the source for the run)",
    "wine-floor-window": "Wine floor with a window (reopened per tile, cut beside a shown window)",
    "imagemagick": "ImageMagick convert -crop",
}


def grid(workload):
    """Columns, rows and the largest tile's pixel bytes, by the program's own plan rules."""
    def by_size(extent, requested):
        if requested >= extent:
            return 1, extent, extent
        count, remainder = divmod(extent, requested)
        return count + (remainder != 0), requested, remainder or requested

    def by_blocks(extent, count):
        return count, extent // count, extent // count + extent % count

    plan = by_blocks if workload["mode"] == "blocks" else by_size
    columns, regular_w, last_w = plan(workload["width"], workload["a"])
    rows, regular_h, last_h = plan(workload["height"], workload["b"])
    bpp = workload["bits"] // 8
    largest = max((w * bpp + 3) // 4 * 4 * h for w in (regular_w, last_w) for h in (regular_h, last_h))
    return columns, rows, largest


def tiles_of(workload):
    columns, rows, _ = grid(workload)
    return columns * rows


def describe(workload):
    w = workload
    how = f"{w['a']} × {w['b']} blocks" if w["mode"] == "blocks" else f"{w['a']} × {w['b']} tiles"
    return f"{w['width']} × {w['height']}, {w['bits']} bits, {how} ({tiles_of(w):,} tiles)"


def filesystem_type(path):
    return subprocess.run(["stat", "-f", "-c", "%T", path], capture_output=True, text=True).stdout.strip()


# What bench_measure prints for Wine's loader ending with status 1 in under a tenth of a second,
# the largest process being the loader itself.
WINE_START_FAILURE = re.compile(r"wall=0\.0\d+ .*maxrss_name=wine(64)?(-preloader)? status=1\b")


def parse_measure(stderr):
    match = re.search(r"wall=(\S+) user=(\S+) sys=(\S+) maxrss_kib=(\d+) maxrss_name=(\S*) status=(-?\d+)", stderr)
    if not match:
        raise RuntimeError("no measurement in: " + stderr[-500:])
    wall, user, system, rss, name, status = match.groups()
    return dict(wall=float(wall), cpu=float(user) + float(system), rss_kib=int(rss), rss_name=name,
                status=int(status))


def cpu_seconds_of(pid):
    """User and system time of a running process, from /proc (clock ticks)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0


def wineserver_pid(prefix):
    """The wineserver that serves `prefix`: its working folder is named after the prefix's inode."""
    info = os.stat(prefix)
    suffix = f"server-{info.st_dev:x}-{info.st_ino:x}"
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{pid}/cwd").endswith(suffix):
                with open(f"/proc/{pid}/comm") as comm:
                    if comm.read().startswith("wineserver"):
                        return int(pid)
        except OSError:
            pass
    return None


def make_names_present(out, names):
    """Every tile's name exists (an empty file) before a run under Wine, which reads the whole
    folder for every name that does not exist yet and so finds each at once."""
    for name in names:
        open(os.path.join(out, name), "wb").close()


def tile_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder))


def version_of(command):
    try:
        return subprocess.run(command, capture_output=True, text=True).stdout.split()
    except OSError:
        return ["?"] * 3


class Bench:
    def __init__(self, args):
        self.args = args
        self.bin = os.path.join(args.build, "bench")
        self.cores = subprocess.run(["nproc"], capture_output=True, text=True).stdout.strip()
        self.failures = []
        self.results = {}  # (workload, tool) -> [measurement]
        self.notes = []
        self.timed_out = {}  # (workload, tool) -> seconds after which the run was stopped
        self.deleting = []
        base = args.work or tempfile.gettempdir()
        if filesystem_type(base) in ("tmpfs", "ramfs"):
            base = os.path.join(args.build, "work")  # outputs go to a real disk
            os.makedirs(base, exist_ok=True)
        self.work = tempfile.mkdtemp(prefix="tolvek-bench-", dir=base)
        self.convert = next((c for c in ("/usr/bin/convert-im6.q16", "/usr/bin/convert") if os.path.exists(c)),
                            "convert")
        self.magick_config = os.path.join(self.work, "magick")
        os.makedirs(self.magick_config)
        with open(os.path.join(self.magick_config, "policy.xml"), "w") as policy:
            # Debian's policy refuses images beyond 16K pixels a side and caps memory at 256 MiB.
            policy.write(
                '<?xml version="1.0" encoding="UTF-8"?>\n<policymap>\n'
                '  <policy domain="resource" name="memory" value="16GiB"/>\n'
                '  <policy domain="resource" name="map" value="32GiB"/>\n'
                '  <policy domain="resource" name="width" value="1MP"/>\n'
                '  <policy domain="resource" name="height" value="1MP"/>\n'
                '  <policy domain="resource" name="area" value="16GP"/>\n'
                '  <policy domain="resource" name="disk" value="64GiB"/>\n'
                '</policymap>\n')
        self.program = os.path.join(self.work, "program")
        os.makedirs(self.program)
        shutil.copy(os.path.join(args.windows_build, "app", "tolvek.exe"), self.program)
        shutil.copy(os.path.join(args.windows_build, "bench", "bench_wine_floor.exe"), self.program)
        self.launcher = os.path.join(args.windows_build, "scripts", "quoted_launcher.exe")
        self.wineserver = wineserver_pid(os.environ["WINEPREFIX"]) if "WINEPREFIX" in os.environ else None

    # -- one measured run -------------------------------------------------------------------

    def measure(self, command, cwd=None, env=None, timeout=1800):
        """Runs `command` under bench_measure, in a process group of its own so that a run that
        takes too long is ended whole (subprocess.TimeoutExpired then)."""
        started = time.monotonic()
        process = subprocess.Popen([os.path.join(self.bin, "bench_measure")] + command, cwd=cwd, env=env,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   start_new_session=True)
        try:
            _, stderr = process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            raise
        measured = parse_measure(stderr)
        if measured["status"] != 0:
            raise RuntimeError(f"{command[0]} ended with {measured['status']}: {stderr[-800:]}")
        measured["outside"] = time.monotonic() - started
        return measured

    def run_tool(self, tool, workload, source, out):
        w = workload
        if tool == "floor":
            return self.measure([os.path.join(self.bin, "bench_floor"), source, out, w["mode"], str(w["a"]), str(w["b"])])
        # A workload of converted tiles (bench/convert_bench.py) says their format and quality,
        # the settings keys TYPE and QUAL; any other keeps the settings file without them.
        converted = "type" in w
        if tool == "native":
            return self.measure([os.path.join(self.bin, "bench_native_driver"), source, out, w["mode"], str(w["a"]),
                                 str(w["b"])] + ([str(w["type"]), str(w["qual"])] if converted else []))
        if tool in ("wine", "wine-new"):
            block = w["mode"] == "blocks"
            program, source_path, out_path = windows_paths([os.path.join(self.program, "tolvek.exe"), source, out])
            settings = ("[PARAM]\r\n" f"DEVW={100 if block else w['a']}\r\nDEVH={100 if block else w['b']}\r\n"
                        f"DEVX={w['a'] if block else 2}\r\nDEVY={w['b'] if block else 2}\r\n"
                        f"MODE={1 if block else 0}\r\nDIR=2\r\nSAVE={out_path}\r\n")
            if converted:
                settings += f"TYPE={w['type']}\r\nQUAL={w['qual']}\r\n"
            with open(os.path.join(self.program, "tolvek.ini"), "w", newline="") as ini:
                ini.write(settings)
            return self.measure_wine([program, source_path])
        if tool in ("wine-floor", "wine-floor-view", "wine-floor-window"):
            # Through the same launcher as tolvek.exe, so that both pay the same Wine starts.
            program, source_path, out_path = windows_paths([os.path.join(self.program, "bench_wine_floor.exe"),
                                                            source, out])
            form = {"wine-floor": "reopen", "wine-floor-view": "view", "wine-floor-window": "window"}[tool]
            return self.measure_wine([program, form, source_path, out_path, w["mode"], str(w["a"]), str(w["b"])])
        if tool == "imagemagick":
            geometry = f"{w['a']}x{w['b']}@" if w["mode"] == "blocks" else f"{w['a']}x{w['b']}"
            return self.measure([self.convert, source, "-crop", geometry, "+repage", "BMP3:out_%d.bmp"], cwd=out,
                                env=self.magick_env(), timeout=IMAGEMAGICK_TIMEOUT)
        raise ValueError(tool)

    def magick_env(self):
        """ImageMagick's environment: the policy written above, its temporary files in the work folder."""
        return dict(os.environ, MAGICK_CONFIGURE_PATH=self.magick_config, MAGICK_TEMPORARY_PATH=self.work)

    def measure_wine(self, command):
        """A Windows program started by the quoted launcher under Wine; its CPU time with the
        wineserver's share."""
        before = cpu_seconds_of(self.wineserver) if self.wineserver else 0.0
        try:
            measured = self.measure(["wine", self.launcher] + command)
        except RuntimeError as error:
            # Once in a CI run, Wine's loader ended with status 1 within 5 ms and without a
            # word, before any Windows code ran; the same run went on to start every other
            # program. A start that never reached the program measures nothing: it is told and
            # tried once more. Any other failure stands.
            if not WINE_START_FAILURE.search(str(error)):
                raise
            print(f"  wine did not start ({str(error)[-120:]}); trying once more", flush=True)
            before = cpu_seconds_of(self.wineserver) if self.wineserver else 0.0
            measured = self.measure(["wine", self.launcher] + command)
        if self.wineserver:
            measured["cpu"] += cpu_seconds_of(self.wineserver) - before
        return measured

    # -- the checks -------------------------------------------------------------------------

    @staticmethod
    def differences(reference, out):
        """diff -rq: the names that are in one folder only and the files that differ; empty when
        both folders hold the same files byte for byte."""
        result = subprocess.run(["diff", "-rq", reference, out], capture_output=True, text=True)
        if result.returncode > 1:
            return result.stderr.strip() or "diff failed"
        return "\n".join(result.stdout.splitlines()[:10]) if result.returncode == 1 else ""

    def same_files(self, reference, out, what):
        differences = self.differences(reference, out)
        if differences:
            self.failures.append(f"{what}: tiles differ from the floor's\n{differences}")
            print(f"    MISMATCH: {differences}", flush=True)
            return False
        return True

    def self_test_check(self, reference):
        """The check must see a single changed byte: compare a copy with one byte altered."""
        copy = os.path.join(self.work, "check-self-test")
        shutil.copytree(reference, copy)
        name = sorted(os.listdir(copy))[0]
        with open(os.path.join(copy, name), "r+b") as tile:
            tile.seek(60)
            byte = tile.read(1)
            tile.seek(60)
            tile.write(bytes([byte[0] ^ 0xFF]))
        caught = self.differences(reference, copy) != ""
        shutil.rmtree(copy)
        if not caught:
            self.failures.append("the byte-for-byte check did not see a changed byte")
        return caught

    # -- the disk ---------------------------------------------------------------------------

    def delete(self, path):
        """Starts deleting `path`; finish_deletions waits for it before the next timed run, so
        that two deletions (the last output and the reference) overlap but no run is disturbed."""
        self.deleting.append(subprocess.Popen(["rm", "-rf", path]))

    def finish_deletions(self):
        for process in self.deleting:
            process.wait()
        self.deleting = []

    def check_disk(self, workloads):
        def need(w):
            _, _, largest = grid(w)
            source = 54 + w["width"] * w["height"] * w["bits"] // 8
            tile_blocks = tiles_of(w) * ((54 + largest + 4095) // 4096 * 4096)
            return source + 3 * tile_blocks, 3 * tiles_of(w)

        space = max(need(w)[0] for w in workloads) + (2 << 30)
        inodes = max(need(w)[1] for w in workloads) + 10000
        stat = os.statvfs(self.work)
        free, free_inodes = stat.f_bavail * stat.f_frsize, stat.f_favail
        print(f"work folder {self.work} ({filesystem_type(self.work)}): {free / 2**30:.1f} GiB and "
              f"{free_inodes:,} inodes free, {space / 2**30:.1f} GiB and {inodes:,} needed", flush=True)
        if free < space or free_inodes < inodes:
            raise SystemExit("not enough free disk space or inodes for the benchmark")

    # -- the run ----------------------------------------------------------------------------

    def repetitions(self, workload, tool):
        if tool == "wine-new" and tiles_of(workload) > WINE_NEW_MAX_TILES:
            return None
        cap = workload["caps"].get(tool, self.args.reps)
        return None if cap is None else min(cap, self.args.reps)

    def make_source(self, w):
        """Writes the workload's image into a folder of its own; returns the folder and the image."""
        folder = os.path.join(self.work, w["name"])
        os.makedirs(folder)
        source = os.path.join(folder, w["name"] + ".bmp")
        subprocess.run([os.path.join(self.bin, "bench_make_bmp"), source, str(w["width"]), str(w["height"]),
                        str(w["bits"])], check=True)
        print(f"\n{w['name']}: {describe(w)}", flush=True)
        return folder, source

    def run_workload(self, w):
        folder, source = self.make_source(w)
        tools = [t for t in TOOLS if t in self.args.tools]
        reference = None
        for rep in range(self.args.reps):
            order = tools[rep % len(tools):] + tools[:rep % len(tools)]
            if reference is None:  # the floor goes first once: its tiles are the reference
                order = ["floor"] + [t for t in order if t != "floor"]
            for tool in order:
                reps = self.repetitions(w, tool)
                if reps is None or rep >= reps:
                    continue
                self.finish_deletions()
                out = os.path.join(folder, f"out-{tool}-{rep}")
                os.makedirs(out)
                if tool in NAMES_PRESENT and reference is not None:
                    # A tile that is not written stays empty and fails the check.
                    make_names_present(out, os.listdir(reference))
                try:
                    m = self.run_tool(tool, w, source, out)
                except subprocess.TimeoutExpired:
                    # Only ImageMagick runs are bounded; its time is then told as more than the bound.
                    print(f"  #{rep + 1} {tool:12s} stopped after {IMAGEMAGICK_TIMEOUT} s", flush=True)
                    self.notes.append(f"{w['name']}, {LABELS[tool]}: stopped after {IMAGEMAGICK_TIMEOUT} s "
                                      f"(wrote {len(os.listdir(out)):,} of {tiles_of(w):,} files)")
                    self.timed_out[(w["name"], tool)] = IMAGEMAGICK_TIMEOUT
                    self.delete(out)
                    continue
                except RuntimeError as error:
                    # A run that fails is told and fails the benchmark; the others still count.
                    print(f"  #{rep + 1} {tool:12s} FAILED: {error}", flush=True)
                    self.failures.append(f"{w['name']} {tool} #{rep + 1}: {error}")
                    self.notes.append(f"{w['name']}, {LABELS[tool]}: repetition {rep + 1} failed ({str(error)[:160]})")
                    if tool == "floor" and reference is None:
                        break
                    self.delete(out)
                    continue
                self.results.setdefault((w["name"], tool), []).append(m)
                checked = ""
                if tool in ("native", "wine", "wine-new", "wine-floor", "wine-floor-view", "wine-floor-window"):
                    checked = "  tiles equal" if self.same_files(reference, out, f"{w['name']} {tool} #{rep + 1}") \
                        else "  TILES DIFFER"
                elif tool == "imagemagick":
                    count = len(os.listdir(out))
                    if count != tiles_of(w):
                        self.failures.append(f"{w['name']} imagemagick wrote {count} files, not {tiles_of(w)}")
                print(f"  #{rep + 1} {tool:12s} wall {m['wall']:8.3f} s  cpu {m['cpu']:8.3f} s  "
                      f"peak {m['rss_kib'] / 1024:8.1f} MiB ({m['rss_name']}){checked}", flush=True)
                if tool == "floor" and reference is None:
                    reference = out
                    if self.args.smoke:
                        self.self_test_check(reference)
                else:
                    self.delete(out)
        if reference:
            self.delete(reference)
        self.finish_deletions()
        os.remove(source)

    def run_folders(self):
        """tolvek.exe under Wine into a new folder and into one with every name present, for each
        tile count of FOLDER_SCALE: a 1000-pixel-wide image in 100-pixel rows of 10-pixel tiles."""
        rows = []
        started = time.monotonic()
        for tiles in FOLDER_SCALE:
            w = dict(name=f"folders{tiles}", width=1000, height=tiles // 100 * 10, bits=24, mode="size", a=10,
                     b=10, caps={})
            folder, source = self.make_source(w)
            reference = os.path.join(folder, "reference")
            os.makedirs(reference)
            self.run_tool("floor", w, source, reference)
            figures = {}
            for tool in ("wine", "wine-new"):
                out = os.path.join(folder, f"out-{tool}")
                os.makedirs(out)
                if tool == "wine":
                    make_names_present(out, os.listdir(reference))
                m = self.run_tool(tool, w, source, out)
                same = self.same_files(reference, out, f"{w['name']} {tool}")
                figures[tool] = m["wall"]
                print(f"  {tool:12s} wall {m['wall']:8.3f} s  cpu {m['cpu']:8.3f} s  "
                      f"{'tiles equal' if same else 'TILES DIFFER'}", flush=True)
                shutil.rmtree(out)
            rows.append((tiles, figures["wine"], figures["wine-new"]))
            shutil.rmtree(folder)
        self.elapsed = time.monotonic() - started
        return rows

    def run(self):
        workloads = [w for w in WORKLOADS if w["name"] in self.args.only]
        self.check_disk(workloads)
        self.load_before = uptime()
        started = time.monotonic()
        try:
            for w in workloads:
                self.run_workload(w)
        finally:
            shutil.rmtree(self.work, ignore_errors=True)
        self.elapsed = time.monotonic() - started
        self.load_after = uptime()
        return workloads


# -- the report -------------------------------------------------------------------------------

def median(values):
    return statistics.median(values) if values else None


def summarise(bench, workloads):
    rows = {}
    for w in workloads:
        for tool in TOOLS:
            runs = bench.results.get((w["name"], tool))
            if runs:
                rows[(w["name"], tool)] = summary_of(runs)
    return rows


def summary_of(runs):
    """The medians of a tool's runs on a workload, its largest peak (MiB) and how many runs."""
    return dict(wall=median([r["wall"] for r in runs]), cpu=median([r["cpu"] for r in runs]),
                rss=max(r["rss_kib"] for r in runs) / 1024, reps=len(runs))


def ratio(rows, workload, a, b):
    x, y = rows.get((workload, a)), rows.get((workload, b))
    return x["wall"] / y["wall"] if x and y else None


def fmt(value, digits=2, suffix=""):
    return "—" if value is None else f"{value:.{digits}f}{suffix}"


def targets(rows, workloads):
    """Each target with the figure reached."""
    out = []
    names = {w["name"] for w in workloads}
    for w in workloads:
        _, _, largest = grid(w)
        limit = largest / 2**20 + 16
        row = rows.get((w["name"], "native"))
        if row:
            out.append((f"memory, {w['name']}, native: peak RSS ≤ largest tile + 16 MiB = {limit:.1f} MiB",
                        row["rss"] <= limit, f"{row['rss']:.1f} MiB"))
        for tool in ("wine", "wine-new"):
            row = rows.get((w["name"], tool))
            if row:
                # Wine's own memory (libraries, the window, fonts), measured with the smallest run.
                out.append((f"memory, {w['name']}, {tool}: peak RSS < Wine's {WINE_BASELINE_MIB} MiB + 16 MiB",
                            row["rss"] < WINE_BASELINE_MIB + 16, f"{row['rss']:.1f} MiB"))
    for w in workloads:
        r = ratio(rows, w["name"], "native", "floor")
        if r is not None:
            out.append((f"speed, {w['name']}, native ≤ 1.5 × floor", r <= 1.5, fmt(r, 2, " ×")))
    for name in ("mid", "tiny"):
        if name in names:
            r = ratio(rows, name, "wine", "wine-floor")
            out.append((f"speed, {name}, tolvek.exe under Wine ≤ 1.3 × the Wine floor (source reopened per tile)",
                        r is not None and r <= 1.3, fmt(r, 2, " ×")))
    for name, limit in (("mid", 0.8), ("big", 0.15)):
        if name in names:
            r = ratio(rows, name, "wine", "imagemagick")
            out.append((f"speed, {name}, tolvek.exe under Wine ≤ {limit} × ImageMagick", r is not None and r <= limit,
                        fmt(r, 2, " ×")))
    return out


def machine_line(bench):
    return (f"Machine: {bench.cores} cores (nproc), {platform.platform()}; "
            f"{subprocess.run(['wine', '--version'], capture_output=True, text=True).stdout.strip()}; "
            f"ImageMagick {version_of([bench.convert, '-version'])[2]}. "
            f"Load (uptime) when the measurements began: {bench.load_before}; when they ended: {bench.load_after}. "
            f"Total time of the measurements: {bench.elapsed / 60:.1f} minutes.")


# The ratios of tolvek.exe under Wine told beside each other for every workload.
WINE_RATIOS = [("wine-floor", "÷ Wine floor (reopen)"), ("wine-floor-view", "÷ Wine floor (one view)"),
               ("wine-floor-window", "÷ Wine floor with a window"), ("imagemagick", "÷ ImageMagick")]


def write_report(bench, workloads, rows, path_md, path_png, full):
    lines = ["# Benchmark", ""]
    if not full:
        lines += [f"A partial run (`bench/run.sh {' '.join(sys.argv[1:])}`); only a full run writes docs/bench.md.", ""]
    lines += ["Made by `bench/run.sh` (see its header for what it measures and how). Medians of the repetitions, "
              "which run side by side in one sitting, the tools taking turns;",
              "wall time of the whole process (for Wine: the launcher, Wine's start, the program's window, the run "
              "and its exit);", "CPU time of every process of the run (for Wine also the wineserver's share); "
              "peak resident memory of the largest process.", "",
              "The Wine floor (`bench/wine_floor.cpp`) is the least a Win32 cutter of the same tiles does under the "
              "same Wine, in the same prefix, started by the same launcher as tolvek.exe, with every tile's name "
              "present as for tolvek.exe: with the source reopened per tile, it opens the source without sharing "
              "and closes it again for every tile, reads a row of tiles' band of source rows with one `ReadFile` "
              "through the open at the row's first tile, and creates, writes (one `WriteFile` of headers and "
              "pixels) and closes each tile file; with one view, it maps the whole source once for the run "
              "instead. It shows no window; a third form cuts as the first does on a second thread while the "
              "first shows one plain window and serves its messages, the least that a cutter which shows a "
              "window pays. Its tiles are compared with the floor's byte for byte, as tolvek's are.",
              "", machine_line(bench), ""]
    lines += ["| workload | tool | wall s | CPU s | peak RSS MiB | runs | ÷ floor | ÷ native | ÷ Wine floor | "
              "÷ ImageMagick |", "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for w in workloads:
        first = True
        for tool in TOOLS:
            row = rows.get((w["name"], tool))
            reps = bench.repetitions(w, tool)
            if tool not in bench.args.tools or (row is None and tool == "wine-new"):
                continue
            label = f"**{w['name']}**: {describe(w)}" if first else ""
            first = False
            if row is None and (w["name"], tool) in bench.timed_out:
                bound = bench.timed_out[(w["name"], tool)]
                bounds = []
                for under in ("floor", "native", "wine-floor"):
                    other = rows.get((w["name"], under))
                    bounds.append("> %.0f" % (bound / other["wall"]) if other else "—")
                lines.append(f"| {label} | {LABELS[tool]} | > {bound} | — | — | 0 | {' | '.join(bounds)} | 1 |")
                continue
            if row is None:
                reason = CAP_REASONS.get((w["name"], tool), "not run")
                lines.append(f"| {label} | {LABELS[tool]} | — | — | — | 0 | — | — | — | — |")
                bench.notes.append(f"{w['name']}, {LABELS[tool]}: {reason}.")
                continue
            if reps is not None and reps < bench.args.reps and (w["name"], tool) in CAP_REASONS:
                bench.notes.append(f"{w['name']}, {LABELS[tool]}: {CAP_REASONS[(w['name'], tool)]}.")
            lines.append(f"| {label} | {LABELS[tool]} | {row['wall']:.3f} | {row['cpu']:.3f} | {row['rss']:.1f} | "
                         f"{row['reps']} | {fmt(ratio(rows, w['name'], tool, 'floor'))} | "
                         f"{fmt(ratio(rows, w['name'], tool, 'native'))} | "
                         f"{fmt(ratio(rows, w['name'], tool, 'wine-floor'))} | "
                         f"{imagemagick_ratio(bench, rows, w['name'], tool)} |")
    lines += ["", "tolvek.exe under Wine (tile names present) beside the least a Win32 program does there and beside "
              "ImageMagick (wall time; below 1 means tolvek.exe is faster):", "",
              "| workload | tiles | " + " | ".join(text for _, text in WINE_RATIOS) + " |",
              "|---|---:|" + "---:|" * len(WINE_RATIOS)]
    for w in workloads:
        if (w["name"], "wine") not in rows:
            continue
        lines.append(f"| {w['name']} | {tiles_of(w):,} | " +
                     " | ".join(imagemagick_ratio(bench, rows, w["name"], "wine") if other == "imagemagick"
                                else fmt(ratio(rows, w["name"], "wine", other)) for other, _ in WINE_RATIOS) + " |")
    lines += ["", "tolvek native ÷ ImageMagick:", ""]
    for w in workloads:
        r = ratio(rows, w["name"], "native", "imagemagick")
        if r is not None:
            lines.append(f"- {w['name']}: {r:.3f} (ImageMagick takes {1 / r:.1f} × as long)")
    lines += ["", "## Targets", "", "| target | reached | met |", "|---|---:|---|"]
    for text, met, figure in targets(rows, workloads):
        lines.append(f"| {text} | {figure} | {'yes' if met else '**no**'} |")
    if bench.notes:
        lines += ["", "## Runs held back", ""] + [f"- {note}" for note in dict.fromkeys(bench.notes)]
    lines += ["", "## Where the time goes", "", *FINDINGS, "", "![wall time relative to the floor](bench.png)", ""]
    folders = os.path.join(ROOT, "docs", FOLDERS_MD)
    if full and os.path.exists(folders):
        with open(folders) as section:
            lines += [section.read()]
    with open(path_md, "w") as md:
        md.write("\n".join(lines))
    figures = chart_figures(workloads, rows, bench)
    chart.write_and_draw(figures, os.path.splitext(path_png)[0] + "-chart.json", path_png)


def imagemagick_ratio(bench, rows, workload, tool):
    """tool ÷ ImageMagick; a lower bound when ImageMagick was stopped at its time cap."""
    r = ratio(rows, workload, tool, "imagemagick")
    if r is not None:
        return fmt(r)
    row = rows.get((workload, tool))
    if row and (workload, "imagemagick") in bench.timed_out:
        return "< %.2f" % (row["wall"] / bench.timed_out[(workload, "imagemagick")])
    return "—"


def chart_figures(workloads, rows, bench):
    """Two panels: every tool against the floor; tolvek.exe against the Wine floor and ImageMagick."""
    floor_groups, wine_groups = [], []
    for w in workloads:
        label = f"{w['name']}\n{w['width']} × {w['height']}\n" + (
            f"{w['a']} × {w['b']} blocks" if w["mode"] == "blocks" else f"@{w['a']} × {w['b']}") + \
            f"\n{tiles_of(w):,} tiles"
        floor = rows.get((w["name"], "floor"))
        if floor:
            values = {}
            for tool, name in (("native", "tolvek native"), ("wine", "tolvek.exe under Wine"),
                               ("wine-floor", "Wine floor (reopen)"), ("imagemagick", "ImageMagick")):
                row = rows.get((w["name"], tool))
                values[name] = round(row["wall"] / floor["wall"], 2) if row else None
            floor_groups.append({"label": label, "values": values})
        if (w["name"], "wine") in rows:
            values = {}
            for other, name in (("wine-floor", "÷ Wine floor (reopen)"), ("imagemagick", "÷ ImageMagick")):
                r = ratio(rows, w["name"], "wine", other)
                values[name] = round(r, 2) if r is not None else None
            wine_groups.append({"label": label, "values": values})
    return {
        "note": f"Medians of runs side by side in one sitting; {bench.cores} cores, load average "
                f"{bench.load_before.split('load average:')[-1].strip()} at the start. Not measured: stopped at the time cap or not run, see docs/bench.md.",
        "panels": [
            {"title": "Wall time relative to the floor", "log": True,
             "ylabel": "wall time ÷ the floor's (log scale; lower is better)",
             "series": [["tolvek native", "#2e6eb4"], ["tolvek.exe under Wine", "#e68c28"],
                        ["Wine floor (reopen)", "#5aa05a"], ["ImageMagick", "#787878"]],
             "groups": floor_groups},
            {"title": "tolvek.exe under Wine relative to the Wine floor and to ImageMagick", "log": True,
             "ylabel": "tolvek.exe's wall time ÷ the other's (log scale; lower is better)",
             "series": [["÷ Wine floor (reopen)", "#5aa05a"], ["÷ ImageMagick", "#787878"]],
             "lines": [[1.3, "target ÷ Wine floor: 1.3", "#5aa05a"], [0.8, "target ÷ ImageMagick (mid): 0.8",
                                                                     "#787878"]],
             "groups": wine_groups},
        ],
    }


def print_table(bench, workloads, rows):
    print(f"\n{machine_line(bench)}")
    print("\nworkload  tool               wall s     CPU s  peak MiB  runs  ÷floor ÷native ÷winefl ÷IM")
    for w in workloads:
        for tool in TOOLS:
            row = rows.get((w["name"], tool))
            if row:
                print(f"{w['name']:9s} {tool:17s} {row['wall']:7.3f} {row['cpu']:9.3f} {row['rss']:9.1f} "
                      f"{row['reps']:5d}  {fmt(ratio(rows, w['name'], tool, 'floor')):>6s} "
                      f"{fmt(ratio(rows, w['name'], tool, 'native')):>6s} "
                      f"{fmt(ratio(rows, w['name'], tool, 'wine-floor')):>6s} "
                      f"{imagemagick_ratio(bench, rows, w['name'], tool):>6s}")
    print("\ntargets:")
    for text, met, figure in targets(rows, workloads):
        print(f"  [{'met' if met else 'NOT met'}] {text}: {figure}")


def uptime():
    return subprocess.run(["uptime"], capture_output=True, text=True).stdout.strip()


def load_average():
    return uptime().split("load average:")[-1].strip()


# -- the arguments of every benchmark ---------------------------------------------------------

DEFAULT_REPS = 3


def parser_of(workloads, tools, what="the table goes"):
    """The arguments that bench/run.sh passes to every benchmark and that a user adds."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--windows-build", required=True)
    parser.add_argument("--smoke", action="store_true")
    parser.add_argument("--reps", type=int, default=DEFAULT_REPS)
    parser.add_argument("--only", default=",".join(w["name"] for w in workloads))
    parser.add_argument("--tools", default=",".join(tools))
    parser.add_argument("--work", default=os.environ.get("TOLVEK_BENCH_DIR"))
    parser.add_argument("--docs", help=f"where {what} (default: docs/ after a full run, "
                                       "build/bench/partial/ after any other)")
    return parser


def parse(parser, smoke_workload):
    """The arguments; the smoke is one repetition of the smallest workload."""
    args = parser.parse_args()
    if args.smoke:
        args.reps, args.only = 1, smoke_workload
    return args


def full_run(args, only, tools, workloads, every_tool):
    """Only a run of every workload with every tool and the default repetitions stands for the
    benchmark in docs/; any other writes beside the build."""
    return not args.smoke and set(only) == {w["name"] for w in workloads} and set(tools) == set(every_tool) \
        and args.reps == DEFAULT_REPS


def table_folder(args, in_docs):
    """Where the table goes unless --docs says: docs/, or build/bench/partial/."""
    return args.docs if args.docs is not None else \
        os.path.join(ROOT, "docs") if in_docs else os.path.join(args.build, "partial")


# -- the benchmarks of one source format (bench/png_bench.py, bench/jpeg_bench.py) --------------

def make_photo(bench, path, width, height, noise=4):
    """An RGB image that compresses like a photograph, as a PNG: smooth gradients and shapes under
    fine noise (`noise`: its standard deviation in levels; more noise, more detail to code), written
    a band at a time by ImageMagick (a whole 20000 × 20000 image in memory is avoided by letting
    ImageMagick stream from a raw file)."""
    import numpy as np
    raw = path + ".rgb"
    rng = np.random.default_rng(7)
    x = np.linspace(0, 6.0, width, dtype=np.float32)
    with open(raw, "wb") as out:
        step = 500
        for top in range(0, height, step):
            rows = min(step, height - top)
            y = np.linspace(top / height * 4.0, (top + rows) / height * 4.0, rows, endpoint=False,
                            dtype=np.float32)[:, None]
            r = 128 + 90 * np.sin(x[None, :] + y) + 20 * np.sin(7 * x[None, :] * y)
            g = 128 + 80 * np.cos(0.7 * x[None, :] - 1.3 * y)
            b = 128 + 70 * np.sin(2.1 * y + 0.3 * x[None, :]) * np.cos(0.5 * x[None, :])
            band = np.stack([r, g, b], axis=-1)
            band += rng.normal(0, noise, band.shape).astype(np.float32)
            out.write(np.clip(band, 0, 255).astype(np.uint8).tobytes())
    subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "rgb:" + raw, "-define",
                    "png:compression-level=6", "PNG24:" + path], check=True, env=bench.magick_env())
    os.remove(raw)


class FormatBench:
    """A benchmark of one source format: tolvek natively and under Wine against ImageMagick's
    `convert SRC -crop WxH +repage tile_%d.EXT` and libvips's `vips dzsave` on the same file in
    the same run. Each tool runs in turn on each workload, the repetitions interleaved, and an idle
    workload runs only tolvek. A subclass names the format and says how its source is made, how
    its tiles are checked and what its table says besides the columns that all share."""

    KIND = ""  # "PNG"
    EXTENSION = ""  # ".png": of the source, of every tool's tiles
    LIBVIPS_SUFFIX = ""  # dzsave's --suffix
    WORKLOADS = []
    IDLE = {}
    SMOKE = None  # the workloads of --smoke, "a,b": the first workload when None
    TOOLS = ["native", "wine", "imagemagick", "libvips"]
    TOLVEK = ("native", "wine")
    NAMES = {"native": "tolvek native", "wine": "tolvek.exe under Wine", "imagemagick": "ImageMagick",
             "libvips": "libvips"}
    BYTES_COLUMN = ""  # the heading of the column of tile bytes against something

    # -- what a format says ---------------------------------------------------------------

    def make_source(self, path, w):
        raise NotImplementedError

    def check(self, tool, w, rep, source, tiles, m):
        """Problems with one run's tiles (in the folder `tiles`), as texts."""
        return []

    def bytes_ratio(self, w, row, summary):
        raise NotImplementedError

    def row_notes(self, w, tool, row, summary):
        return []

    def about(self):
        """What the table's first paragraph says after the run's figures."""
        raise NotImplementedError

    def footer(self):
        """The lines below the table."""
        raise NotImplementedError

    def tools_to_run(self, tools):
        """The tools that this build can run (the others told in self.failures and self.notes)."""
        return tools

    def option(self):
        """bench/run.sh's option for these workloads, also the name of their table (docs/bench-OPTION.md)."""
        return self.KIND.lower()

    def heading(self):
        return f"{self.KIND} sources"

    def source_extension(self, w):
        return self.EXTENSION

    def tile_extension(self, w):
        return self.EXTENSION

    def libvips_suffix(self, w):
        return self.LIBVIPS_SUFFIX

    def imagemagick_options(self, w):
        """ImageMagick's settings for writing the tiles, before their names."""
        return []

    # -- the tiles ------------------------------------------------------------------------

    @staticmethod
    def grid_of(w):
        return -(-w["width"] // w["a"]), -(-w["height"] // w["b"])

    def tile_names(self, w):
        """tolvek's tile names, row by row."""
        columns, rows = self.grid_of(w)
        digits = lambda count: 2 if count < 100 or count >= 1000000 else len(str(count))  # noqa: E731
        return ["source[%0*d][%0*d]%s" % (digits(rows), r + 1, digits(columns), c + 1, self.tile_extension(w))
                for r in range(rows) for c in range(columns)]

    def tile_name(self, tool, w, r, c):
        """The name of the tile of row r and column c (from 0) that a tool writes."""
        if tool == "libvips":
            return f"{c}_{r}{self.tile_extension(w)}"
        if tool == "imagemagick":
            return f"tile_{r * self.grid_of(w)[0] + c}{self.tile_extension(w)}"
        return self.tile_names(w)[r * self.grid_of(w)[0] + c]

    @staticmethod
    def tile_folder(tool, out):
        """Where a tool's tiles are: libvips writes its one level into OUT_files/0 beside OUT.dzi."""
        return os.path.join(out, "tiles_files", "0") if tool == "libvips" else out

    @staticmethod
    def tile_size(w, r, c):
        return min(w["a"], w["width"] - c * w["a"]), min(w["b"], w["height"] - r * w["b"])

    def sampled_tiles(self, tool, folder, w, problems):
        """The last tile (an edge tile where the image is not a whole number of tiles) and a few
        others chosen at random: (row, column, path) of each that is there; a missing one is told
        in `problems`."""
        columns, rows = self.grid_of(w)
        count = columns * rows
        for index in sorted(set(random.Random(5).sample(range(count), min(3, count)) + [count - 1])):
            r, c = divmod(index, columns)
            name = self.tile_name(tool, w, r, c)
            path = os.path.join(folder, name)
            if not os.path.exists(path):
                problems.append("missing " + name)
                continue
            yield r, c, path

    # -- the runs -------------------------------------------------------------------------

    def run_tool(self, tool, w, source, out):
        bench = self.bench
        if tool == "imagemagick":
            return bench.measure([bench.convert, source, "-crop", f"{w['a']}x{w['b']}", "+repage"]
                                 + self.imagemagick_options(w) + ["tile_%d" + self.tile_extension(w)], cwd=out,
                                 env=bench.magick_env(), timeout=IMAGEMAGICK_TIMEOUT * 4)
        if tool == "libvips":
            if w["a"] != w["b"]:
                raise ValueError("dzsave cuts square tiles only")
            return bench.measure(["vips", "dzsave", source, os.path.join(out, "tiles"), "--depth", "one",
                                  "--tile-size", str(w["a"]), "--overlap", "0", "--suffix", self.libvips_suffix(w)],
                                 cwd=out, env=dict(os.environ, TMPDIR=bench.work), timeout=IMAGEMAGICK_TIMEOUT * 4)
        return bench.run_tool(tool, w, source, out)

    def run_workload(self, w, tools):
        bench = self.bench
        folder_source = os.path.join(bench.work, w["name"])
        os.makedirs(folder_source)
        source = os.path.join(folder_source, "source" + self.source_extension(w))
        made = time.monotonic()
        self.make_source(source, w)
        self.source_bytes[w["name"]] = os.path.getsize(source)
        print(f"{w['name']}: source {self.source_bytes[w['name']] / 2**20:.1f} MiB made in "
              f"{time.monotonic() - made:.0f} s", flush=True)
        reps = 1 if w is self.IDLE else self.args.reps
        for rep in range(reps):
            kept = {}
            for tool in tools:
                cap = w["caps"].get(tool, reps)
                if cap is None or rep >= cap or (w is self.IDLE and tool not in self.TOLVEK):
                    continue
                out = os.path.join(bench.work, f"{w['name']}-{tool}-{rep}")
                os.makedirs(out)
                if tool == "wine":
                    make_names_present(out, self.tile_names(w))
                try:
                    m = self.run_tool(tool, w, source, out)
                except subprocess.TimeoutExpired:
                    print(f"  {tool}: stopped after its bound", flush=True)
                    shutil.rmtree(out, ignore_errors=True)
                    continue
                except RuntimeError as error:
                    self.failures.append(f"{w['name']} {tool}: {error}")
                    shutil.rmtree(out, ignore_errors=True)
                    continue
                tiles = self.tile_folder(tool, out)
                m["bytes"] = tile_bytes(tiles)
                m["tiles"] = len(os.listdir(tiles))
                self.results.setdefault((w["name"], tool), []).append(m)
                print(f"  {tool} rep {rep}: {m['wall']:.2f} s wall, {m['cpu']:.2f} s CPU, "
                      f"{m['rss_kib'] / 1024:.0f} MiB peak, {m['tiles']} tiles, {m['bytes'] / 2**20:.1f} MiB",
                      flush=True)
                self.failures += [f"{w['name']} {tool}: {p}" for p in self.check(tool, w, rep, source, tiles, m)]
                if tool in self.TOLVEK:
                    kept[tool] = out
                else:
                    shutil.rmtree(out, ignore_errors=True)
            if "native" in kept and "wine" in kept:
                differing = bench.differences(kept["native"], kept["wine"])
                if differing:
                    self.failures.append(f"{w['name']}: native and Wine tiles differ: {differing[:5]}")
            for out in kept.values():
                shutil.rmtree(out, ignore_errors=True)
        os.remove(source)

    # -- the table ------------------------------------------------------------------------

    def report(self, tools, minutes, load_before, load_after, full):
        """The table and its notes, as Markdown lines."""
        args, kind = self.args, self.option()
        lines = []
        if not full:
            given, skip = [], False
            for argument in sys.argv[1:]:  # without the build folders that bench/run.sh passes
                if not skip and argument not in ("--build", "--windows-build"):
                    given.append(argument)
                skip = not skip and argument in ("--build", "--windows-build")
            lines += [f"A partial run (`bench/run.sh --{kind} {' '.join(given)}`); only a full run writes "
                      f"docs/bench-{kind}.md.", ""]
        lines += [f"{self.KIND} workloads, made by `bench/run.sh --{kind}` ({minutes:.1f} minutes, "
                  f"{'one repetition' if args.reps == 1 else f'{args.reps} interleaved repetitions, medians'}; "
                  f"nproc {self.bench.cores}, load average {load_before} at the start and {load_after} at the end; "
                  f"ImageMagick {version_of([self.bench.convert, '-version'])[2]}, "
                  f"{version_of(['vips', '--version'])[0]}). " + self.about(), "",
                  f"| workload | tool | wall s | CPU s | peak MiB | tiles | tile MiB | {self.BYTES_COLUMN} "
                  "| wall ÷ ImageMagick | wall ÷ libvips | peak ÷ ImageMagick | peak ÷ libvips |",
                  "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
        notes = self.notes
        for w in [self.IDLE] + self.WORKLOADS:
            summary = {}
            for tool in tools:
                runs = self.results.get((w["name"], tool))
                if runs:
                    summary[tool] = dict(summary_of(runs), bytes=runs[0]["bytes"], tiles=runs[0]["tiles"])

            def against(row, other, key):
                return row[key] / summary[other][key] if other in summary else None

            for tool, row in summary.items():
                lines.append(f"| {w['name']} ({w['width']} × {w['height']}, {w['a']} × {w['b']} tiles) | "
                             f"{self.NAMES[tool]} | {row['wall']:.2f} | {row['cpu']:.2f} | {row['rss']:.0f} | "
                             f"{row['tiles']:,} | {row['bytes'] / 2**20:.1f} | {fmt(self.bytes_ratio(w, row, summary))} | "
                             f"{fmt(against(row, 'imagemagick', 'wall'))} | {fmt(against(row, 'libvips', 'wall'))} | "
                             f"{fmt(against(row, 'imagemagick', 'rss'))} | {fmt(against(row, 'libvips', 'rss'))} |")
                notes += self.row_notes(w, tool, row, summary)
                if row["reps"] < args.reps and w is not self.IDLE:
                    notes.append(f"On {w['name']} {self.NAMES[tool]} ran {row['reps']} time(s) only.")
        lines += [""] + self.footer()
        lines += [""] + notes if notes else []
        return lines

    def main(self):
        parser = parser_of(self.WORKLOADS, self.TOOLS)
        args = self.args = parse(parser, self.SMOKE or self.WORKLOADS[0]["name"])
        only, tools = args.only.split(","), [t for t in self.TOOLS if t in args.tools.split(",")]
        full = full_run(args, only, tools, self.WORKLOADS, self.TOOLS)
        args.docs = table_folder(args, full)
        self.bench = Bench(args)
        self.failures, self.notes, self.results, self.source_bytes = [], [], {}, {}
        started = time.monotonic()
        load_before = load_average()
        try:
            tools = self.tools_to_run(tools)
            for w in [self.IDLE] + [w for w in self.WORKLOADS if w["name"] in only]:
                self.run_workload(w, tools)
        finally:
            shutil.rmtree(self.bench.work, ignore_errors=True)

        lines = self.report(tools, (time.monotonic() - started) / 60, load_before, load_average(), full)
        print("\n" + "\n".join(lines))
        # A full run with a failure leaves docs/ as it was.
        if not args.smoke and not (full and self.failures):
            os.makedirs(args.docs, exist_ok=True)
            path = os.path.join(args.docs, f"bench-{self.option()}.md")
            with open(path, "w") as md:
                md.write(f"## {self.heading()}\n\n" + "\n".join(lines) + "\n")
            print(f"\nwrote {path}")
        for failure in self.failures:
            print("FAIL", failure)
        return 1 if self.failures else 0


def main():
    parser = parser_of(WORKLOADS, TOOLS, "the table and chart go")
    parser.add_argument("--json")
    parser.add_argument("--folders", action="store_true", help="only the new-folder case at scale")
    args = parse(parser, "small")
    args.only = args.only.split(",")
    args.tools = args.tools.split(",")
    if "floor" not in args.tools:
        args.tools.insert(0, "floor")
    full = full_run(args, args.only, args.tools, WORKLOADS, TOOLS)
    args.docs = table_folder(args, full or args.folders)

    bench = Bench(args)
    if args.folders:
        try:
            rows = bench.run_folders()
        finally:
            shutil.rmtree(bench.work, ignore_errors=True)
        lines = ["## New folders at scale under Wine", "",
                 f"Made by `bench/run.sh --folders` ({bench.elapsed / 60:.1f} minutes, one run each): tolvek.exe "
                 "under Wine writing n tiles of 10 × 10 pixels into an empty folder, next to the same run into a "
                 "folder where every tile's name is present (an empty file).", "",
                 "| tiles | names present, s | new folder, s | new ÷ present | ms per new tile |",
                 "|---:|---:|---:|---:|---:|"]
        for tiles, present, new in rows:
            lines.append(f"| {tiles:,} | {present:.1f} | {new:.1f} | {new / present:.1f} | {1000 * new / tiles:.2f} |")
        os.makedirs(args.docs, exist_ok=True)
        with open(os.path.join(args.docs, FOLDERS_MD), "w") as md:
            md.write("\n".join(lines) + "\n")
        print("\n".join(lines))
        return 1 if bench.failures else 0
    workloads = bench.run()
    rows = summarise(bench, workloads)
    print_table(bench, workloads, rows)
    if args.json:
        with open(args.json, "w") as out:
            json.dump({f"{k[0]}/{k[1]}": v for k, v in bench.results.items()}, out, indent=1)
    if not args.smoke:
        os.makedirs(args.docs, exist_ok=True)
        write_report(bench, workloads, rows, os.path.join(args.docs, "bench.md"), os.path.join(args.docs, "bench.png"),
                     full)
        print(f"\nwrote {os.path.join(args.docs, 'bench.md')} and bench.png")
    if bench.failures:
        print("\nFAILED:\n" + "\n".join(bench.failures))
        return 1
    print(f"\n{'smoke ' if args.smoke else ''}benchmark passed: every tolvek run's tiles equal the floor's")
    return 0


if __name__ == "__main__":
    sys.exit(main())
