#!/usr/bin/env bash
# Configures and builds into ./build (Release with debug info): the targets
# named on the command line, or everything (tests and benchmarks included).
#
# FM_SANITIZE=1 builds into ./build-sanitizers instead: a debug build under
# AddressSanitizer and UndefinedBehaviorSanitizer, without the benchmarks
# (scripts/test-sanitizers.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=build
ARGS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${FM_SANITIZE:-0}" = 1 ]; then
  BUILD=build-sanitizers
  SAN="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"
  ARGS=(-DCMAKE_BUILD_TYPE=Debug -DFM_BUILD_BENCH=OFF
        "-DCMAKE_C_FLAGS=$SAN" "-DCMAKE_CXX_FLAGS=$SAN"
        "-DCMAKE_EXE_LINKER_FLAGS=$SAN" "-DCMAKE_SHARED_LINKER_FLAGS=$SAN")
fi
# A build folder made for a checkout at another place (the checkout was moved
# or copied after a build) cannot be configured again: start it afresh.
if [ -f "$BUILD/CMakeCache.txt" ]; then
  home=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$BUILD/CMakeCache.txt")
  if [ "$home" != "$PWD" ]; then
    echo "$BUILD was configured for $home: configuring it afresh for $PWD."
    rm -rf "$BUILD/CMakeCache.txt" "$BUILD/CMakeFiles"
  fi
fi
cmake -S . -B "$BUILD" -G Ninja "${ARGS[@]}" >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$BUILD" -j"$(nproc)" --target "$@"
else
  cmake --build "$BUILD" -j"$(nproc)"
fi
