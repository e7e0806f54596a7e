"""Windows paths for Unix paths, as the Wine prefix in WINEPREFIX maps them (winepath -w).

All the paths of one call go to one winepath process, since each starts Wine; paths already
converted are kept, so that asking again costs nothing."""
import os
import subprocess

_known = {}


def windows_paths(paths):
    if "WINEPREFIX" not in os.environ:
        raise RuntimeError("windows_paths: WINEPREFIX is not set")  # winepath would make ~/.wine
    absolute = [os.path.abspath(p) for p in paths]
    missing = sorted({p for p in absolute if p not in _known})
    if missing:
        result = subprocess.run(["winepath", "-w", "--", *missing], check=True, capture_output=True, text=True)
        converted = result.stdout.splitlines()
        if len(converted) != len(missing):
            raise RuntimeError("winepath answered %d paths of %d: %r" % (len(converted), len(missing), result.stdout))
        _known.update(zip(missing, converted))
    return [_known[p] for p in absolute]


def windows_path(path):
    return windows_paths([path])[0]
