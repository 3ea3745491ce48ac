#!/usr/bin/env bash
# Builds everything and runs the whole test suite, then the toolkit-free suites again under
# AddressSanitizer and UndefinedBehaviorSanitizer. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
export CTEST_OUTPUT_ON_FAILURE=1

echo "== release build and full suite"
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
# The GUI suites run on Qt's offscreen platform; no display is needed. The suite also builds the
# Debian package (label "package"), checks its unpacked tree and runs lintian on it.
ctest --test-dir build/release -j "$jobs" --timeout 900

echo "== address+undefined sanitizer build, toolkit-free suites"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan -L core -j "$jobs" --timeout 900
