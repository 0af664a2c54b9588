#!/usr/bin/env bash
# The fast NTFS scan against The Sleuth Kit and ntfsundelete, on a 1.1 GiB
# NTFS image holding about 55,000 files (a tenth of the small ones deleted,
# fragmented and Recycle Bin files among them), built through an ntfs-3g
# mount by the tests' image builder.
#
# Times "zel-cli scan --mode fast" against "fls -r -p -d" and
# "ntfsundelete --scan" on the same image, each the median of three runs
# after one that warms the page cache, and counts the deleted files each
# lists (ours from a scan that also writes its CSV list, timed apart). Targets: our scan takes at most half of fls's
# time, and lists at least as many deleted files as ntfsundelete.
# The timed runs must do their work: our scan reports as many files as its
# CSV lists, and fls and ntfsundelete each list deleted files.
# Needs root and FUSE for the ntfs-3g mount.
#
# usage: bench/ntfs-scan.sh [BUILD_DIR] [MIB FILES]
#        (default: build, as ./run.sh makes it; 1126 MiB, 55000 files)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cli=$build/bin/zel-cli
[[ -x "$cli" ]] || { echo "no zel-cli at $cli: run ./run.sh or cmake --build first" >&2; exit 1; }
for tool in mkntfs ntfs-3g fls ntfsundelete python3 bc; do
    command -v $tool >/dev/null || { echo "$tool missing: scripts/install-deps.sh build test" >&2; exit 1; }
done
[[ $(id -u) == 0 && -w /dev/fuse ]] || { echo "needs root and /dev/fuse" >&2; exit 1; }
source "$root/bench/common.sh"

work=$(mktemp -d "${TMPDIR:-/tmp}/ntfs-scan.XXXXXX")
trap 'rm -rf "$work"' EXIT
image=$work/ntfs.img
size_mib=${2:-1126}
many=${3:-55000}
echo "building the image ($many files through ntfs-3g)..." >&2
"$root/zel/libs/internal/zeltools/tests/ntfs/make-ntfs-image.py" "$image" "$size_mib" --many "$many"

# Every found file, whatever its type (--all-types): the peers list them all too.
zel_scan() { "$cli" scan "$image" --mode fast --all-types >"$work/zel.txt"; }
zel_list() { "$cli" scan "$image" --mode fast --all-types --csv "$work/zel.csv"; }
fls_scan() { fls -r -p -d "$image" >"$work/fls.txt"; }
undelete_scan() { ntfsundelete --scan "$image" >"$work/undelete.txt" 2>&1; }
time3() { seconds "$@" >/dev/null && median_seconds "$@"; } # after a run that warms the cache

zel_time=$(time3 zel_scan)
list_time=$(time3 zel_list)
fls_time=$(time3 fls_scan)
undelete_time=$(time3 undelete_scan)

files=$(python3 -c 'import csv, sys; print(sum(1 for _ in csv.DictReader(open(sys.argv[1]))))' "$work/zel.csv")
scanned=$(sed -n 's/^\([0-9]*\) files found.*/\1/p' "$work/zel.txt")
zel_deleted=$(python3 -c 'import csv, sys; print(sum(r["deleted"] == "1" for r in csv.DictReader(open(sys.argv[1]))))' "$work/zel.csv")
fls_deleted=$(awk -F'\t' '$1 ~ /^(-|r)\/r/ && $2 !~ /(^|\/)\$/' "$work/fls.txt" | wc -l)
undelete_deleted=$(sed -n 's/^Files with potentially recoverable content: *\([0-9]*\).*/\1/p' "$work/undelete.txt")
undelete_deleted=${undelete_deleted:-$(grep -cE '^[0-9]+ ' "$work/undelete.txt" || true)}

check "files > 0 && scanned == files" "the timed scan found ${scanned:-no} files, its CSV lists $files"
check "zel_deleted > 0 && fls_deleted > 0 && undelete_deleted > 0" \
    "deleted files listed: zel $zel_deleted, fls $fls_deleted, ntfsundelete $undelete_deleted"

fls_ratio=$(echo "$zel_time / $fls_time" | bc -l)
undelete_ratio=$(echo "$zel_time / $undelete_time" | bc -l)
printf 'image: %s MiB, %s files listed by zel\n' "$(($(stat -c %s "$image") >> 20))" "$files"
printf 'zel-cli scan --mode fast: %6.2f s (%.2f s with --csv), %d deleted\n' "$zel_time" \
    "$list_time" "$zel_deleted"
printf 'fls -r -p -d:             %6.2f s, %d deleted (time ratio zel/fls %.2f, target <= 0.50)\n' \
    "$fls_time" "$fls_deleted" "$fls_ratio"
printf 'ntfsundelete --scan:      %6.2f s, %d deleted (time ratio zel/ntfsundelete %.2f)\n' \
    "$undelete_time" "$undelete_deleted" "$undelete_ratio"
ok=1
(($(echo "$fls_ratio <= 0.5" | bc -l))) || ok=0
((zel_deleted >= undelete_deleted)) || ok=0
((ok)) && echo "targets met" || { echo "targets missed"; exit 1; }
