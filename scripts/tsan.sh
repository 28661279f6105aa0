#!/usr/bin/env bash
# Builds the threaded code (the image packer, whose verity hash tree is
# hashed on worker threads) and its tests with ThreadSanitizer and runs those
# tests. Only these targets are built, so it stays quick on a small machine
# (KS_JOBS: how many jobs to build and test with; all cores by default).
# Any report fails the run: the packer exits non-zero at the first one, and
# every report is also kept in build-tsan/tsan-report.* and shown here.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_TSAN=ON -DKS_BUILD_GUI=OFF "${launcher[@]}"
jobs=${KS_JOBS:-$(nproc)}
cmake --build build-tsan -j"$jobs" --target ks_imagepack imagepack_tests
reports="$PWD/build-tsan/tsan-report"
rm -f "$reports".*
export TSAN_OPTIONS="halt_on_error=1:exitcode=66:second_deadlock_stack=1:log_path=$reports"
status=0
ctest --test-dir build-tsan -R "^ImagePack[.]" --output-on-failure -j"$jobs" || status=$?
if compgen -G "$reports.*" >/dev/null; then
  cat "$reports".*
  echo "ThreadSanitizer reported the runs above" >&2
  exit 1
fi
exit "$status"
