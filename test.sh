#!/usr/bin/env bash
# Installs what is missing, builds the suite with its tests under AddressSanitizer
# and UndefinedBehaviorSanitizer in build-tests/, and runs every test through ctest.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh build test
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEL_BUILD_TESTS=ON -DZEL_SANITIZE=ON >/dev/null
cmake --build build-tests
# The file-system tools live in sbin, which a non-login root shell may lack.
export PATH=$PATH:/usr/sbin:/sbin
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-tests --output-on-failure
