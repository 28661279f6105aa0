#!/usr/bin/env bash
# Builds the application folder (not the tests) and starts keystamp from it.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}${QT_QPA_PLATFORM:-}" ]; then
  echo "keystamp is a desktop program and needs a display: run this in a graphical session" >&2
  echo "(DISPLAY or WAYLAND_DISPLAY set), or under a virtual one: xvfb-run -a bash scripts/run.sh" >&2
  echo "To build without starting it: bash scripts/build.sh --app" >&2
  exit 1
fi
bash scripts/build.sh --app
cd build/app
if [ -x ./keystamp ]; then
  exec ./keystamp "$@"
fi
exec ./bin/qvl_encrypt_sn4e.exe --help
