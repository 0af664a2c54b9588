#!/usr/bin/env bash
# The file-system record detectors on a 2 GiB NTFS image holding about 20,000
# files in 200 folders (1,000 of them deleted): deep-scan time of the engine
# of HEAD, with the record detectors, against the engine of BASE_REV, and the
# files recovered with their names and folders, compared with `fls` on the
# intact image and with PhotoRec. The same count follows for a quick-formatted
# copy and for a copy whose first 16 MiB are zeroed. Each scan runs three
# times; the median counts. The scans of HEAD's engine must list files, and
# fls too (PhotoRec, untimed, must end without an error: the files hold
# random bytes, which it may rightly not carve). Needs root and FUSE for the ntfs-3g mount.
#
# usage: bench/fs-records.sh [BASE_REV [FOLDERS]]
#   BASE_REV defaults to the commit before the record detectors came, so the
#   extra time also holds every later change to the engine; give HEAD~1 (or
#   any other commit) to measure a change of your own, "" for the default.
#   FOLDERS (default 200) sets the size: 100 files each, 10 MiB of image per
#   folder (256 MiB at least), 5 deleted per folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/bench/common.sh"
detectors_added=$(git -C "$root" log --diff-filter=A --format=%H -- engine/src/detectors/fsrecords.cpp | tail -n 1)
base=$(git -C "$root" rev-parse --verify -q "${1:-$detectors_added~1}^{commit}") ||
    { echo "no commit ${1:-before the record detectors} in this repository: give BASE_REV" >&2; exit 2; }
head=$(git -C "$root" rev-parse HEAD)
if [[ "$base" == "$head" ]]; then
    echo "BASE_REV is HEAD ($(git -C "$root" rev-parse --short HEAD)): nothing to compare; give an earlier commit" >&2
    exit 2
fi
folders=${2:-200}
size_mib=$((folders * 10 < 256 ? 256 : folders * 10))
echo "comparing the engine of HEAD    $(git -C "$root" log -1 --format='%h %s' "$head")"
echo "     with the engine of BASE_REV $(git -C "$root" log -1 --format='%h %s' "$base")"
for tool in mkntfs ntfs-3g fls photorec bc cmake ninja; do
    command -v $tool >/dev/null || { echo "$tool missing: scripts/install-deps.sh build test" >&2; exit 1; }
done
[[ $(id -u) == 0 && -w /dev/fuse ]] || { echo "needs root and /dev/fuse" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/fs-records.XXXXXX")
cleanup() { mountpoint -q "$work/mnt" && umount "$work/mnt"; rm -rf "$work"; }
trap cleanup EXIT

# The engine alone, optimised, from a revision of the tree.
build_engine() { # rev name
    local src=$work/src-$2
    mkdir -p "$src"
    git -C "$root" archive "$1" engine | tar -x -C "$src"
    cat >"$src/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.25)
project(QzrBench CXX)
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
add_subdirectory(engine)
EOF
    cmake -S "$src" -B "$work/build-$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZEL_BUILD_TESTS=OFF >/dev/null
    cmake --build "$work/build-$2" -j2 --target qzr >/dev/null
    echo "$work/build-$2/bin/QZR.dll"
}
before=$(build_engine "$base" before)
after=$(build_engine "$head" after)

image=$work/ntfs.img
truncate -s "${size_mib}M" "$image"
mkntfs -F -f -q "$image" >/dev/null 2>&1
mkdir "$work/mnt"
ntfs-3g "$image" "$work/mnt"
python3 - "$work/mnt" "$folders" <<'EOF'
import os, random, sys
root, folders = sys.argv[1], int(sys.argv[2])
random.seed(1)
block = os.urandom(1 << 20)
paths = []
for f in range(folders):
    folder = os.path.join(root, "folder%03d" % f, "sub%d" % (f % 7))
    os.makedirs(folder)
    for i in range(100):
        path = os.path.join(folder, "file %05d.bin" % (f * 100 + i))
        size = random.randint(1, 128) * 512 - random.randint(0, 511)
        start = random.randint(0, len(block) - size)
        with open(path, "wb") as out:
            out.write(block[start:start + size])
        paths.append(path)
os.sync()
for path in random.sample(paths, 5 * folders):
    os.remove(path)
EOF
umount "$work/mnt"

# Regular files with data as fls lists them, as backslash paths.
fls -r -p "$image" | awk -F'\t' '$1 ~ /^r\/r/ && $2 !~ /(^|\/)\$/ {gsub("/", "\\", $2); print $2}' |
    sort -u >"$work/fls.txt"
fls -r -p -d "$image" | awk -F'\t' '$2 !~ /(^|\/)\$/ {gsub("/", "\\", $2); print $2}' |
    sort -u >"$work/fls-deleted.txt"
live=$(wc -l <"$work/fls.txt")
deleted=$(wc -l <"$work/fls-deleted.txt")
check "live > 0 && deleted > 0" "fls listed $live files in use and $deleted deleted"

scan() { # engine image -> Logs/qzr.dat in $work/run
    rm -rf "$work/run" && mkdir "$work/run"
    (cd "$work/run" && "$1" bench "$2" -s 100 >/dev/null)
}
names() { # the names in $work/run/Logs/qzr.dat
    python3 - "$work/run/Logs/qzr.dat" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
at = 32
while at + 18 <= len(data):
    n = struct.unpack_from("<H", data, at + 16)[0]
    print(data[at + 18:at + 17 + n].decode("utf-8", "replace"))
    at += 18 + n + 34
EOF
}

cat "$image" >/dev/null # into the page cache
declare -A median_s found
for engine in before after; do
    median_s[$engine]=$(median_seconds scan "${!engine}" "$image")
    found[$engine]=$(dat_records "$work/run/Logs/qzr.dat")
done
# The files hold random bytes: an engine without record detectors may rightly
# find none of them, but the one of HEAD must.
check "${found[after]} > 0" "the engine of HEAD found no files"
names | sort -u >"$work/engine.txt"
named=$(comm -12 "$work/fls.txt" "$work/engine.txt" | wc -l)
named_deleted=$(comm -12 "$work/fls-deleted.txt" "$work/engine.txt" | wc -l)

# PhotoRec carves by signature and names files by their sector.
rm -rf "$work/rec"
(cd "$work" && photorec /d "$work/rec" /cmd "$image" partition_none,fileopt,everything,enable,wholespace,search >/dev/null 2>&1)
photorec_files=$(find "$work" -path "$work/rec*" -type f ! -name report.xml | wc -l)
photorec_named=$(find "$work" -path "$work/rec*" -type f -printf '%f\n' | sort -u |
    comm -12 - <(sed 's/.*\\//' "$work/fls.txt" | sort -u) | wc -l)

cp --sparse=always "$image" "$work/quick.img"
mkntfs -Q -F -f -q "$work/quick.img" >/dev/null 2>&1
scan "$after" "$work/quick.img"
quick=$(names | sort -u | comm -12 "$work/fls.txt" - | wc -l)
rm "$work/quick.img"

cp --sparse=always "$image" "$work/zeroed.img"
dd if=/dev/zero of="$work/zeroed.img" bs=1M count=16 conv=notrunc status=none
scan "$after" "$work/zeroed.img"
zeroed_names=$(names | sed 's/.*\\//' | sort -u | comm -12 <(sed 's/.*\\//' "$work/fls.txt" | sort -u) - | wc -l)
zeroed_paths=$(names | sort -u | comm -12 "$work/fls.txt" - | wc -l)

printf '%-32s %10s\n' scan seconds
printf '%-32s %10.3f   %s files\n' "BASE_REV $(git -C "$root" rev-parse --short "$base")" "${median_s[before]}" "${found[before]}"
printf '%-32s %10.3f   %s files\n' "HEAD $(git -C "$root" rev-parse --short "$head")" "${median_s[after]}" "${found[after]}"
printf 'extra scan time:                 %.1f %%\n' "$(echo "(${median_s[after]} / ${median_s[before]} - 1) * 100" | bc -l)"
echo "fls files (live):                $live"
echo "  found with the same path:      $named"
echo "fls files (deleted):             $deleted"
echo "  found with the same path:      $named_deleted"
echo "PhotoRec files carved:           $photorec_files, with an original name: $photorec_named"
echo "quick-formatted copy, same path: $quick of $live"
echo "first 16 MiB zeroed, same name:  $zeroed_names of $live (same full path: $zeroed_paths)"
