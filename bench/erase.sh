#!/usr/bin/env bash
# The erase passes against the usual tools, on a 1 GiB image file.
#
# The zero pass of "zel-cli erase --method zerofill" is timed against
# dd if=/dev/zero bs=2M oflag=direct conv=notrunc, and one random pass (the
# "random" method's time minus that of a zero pass) against shred -n 1.
# Targets: the zero pass at least 0.9 of dd's speed, the random pass at least
# 0.8 of shred's.
# Each time is the median of three runs.
#
# usage: bench/erase.sh [BUILD_DIR]   (default: build, as ./run.sh makes it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli=$build/bin/zel-cli
[[ -x "$cli" ]] || { echo "no zel-cli at $cli: run ./run.sh or cmake --build first" >&2; exit 1; }
source "$root/bench/common.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/erase-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
image=$work/image.bin
mib=$((1024 * 1024))
dd if=/dev/zero of="$image" bs=$mib count=1024 status=none
# The image's own write-back must not fall into the first timed run.
sync "$image"

time3() { median "$(seconds "$@")" "$(seconds "$@")" "$(seconds "$@")"; }

dd_zero=$(time3 dd if=/dev/zero of="$image" bs=2M count=512 oflag=direct conv=notrunc)
zel_zero=$(time3 "$cli" erase "$image" --method zerofill)
shred_one=$(time3 shred -n 1 "$image")
zel_random_plus_zero=$(time3 "$cli" erase "$image" --method random)
zel_random=$(echo "$zel_random_plus_zero - $zel_zero" | bc -l)

zero_ratio=$(echo "$dd_zero / $zel_zero" | bc -l)
random_ratio=$(echo "$shred_one / $zel_random" | bc -l)
printf 'zero pass:   dd %.2f s, zel %.2f s, speed ratio %.2f (target >= 0.90)\n' \
    "$dd_zero" "$zel_zero" "$zero_ratio"
printf 'random pass: shred %.2f s, zel %.2f s, speed ratio %.2f (target >= 0.80)\n' \
    "$shred_one" "$zel_random" "$random_ratio"
ok=1
(($(echo "$zero_ratio >= 0.9" | bc -l))) || ok=0
(($(echo "$random_ratio >= 0.8" | bc -l))) || ok=0
((ok)) && echo "erase: targets met" || { echo "erase: targets missed"; exit 1; }
