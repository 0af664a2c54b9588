#!/usr/bin/env bash
# Installs what is missing, builds the suite in build/ and starts zel.
set -euo pipefail
cd "$(dirname "$0")"
scripts/install-deps.sh build
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_BUILD_TESTS=OFF >/dev/null
cmake --build build
if [[ -x build/bin/zel ]]; then
    exec build/bin/zel "$@"
fi
exec build/bin/QZR.dll "$@"
