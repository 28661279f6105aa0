#!/usr/bin/env bash
# Configures and builds into build/ (the application folder is build/app).
# With --app first, only the application folder (keystamp, the engine, the
# converter and the bin folder), not the tests. Further arguments go to cmake.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=()
if [ "${1:-}" = "--app" ]; then
  targets=(--target ks_app)
  shift
fi
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build -j"$(nproc)" "${targets[@]}"

# The efuse protection key of this installation (made once, in the user's
# data folder; an existing one is kept).
bash scripts/make-protection-key.sh build/app/bin
