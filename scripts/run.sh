#!/usr/bin/env bash
# Builds everything and starts the main program from its application folder.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build/app
if [ -x ./keystamp ]; then
  exec ./keystamp "$@"
fi
exec ./bin/qvl_encrypt_sn4e.exe --help
