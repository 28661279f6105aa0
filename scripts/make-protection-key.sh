#!/usr/bin/env bash
# Makes the installation's efuse protection key once, owner-only, with the
# engine's own rsagen, where the engine looks for it: the file named by
# QVL_EFUSE_PROTECTION_KEY, else qvl_efuse_protection.k2a in the user's data
# folder ($XDG_DATA_HOME/keystamp, by default ~/.local/share/keystamp).
# An existing key is never replaced. A key an older build kept beside the
# engine (<bin folder>/qvl_efuse_protection.k2a) is moved there when there is
# none yet, so the patterns it protected stay readable.
# Usage: make-protection-key.sh <application bin folder>
set -euo pipefail
bin=${1:?usage: make-protection-key.sh <application bin folder>}
name=qvl_efuse_protection.k2a
if [ -n "${QVL_EFUSE_PROTECTION_KEY:-}" ]; then
  key=$QVL_EFUSE_PROTECTION_KEY
else
  case ${XDG_DATA_HOME:-} in
    /*) key=$XDG_DATA_HOME/keystamp/$name ;;
    *) key=${HOME:?neither QVL_EFUSE_PROTECTION_KEY nor HOME is set}/.local/share/keystamp/$name ;;
  esac
fi
[ -e "$key" ] && exit 0
dir=$(dirname "$key")
mkdir -p "$dir"
# Made in a private folder beside the key, then hard-linked to its name: the
# link fails rather than replace a key another run put there meanwhile.
keytmp=$(mktemp -d "$dir/.protection-key.XXXXXX")
trap 'rm -rf "$keytmp"' EXIT
if [ -f "$bin/$name" ] && [ ! -L "$bin/$name" ]; then
  cp -p "$bin/$name" "$keytmp/k.k2a"
else
  "$bin/qvl_encrypt_sn4e.exe" --rsagen --keylen 2048 --exp 0x10001 --ned "$keytmp/k.k2a" \
    --nex "$keytmp/k.k2e" --nxd "$keytmp/k.k2d" --txt "$keytmp/k.txt" --aes "$keytmp/k.aes" >/dev/null
fi
chmod 600 "$keytmp/k.k2a"
if ln "$keytmp/k.k2a" "$key" 2>/dev/null; then
  [ -f "$bin/$name" ] && [ ! -L "$bin/$name" ] && cmp -s "$bin/$name" "$key" && rm -f "$bin/$name"
  echo "efuse protection key: $key (back it up with the release keys)"
elif [ ! -e "$key" ]; then
  echo "make-protection-key.sh: cannot create $key" >&2
  exit 1
fi
