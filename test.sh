#!/usr/bin/env bash
# Set-up, build and every test. ATS_SANITIZE=1 builds and runs the same suite
# under AddressSanitizer and UndefinedBehaviorSanitizer in build-asan/.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup-deps.sh

build=build
flags=(-DATS_WERROR=ON)
if [ "${ATS_SANITIZE:-0}" = 1 ]; then
  build=build-asan
  flags+=(-DATS_SANITIZE=ON -DATS_BENCH=OFF)
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
fi

cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build"

# The loopback Firebird server for the tests that need the network.
if [ -x scripts/firebird-test-server.sh ]; then
  export ATS_FB_TEST_DIR="$PWD/$build/fbserver"
  scripts/firebird-test-server.sh start "$ATS_FB_TEST_DIR"
  trap 'scripts/firebird-test-server.sh stop "$ATS_FB_TEST_DIR"' EXIT
fi

ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
