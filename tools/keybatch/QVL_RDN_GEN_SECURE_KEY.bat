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
# arguments; 2 the engine or the key folder is missing, a step reported
# success without writing its file, or the set could not be put in place;
# 128 + the signal number when stopped by SIGHUP, SIGINT or SIGTERM;
# otherwise the failing engine step's exit status.
#
# The set is made in a private folder of this run inside the key folder
# (".qvl-keyset.*", 0700) and only a complete set takes its names in the key
# folder, under a lock on the key folder, so runs into one folder never mix
# their keys and a failing run leaves the files that were there before as
# they were. A failing or stopped run removes its private folder, with the
# engine step it was running stopped first; nothing else is removed. A write
# beyond the file-size limit fails as an ordinary engine error.
set -u
set -f  # a key folder such as "kd[12]" is a name, never a pattern
umask 077

ks_here=$(cd "$(dirname "$0")" && pwd -P)
. "$ks_here/ks_tool_log.sh"
ks_tool_log QVL_RDN_GEN_SECURE_KEY.bat "$@"

stage=""       # this run's private folder, once made
child=""       # the background job being waited for (engine step or lock)
committing=""  # set while the finished set takes its names
stopped_by=""  # a signal that came while committing

cleanup() {
  if [ -n "$child" ]; then
    kill -TERM "$child" 2>/dev/null
    wait "$child" 2>/dev/null
    child=""
  fi
  if [ -n "$stage" ]; then
    rm -rf -- "$stage"
    stage=""
  fi
}

fail() {
  status=$1
  shift
  echo "QVL_RDN_GEN_SECURE_KEY.bat: error: $*"
  cleanup
  exit "$status"
}

# A signal while the set takes its names waits until it has them all: the
# folder then holds one whole set, and the run still reports the stop.
on_signal() {
  if [ -n "$committing" ]; then
    stopped_by=$1
    return
  fi
  fail $((128 + $1)) "stopped by signal $1; no key was put in the key folder"
}
trap 'on_signal 1' HUP
trap 'on_signal 2' INT
trap 'on_signal 15' TERM
# Inherited by the engine too: its write fails with EFBIG instead of killing it.
trap '' XFSZ

# run_waited OUTPUT-FILE COMMAND...: runs the command in the background with
# its output into the file and waits for it, so a signal is handled at once
# and not when the command ends; the command's status is in $rc.
run_waited() {
  output=$1
  shift
  "$@" > "$output" 2>&1 &
  child=$!
  wait "$child"
  rc=$?
  child=""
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

stage=$(mktemp -d -p "$dir" .qvl-keyset.XXXXXXXX) || { stage=""; fail 2 "cannot make a private folder in $dir"; }

# The files of the set, by their names in the key folder.
names="qvl-root-key.k${digit}a qvl-root-key.k${digit}e qvl-root-key.k${digit}d qvl-root-key.k${digit}t
qvl-root-key.aes qvl-root-key.k${digit}a.pem qvl-user-key.k${digit}a qvl-user-key.k${digit}e qvl-user-key.k${digit}d
qvl-user-key.k${digit}t qvl-user-key.aes qvl-user-key.k${digit}a.pem qvl-root-key.keymax.sig qvl-user-key.sig
SECURE_BOOT_SET"
root=$stage/qvl-root-key
user=$stage/qvl-user-key
keymax=$root.keymax.sig
package=$stage/qvl-user-key.sig
efuse=$stage/SECURE_BOOT_SET
engine_out=$stage/.engine-output

# step TITLE EXPECTED-FILE ENGINE-ARGS...
step() {
  title=$1
  expect=$2
  shift 2
  echo "== $title"
  run_waited "$engine_out" "$engine" "$@"
  grep -v -E '^[[:space:]]*([0-9A-Fa-f]{2}[[:space:]]+)*[0-9A-Fa-f]{2}[[:space:]]*$' "$engine_out" |
    grep -v -E '[0-9A-Fa-f]{32}'
  rm -f -- "$engine_out"
  if [ "$rc" -ne 0 ]; then
    fail "$rc" "$title failed (engine exit status $rc)"
  fi
  [ -f "$expect" ] || fail 2 "$title reported success but ${expect##*/} is missing"
  echo "   $dir/${expect##*/}"
}

rsagen() {
  base=$1
  step "RSA-$len key $dir/${base##*/}" "$base.k${digit}a" --rsagen --keylen "$len" --exp 0x10001 \
    --ned "$base.k${digit}a" --nex "$base.k${digit}e" --nxd "$base.k${digit}d" \
    --txt "$base.k${digit}t" --aes "$base.aes"
}

rsagen "$root"
rsagen "$user"
step "keymax $dir/${keymax##*/}" "$keymax" --keysig --rkey1 "$root.k${digit}e" --ukey1 "$user.k${digit}e" \
  --skey "$root.k${digit}a" --output "$keymax"
step "key package $dir/${package##*/}" "$package" --keybnd --ukey "$user.k${digit}a" --rootkeymax "$keymax" \
  --aeskey "$user.aes" --output "$package"
step "efuse pattern $dir/${efuse##*/}" "$efuse" --efsgen --qvluserkey "$package" --output "$efuse"
for name in $names; do
  [ -f "$stage/$name" ] || fail 2 "the engine did not write $name"
done

# The lock is on the key folder itself (released when this shell ends, also
# when it is killed); the set takes its names only while it is held.
exec 9< "$dir" || fail 2 "cannot open $dir to lock it"
run_waited "$engine_out" flock 9
[ "$rc" -eq 0 ] || fail 2 "cannot lock $dir: $(cat -- "$engine_out")"
committing=1
for name in $names; do
  # -T: a folder at the name is refused, not entered; a link there is replaced.
  mv -f -T -- "$stage/$name" "$dir/$name" ||
    { committing=""; fail 2 "cannot put $name in place: the key set in $dir is incomplete, run again"; }
done
committing=""
rm -rf -- "$stage"
stage=""
exec 9<&-
if [ -n "$stopped_by" ]; then
  echo "QVL_RDN_GEN_SECURE_KEY.bat: error: stopped by signal $stopped_by after the key set was put in $dir"
  exit $((128 + stopped_by))
fi
echo "key set complete in $dir"
exit 0
