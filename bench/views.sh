#!/usr/bin/env bash
# Scale of the found-file views: one million synthetic found files indexed in
# steps of 500 while a producer thread hands them over, then browsed, sorted,
# selected and searched. Prints for each operation the longest time the GUI
# thread is held, by the call or by taking in what it left to pool threads
# (target: at most 100 ms), and the views' heap per file (target: under 300
# bytes on top of the records). Then the same files on the window's
# found-files page, clicked through: the longest time the GUI thread is held
# by any event until each step is drawn (same target).
#
# usage: bench/views.sh [BUILD_DIR] [FILES]   (default: build, 1000000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
[[ -f "$build/CMakeCache.txt" ]] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_views bench_selectfiles >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bin/bench_views" "${2:-1000000}"
QT_QPA_PLATFORM=offscreen "$build/bin/bench_selectfiles" "${2:-1000000}"
