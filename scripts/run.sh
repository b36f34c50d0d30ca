#!/usr/bin/env bash
# Starts the desktop program; without a display it starts one (Xvfb) and says so.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export NO_AT_BRIDGE=1
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "run: no display found; starting the program under Xvfb (a virtual display nobody sees)"
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "$root/build/quillo" "$@"
fi
exec "$root/build/quillo" "$@"
