#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the bin folder need.
# Idempotent: packages already present are left alone.
set -euo pipefail

PACKAGES=(
  build-essential cmake git python3 time
  libmbedtls-dev liblz4-dev lz4 libssl-dev openssl
  libgtest-dev
  qtbase5-dev qtbase5-dev-tools qttools5-dev-tools qttools5-dev
  p7zip-full gzip cpio lua5.3 lua-posix lua-luaossl
  default-jdk-headless signapk mkbootimg
  xvfb xauth xxd libxtst6
  fonts-wqy-microhei
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
