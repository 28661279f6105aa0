#!/bin/sh
# QVL_RDN_GEN_SECURE_KEY.bat <key folder> <1024|2048|4096> <engine file name>
#
# The one-step key batch of the bin folder (a POSIX sh script under the name
# the OneStepGenKey page starts). With the engine named by the third argument,
# found beside this script, it makes a complete key set in the key folder:
#
#   qvl-root-key.k?a .k?e .k?d .k?t .aes, qvl-root-key.k?a.pem   (rsagen)
#   qvl-user-key.k?a .k?e .k?d .k?t .aes, qvl-user-key.k?a.pem   (rsagen)
#   qvl-root-key.keymax.sig   root and user key matrices signed by the root key (keysig)
#   qvl-user-key.sig          key package: user key, keymax, the user AES key (keybnd)
#   SECURE_BOOT_SET           protected efuse pattern of the key package (efsgen)
#
# ("?" is the key length / 1024; the exponent is 0x10001.) Every file is
# created readable by the owner only. Progress goes to standard output; the
# engine's own lines are passed on except hex dumps and long hex runs, so no
# key bytes are printed. Exit status: 0 when the whole set was made; 1 wrong
# arguments; 2 the engine or the key folder is missing, or a step reported
# success without writing its file; otherwise the failing engine step's exit
# status. A failing run removes every file it made; the folder stays.
set -u
umask 077

ks_here=$(cd "$(dirname "$0")" && pwd -P)
. "$ks_here/ks_tool_log.sh"
ks_tool_log QVL_RDN_GEN_SECURE_KEY.bat "$@"

made=""

cleanup() {
  for f in $made; do rm -f -- "$f"; done
}

fail() {
  status=$1
  shift
  echo "QVL_RDN_GEN_SECURE_KEY.bat: error: $*"
  cleanup
  exit "$status"
}

if [ $# -ne 3 ]; then
  echo "usage: QVL_RDN_GEN_SECURE_KEY.bat <key folder> <1024|2048|4096> <engine file name>"
  exit 1
fi
dir=$1
len=$2
engine_name=$3
case $len in
  1024) digit=1 ;;
  2048) digit=2 ;;
  4096) digit=4 ;;
  *) echo "QVL_RDN_GEN_SECURE_KEY.bat: error: key length must be 1024, 2048 or 4096, not '$len'"; exit 1 ;;
esac
# The engine is a file of the bin folder, never a path to elsewhere.
case $engine_name in
  ''|*/*|.|..) echo "QVL_RDN_GEN_SECURE_KEY.bat: error: '$engine_name' is not an engine file name"; exit 1 ;;
esac
engine=$ks_here/$engine_name
[ -f "$engine" ] && [ -x "$engine" ] || fail 2 "engine $engine not found"
[ -d "$dir" ] || fail 2 "key folder $dir does not exist"

root=$dir/qvl-root-key
user=$dir/qvl-user-key
keymax=$root.keymax.sig
package=$dir/qvl-user-key.sig
efuse=$dir/SECURE_BOOT_SET

# Records a file of this run, so a failure removes it. The names are ours
# (the key folder may hold blanks), so they are kept one per line.
track() {
  made="$made
$1"
}

# step TITLE EXPECTED-FILE ENGINE-ARGS...
step() {
  title=$1
  expect=$2
  shift 2
  echo "== $title"
  out=$("$engine" "$@" 2>&1)
  rc=$?
  printf '%s\n' "$out" | grep -v -E '^[[:space:]]*([0-9A-Fa-f]{2}[[:space:]]+)*[0-9A-Fa-f]{2}[[:space:]]*$' |
    grep -v -E '[0-9A-Fa-f]{32}'
  if [ "$rc" -ne 0 ]; then
    fail "$rc" "$title failed (engine exit status $rc)"
  fi
  [ -f "$expect" ] || fail 2 "$title reported success but $expect is missing"
  echo "   $expect"
}

rsagen() {
  base=$1
  for ext in "k${digit}a" "k${digit}e" "k${digit}d" "k${digit}t" aes "k${digit}a.pem"; do track "$base.$ext"; done
  step "RSA-$len key $base" "$base.k${digit}a" --rsagen --keylen "$len" --exp 0x10001 \
    --ned "$base.k${digit}a" --nex "$base.k${digit}e" --nxd "$base.k${digit}d" \
    --txt "$base.k${digit}t" --aes "$base.aes"
}

IFS='
'  # $made is split at newlines only
rsagen "$root"
rsagen "$user"
track "$keymax"
step "keymax $keymax" "$keymax" --keysig --rkey1 "$root.k${digit}e" --ukey1 "$user.k${digit}e" \
  --skey "$root.k${digit}a" --output "$keymax"
track "$package"
step "key package $package" "$package" --keybnd --ukey "$user.k${digit}a" --rootkeymax "$keymax" \
  --aeskey "$user.aes" --output "$package"
track "$efuse"
step "efuse pattern $efuse" "$efuse" --efsgen --qvluserkey "$package" --output "$efuse"
echo "key set complete in $dir"
exit 0
