#!/usr/bin/env bash
# Configures and builds everything into build/ (the application folder is build/app).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build build -j"$(nproc)"

# The efuse protection key of this installation, beside the engine; made
# once with the engine's own rsagen and kept from then on (owner-only).
key=build/app/bin/qvl_efuse_protection.k2a
if [ ! -e "$key" ]; then
  keytmp=$(mktemp -d)
  trap 'rm -rf "$keytmp"' EXIT
  build/app/bin/qvl_encrypt_sn4e.exe --rsagen --keylen 2048 --exp 0x10001 --ned "$keytmp/k.k2a" \
    --nex "$keytmp/k.k2e" --nxd "$keytmp/k.k2d" --txt "$keytmp/k.txt" --aes "$keytmp/k.aes" >/dev/null
  chmod 600 "$keytmp/k.k2a"
  mv "$keytmp/k.k2a" "$key"
fi
