#!/usr/bin/env bash
# The fast HFS+ scan against The Sleuth Kit, on an HFS+ volume of 200,000
# files (2,000 folders of 100, two levels deep) written by xorriso inside an
# Apple partition, whose bytes become the volume image.
#
# Times "zel-cli scan --mode fast" against "fls -r -p" on the same image, each
# the median of three runs after one that warms the page cache. Target: our
# scan takes at most half of fls's time. The timed runs must do their work:
# our scan reports as many files as its CSV lists, and that is every file and
# link fls lists.
#
# usage: bench/hfs-scan.sh [BUILD_DIR] [FILES]
#        (default: build, as ./run.sh makes it; 200000 files)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli=$build/bin/zel-cli
[[ -x "$cli" ]] || { echo "no zel-cli at $cli: run ./run.sh or cmake --build first" >&2; exit 1; }
for tool in xorriso mmls fls python3 bc; do
    command -v $tool >/dev/null || { echo "$tool missing: scripts/install-deps.sh build test" >&2; exit 1; }
done
source "$root/bench/common.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/hfs-scan.XXXXXX")
trap 'rm -rf "$work"' EXIT
files=${2:-200000}
echo "writing $files files and the HFS+ volume..." >&2
python3 - "$work/source" "$files" <<'PY'
import os, sys
top, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(top, "dir%02d" % (i % 20), "sub%03d" % (i // 20 % 100))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "file%06d.txt" % i), "w") as out:
        out.write(str(i) * (1 + i % 40))
PY
xorriso -as mkisofs -hfsplus -o "$work/disk.iso" "$work/source" >/dev/null 2>&1
rm -rf "$work/source"
read -r start length < <(mmls "$work/disk.iso" | awk '/Apple_HFS/ {print $3 + 0, $5 + 0}')
image=$work/hfs.img
dd if="$work/disk.iso" of="$image" bs=512 skip="$start" count="$length" status=none
rm -f "$work/disk.iso"

# Every found file, whatever its type (--all-types): fls lists them all too.
zel_scan() { "$cli" scan "$image" --mode fast --all-types >"$work/zel.txt"; }
zel_list() { "$cli" scan "$image" --mode fast --all-types --csv "$work/zel.csv"; }
fls_scan() { fls -r -p "$image" >"$work/fls.txt"; }
time3() { seconds "$@" >/dev/null && median_seconds "$@"; } # after a run that warms the cache

zel_time=$(time3 zel_scan)
fls_time=$(time3 fls_scan)
zel_list >/dev/null 2>&1

listed=$(python3 -c 'import csv, sys; print(sum(1 for _ in csv.DictReader(open(sys.argv[1]))))' "$work/zel.csv")
scanned=$(sed -n 's/^\([0-9]*\) files found.*/\1/p' "$work/zel.txt")
# Files and links, without the special files ($ExtentsFile, ...) at the root.
fls_files=$(awk -F'\t' '$1 ~ /^(r\/r|l\/l)/ && $2 !~ /^\$/' "$work/fls.txt" | wc -l)
check "listed > 0 && scanned == listed" "the timed scan found ${scanned:-no} files, its CSV lists $listed"
check "fls_files == listed && listed >= $files" "fls lists $fls_files files, zel $listed"

ratio=$(echo "$zel_time / $fls_time" | bc -l)
printf 'image: %s MiB, %s files\n' "$(($(stat -c %s "$image") >> 20))" "$listed"
printf 'zel-cli scan --mode fast: %6.2f s\n' "$zel_time"
printf 'fls -r -p:                %6.2f s (time ratio zel/fls %.2f, target <= 0.50)\n' \
    "$fls_time" "$ratio"
(($(echo "$ratio <= 0.5" | bc -l))) && echo "target met" || { echo "target missed"; exit 1; }
