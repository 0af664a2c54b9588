#!/usr/bin/env bash
# Installs what is missing, builds the suite with its tests under AddressSanitizer
# and UndefinedBehaviorSanitizer in build-tests/, and runs every test through ctest.
# The tests whose tasks and views run threads run under ThreadSanitizer as well,
# built in build-tsan/ (about 5 minutes of building, 15 seconds of tests).
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh build test
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEL_BUILD_TESTS=ON -DZEL_SANITIZE=ON >/dev/null
cmake --build build-tests
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZEL_BUILD_TESTS=ON -DZEL_SANITIZE=thread >/dev/null
cmake --build build-tsan --target thread_tests
# The file-system tools live in sbin, which a non-login root shell may lack.
export PATH=$PATH:/usr/sbin:/sbin
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ctest --test-dir build-tsan -L threads --output-on-failure
ctest --test-dir build-tests --output-on-failure
