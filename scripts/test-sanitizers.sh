#!/usr/bin/env bash
# The whole test suite under AddressSanitizer and UndefinedBehaviorSanitizer:
# installs what is missing, builds into ./build-sanitizers (a folder of its
# own) and runs every test there. A sanitizer report fails its test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
FM_SANITIZE=1 scripts/build.sh
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=abort_on_error=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cd build-sanitizers
ctest -j"$(nproc)" --output-on-failure --timeout 600
