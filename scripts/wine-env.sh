#!/usr/bin/env bash
# Runs a command with Wine set up for this project as the Windows tests have it: the Wine
# environment of the windows test preset (CMakePresets.json: the project's own prefix, code
# page 932, ...) and a Wine session of its own (scripts/wine-session.sh: a virtual display when
# there is none, one persistent wineserver for the whole command, the prefix made ready).
#   scripts/wine-env.sh COMMAND [ARGS...]
# A WINEPREFIX or WINEDEBUG that the caller has set is kept.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

while IFS= read -r assignment; do
  name=${assignment%%=*}
  if [[ ( "$name" == WINEPREFIX || "$name" == WINEDEBUG ) && -n "${!name:-}" ]]; then continue; fi
  export "$assignment"
done < <(python3 - "$root" <<'PY'
import json, sys
root = sys.argv[1]
with open(root + "/CMakePresets.json") as presets:
    preset = next(p for p in json.load(presets)["testPresets"] if p["name"] == "windows")
for name, value in preset["environment"].items():
    print("%s=%s" % (name, value.replace("${sourceDir}", root)))
PY
)

# A session of this command's own, which ends with it.
TOLVEK_WINE_SESSION=$(mktemp -d "${TMPDIR:-/tmp}/tolvek-wine-session.XXXXXX")
export TOLVEK_WINE_SESSION
trap '"$root/scripts/wine-session.sh" stop; rm -rf "$TOLVEK_WINE_SESSION"' EXIT
"$root/scripts/wine-session.sh" start
DISPLAY=$(<"$TOLVEK_WINE_SESSION/display")
export DISPLAY

"$@"
