#!/usr/bin/env bash
# Makes the efuse protection key of an installation beside its engine, once,
# with the engine's own rsagen, owner-only; an existing key is kept.
# Usage: make-protection-key.sh <application bin folder>
set -euo pipefail
bin=${1:?usage: make-protection-key.sh <application bin folder>}
key="$bin/qvl_efuse_protection.k2a"
if [ ! -e "$key" ]; then
  keytmp=$(mktemp -d)
  trap 'rm -rf "$keytmp"' EXIT
  "$bin/qvl_encrypt_sn4e.exe" --rsagen --keylen 2048 --exp 0x10001 --ned "$keytmp/k.k2a" \
    --nex "$keytmp/k.k2e" --nxd "$keytmp/k.k2d" --txt "$keytmp/k.txt" --aes "$keytmp/k.aes" >/dev/null
  chmod 600 "$keytmp/k.k2a"
  mv "$keytmp/k.k2a" "$key"
fi
