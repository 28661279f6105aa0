#!/usr/bin/env bash
# Configures and builds everything into build/ (the application folder is build/app).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build -j"$(nproc)"

# The efuse protection key of this installation, beside the engine.
bash scripts/make-protection-key.sh build/app/bin
