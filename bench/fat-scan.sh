#!/usr/bin/env bash
# The fast FAT scan against The Sleuth Kit, on a 512 MiB FAT32 image holding
# 50,000 files in 100 folders, written with one "mcopy -s", after which ten
# of the folders are deleted with mdeltree.
#
# Times "zel-cli scan --mode fast --all-types" against "fls -r -p -d" on the
# same image, each the median of three runs after one that warms the page
# cache. Target: our scan takes at most half of fls's time. The timed runs
# must do their work: our scan reports as many files as its CSV lists (the
# CSV from a run timed apart), at least every live file, and both it and fls
# list deleted files (fls's count leaves out its "$OrphanFiles", which it
# finds by searching the free clusters).
#
# usage: bench/fat-scan.sh [BUILD_DIR] [FILES]
#        (default: build, as ./run.sh makes it; 50000 files)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli=$build/bin/zel-cli
[[ -x "$cli" ]] || { echo "no zel-cli at $cli: run ./run.sh or cmake --build first" >&2; exit 1; }
for tool in mkfs.fat mcopy mdeltree fls python3 bc; do
    command -v $tool >/dev/null || { echo "$tool missing: scripts/install-deps.sh build test" >&2; exit 1; }
done
source "$root/bench/common.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/fat-scan.XXXXXX")
trap 'rm -rf "$work"' EXIT
image=$work/fat.img
count=${2:-50000}
folders=100
echo "building the image ($count files with mcopy -s)..." >&2
python3 - "$work/tree" "$count" "$folders" <<'PY'
import os, sys
tree, count, folders = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(count):
    folder = os.path.join(tree, "folder %03d" % (i % folders))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "picture number %05d.jpg" % i), "wb") as f:
        f.write(b"%d" % i * (1 + i % 200))
PY
truncate -s 512M "$image"
mkfs.fat -F 32 "$image" >/dev/null
export MTOOLS_SKIP_CHECK=1
mcopy -s -i "$image" "$work/tree" ::/
for ((i = 0; i < folders; i += 10)); do
    mdeltree -i "$image" "$(printf '::/tree/folder %03d' "$i")"
done
rm -rf "$work/tree"

zel_scan() { "$cli" scan "$image" --mode fast --all-types >"$work/zel.txt"; }
zel_list() { "$cli" scan "$image" --mode fast --all-types --csv "$work/zel.csv"; }
fls_scan() { TZ=UTC fls -r -p -d "$image" >"$work/fls.txt"; }
time3() { seconds "$@" >/dev/null && median_seconds "$@"; } # after a run that warms the cache

zel_time=$(time3 zel_scan)
fls_time=$(time3 fls_scan)
seconds zel_list >/dev/null

files=$(python3 -c 'import csv, sys; print(sum(1 for _ in csv.DictReader(open(sys.argv[1]))))' "$work/zel.csv")
scanned=$(sed -n 's/^\([0-9]*\) files found.*/\1/p' "$work/zel.txt")
zel_deleted=$(python3 -c 'import csv, sys; print(sum(r["deleted"] == "1" for r in csv.DictReader(open(sys.argv[1]))))' "$work/zel.csv")
fls_deleted=$(awk -F'\t' '$1 ~ /^(-|r)\/r/ && $2 !~ /^\$OrphanFiles\//' "$work/fls.txt" | wc -l)

live=$((count - (count + folders - 1) / folders * ((folders + 9) / 10)))
check "files >= live && scanned == files" "the timed scan found ${scanned:-no} files, its CSV lists $files ($live live)"
check "zel_deleted > 0 && fls_deleted > 0" "deleted files listed: zel $zel_deleted, fls $fls_deleted"

ratio=$(echo "$zel_time / $fls_time" | bc -l)
printf 'image: %s MiB, %s files listed by zel\n' "$(($(stat -c %s "$image") >> 20))" "$files"
printf 'zel-cli scan --mode fast: %6.2f s, %d deleted\n' "$zel_time" "$zel_deleted"
printf 'fls -r -p -d:             %6.2f s, %d deleted (time ratio zel/fls %.2f, target <= 0.50)\n' \
    "$fls_time" "$fls_deleted" "$ratio"
(($(echo "$ratio <= 0.5" | bc -l))) && echo "target met" || { echo "target missed"; exit 1; }
