#!/bin/sh
# Builds a key package (openssl key, package_fixture.py) in a scratch folder
# and runs the signers' benchmark: imgsig and binsig of 64 MiB inputs against
# the crypto the format needs for every byte, by mbed TLS alone over the same
# bytes (2 x SHA-256 + AES-256-CBC), and the engine on 16 KiB (fixed cost).
# usage: engine/bench/run.sh [BUILD_DIR] [MiB]
set -eu
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../../build}
mib=${2:-64}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
openssl genrsa -traditional -out "$work/user.pem" 2048 2>/dev/null
openssl genrsa -traditional -out "$work/root.pem" 2048 2>/dev/null
python3 "$here/../tests/package_fixture.py" "$work/user.pem" "$work/root.pem" "$work/user.pkg"
"$build/engine/bench/qvl_sign_bench" "$build/engine/qvl_encrypt_rdn" "$work/user.pkg" "$work" "$mib"
