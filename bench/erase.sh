#!/usr/bin/env bash
# The erase passes against the usual tools, on a 1 GiB image file.
#
# The zero pass of "zel-cli erase --method zerofill" is timed against
# dd if=/dev/zero bs=2M oflag=direct conv=notrunc, and one random pass (the
# "random" method's time minus that of a zero pass) against shred -n 1.
# Targets: the zero pass at least 0.9 of dd's speed, the random pass at least
# 0.8 of shred's.
# Each time is the median of three runs. The image starts as random data and
# each tool checks what the one before it left: after the zero passes the
# image must hold only zeros, after shred no block of zeros, and zel-cli must
# report the image's full size erased.
#
# usage: bench/erase.sh [BUILD_DIR] [MIB]   (default: build, as ./run.sh makes it; 1024)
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
size_mib=${2:-1024}
size=$((size_mib * mib))
((size_mib % 2 == 0)) || { echo "MIB must be even (dd writes 2 MiB blocks)" >&2; exit 1; }
head -c "$size" /dev/urandom >"$image"
# The image's own write-back must not fall into the first timed run.
sync "$image"

zeros() { cmp -s -n "$size" "$image" /dev/zero; }
# Random data has no 4 KiB block of zeros (a chance of 2^-32768 per block).
no_zero_block() { ! python3 -c '
import sys
with open(sys.argv[1], "rb") as f:
    while block := f.read(4096):
        if not any(block):
            sys.exit(0)
sys.exit(1)' "$image"; }
zel_erase() { "$cli" erase "$image" --method "$1" >"$work/zel.out"; }
check_zel() {
    grep -q $'\t'"$size bytes"$'\t.*\terased$' "$work/zel.out" ||
        { echo "FAILED: zel-cli did not report $size bytes erased: $(cat "$work/zel.out")" >&2; exit 1; }
}

dd_zero=$(median_seconds dd if=/dev/zero of="$image" bs=2M count=$((size_mib / 2)) oflag=direct conv=notrunc)
zeros || { echo "FAILED: dd left non-zero bytes" >&2; exit 1; }
shred_one=$(median_seconds shred -n 1 "$image")
no_zero_block || { echo "FAILED: shred left a block of zeros" >&2; exit 1; }
zel_zero=$(median_seconds zel_erase zerofill)
check_zel
zeros || { echo "FAILED: zel-cli zerofill left non-zero bytes" >&2; exit 1; }
zel_random_plus_zero=$(median_seconds zel_erase random)
check_zel
(($(stat -c %s "$image") == size)) || { echo "FAILED: the image changed its size" >&2; exit 1; }
zel_random=$(echo "$zel_random_plus_zero - $zel_zero" | bc -l)

zero_ratio=$(echo "$dd_zero / $zel_zero" | bc -l)
random_ratio=$(echo "$shred_one / $zel_random" | bc -l)
printf 'image: %d MiB\n' "$size_mib"
printf 'zero pass:   dd %.2f s, zel %.2f s, speed ratio %.2f (target >= 0.90)\n' \
    "$dd_zero" "$zel_zero" "$zero_ratio"
printf 'random pass: shred %.2f s, zel %.2f s, speed ratio %.2f (target >= 0.80)\n' \
    "$shred_one" "$zel_random" "$random_ratio"
ok=1
(($(echo "$zero_ratio >= 0.9" | bc -l))) || ok=0
(($(echo "$random_ratio >= 0.8" | bc -l))) || ok=0
((ok)) && echo "erase: targets met" || { echo "erase: targets missed"; exit 1; }
