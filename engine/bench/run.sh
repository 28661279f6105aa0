#!/bin/sh
# Builds a key package (openssl key, package_fixture.py) in a scratch folder
# and runs the signers' benchmark: imgsig and binsig of each size (MiB;
# default 64 and 256) against the floor program doing the crypto the format
# needs for every byte (AES-256-CBC once, SHA-256 twice), streamed, by
# libcrypto and by mbed TLS, interleaved in the same run; and the engine on
# 16 KiB (fixed cost); and bootsig on a bootloader image against its floor
# (the same crypto by libcrypto and by mbed TLS, the key parsed once). Exit
# status 0 when every goal is met.
# usage: engine/bench/run.sh [BUILD_DIR] [MiB ...]   (MiB 0 alone: bootsig only)
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
[ $# -gt 0 ] && shift
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl genrsa -traditional -out "$work/user.pem" 2048 2>/dev/null
openssl genrsa -traditional -out "$work/root.pem" 2048 2>/dev/null
python3 "$here/../tests/package_fixture.py" "$work/user.pem" "$work/root.pem" "$work/user.pkg"
"$build/engine/bench/qvl_sign_bench" "$build/engine/qvl_encrypt_rdn" "$build/engine/bench/qvl_bulk_floor" \
  "$work/user.pkg" "$work/user.pem" "$work" "$@"
