#!/usr/bin/env bash
# Smart scan against full scan, and batch recovery against dd.
#
# A 2 GiB image is 90 % zeros; the rest is four regions of random data with
# real PNG and JPEG files at sector-aligned offsets. The full scan ("-s") and
# the smart scan ("-m", default block layout) run on it: the smart scan must
# find every file the full scan finds, in at most 0.4 of its time. Then 1,000
# files are recovered in one batch ("-b") and compared with dd copying the same
# number of bytes. The benchmark fails unless the full scan finds files, the
# smart scan finds the same ones, and the batch and dd write every byte.
#
# usage: bench/smart-scan.sh [BUILD_DIR]   (default: build, as ./run.sh makes it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
engine=$build/bin/QZR.dll
[[ -x "$engine" ]] || { echo "no engine at $engine: run ./run.sh or cmake --build first" >&2; exit 1; }
command -v convert >/dev/null || { echo "ImageMagick missing: scripts/install-deps.sh test" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/smart-scan.XXXXXX")
trap 'rm -rf "$work"' EXIT
image=$work/image.bin
mib=$((1024 * 1024))

# Real files to place: a few hundred small pictures.
mkdir -p "$work/files"
for i in $(seq 1 60); do
    convert -size $((64 + i * 7))x$((48 + i * 5)) "plasma:fractal" -seed "$i" "$work/files/p$i.png"
    convert -size $((80 + i * 9))x$((60 + i * 3)) "plasma:fractal" -seed "$((i + 100))" -quality 85 "$work/files/j$i.jpg"
done

/usr/bin/python3 - "$image" "$work/files" <<'PY'
import os, random, sys
image, folder = sys.argv[1], sys.argv[2]
mib = 1 << 20
size = 2048 * mib
files = [open(os.path.join(folder, n), "rb").read() for n in sorted(os.listdir(folder))]
rng = random.Random(5)
with open(image, "wb") as out:
    out.truncate(size)
    for start in (0, 600, 1200, 1750):  # four regions of 51 MiB: 10 % of the image
        at = start * mib
        out.seek(at)
        out.write(os.urandom(51 * mib))
        pos = at
        while pos < at + 50 * mib:
            data = rng.choice(files)
            out.seek(pos)
            out.write(data)
            pos += (len(data) + rng.randrange(1, 64) * 512 + 511) // 512 * 512
PY
cat "$image" >/dev/null # into the page cache

source "$root/bench/common.sh"
found() { (cd "$1" && /usr/bin/python3 - <<'PY'
import struct
data = open("Logs/qzr.dat", "rb").read()
at, out = 32, []
while at + 18 <= len(data):
    pointer, size, n = struct.unpack_from("<qqH", data, at)
    out.append((pointer, size))
    at += 18 + n + 34
print(len(out), hash(tuple(out)))
PY
); }

mkdir -p "$work/full" "$work/smart"
full_s=$(median_seconds sh -c "cd '$work/full' && '$engine' bench '$image' -s 100")
smart_s=$(median_seconds sh -c "cd '$work/smart' && '$engine' bench '$image' -m 100 0 0 0 0 0")
read -r full_count full_hash <<<"$(found "$work/full")"
read -r smart_count smart_hash <<<"$(found "$work/smart")"
check "full_count > 0" "the full scan found no files"

# 1,000 files of the data regions, recovered in one batch.
/usr/bin/python3 - "$work/rec.scr" "$work/out" <<'PY'
import random, struct, sys
listing, folder = sys.argv[1], sys.argv[2]
mib = 1 << 20
rng = random.Random(9)
with open(listing, "wb") as out:
    total = 0
    for k in range(1000):
        region = rng.choice((0, 600, 1200, 1750)) * mib
        size = rng.randrange(64 * 1024, 512 * 1024)
        pointer = region + rng.randrange(0, 50 * mib - size) // 512 * 512
        path = f"{folder}/d{k % 10}/f{k}.bin".encode()
        out.write(struct.pack("<h", len(path)) + path + struct.pack("<qqq", pointer, size, 0))
        total += size
open(listing + ".bytes", "w").write(str(total))
PY
total=$(cat "$work/rec.scr.bytes")
run_batch() { rm -rf "$work/out" && (cd "$work" && "$engine" bench "$image" -b rec.scr 1000); }
run_dd() { rm -f "$work/dd.out" && dd if="$image" of="$work/dd.out" bs=4M count="$total" iflag=count_bytes; }
batch_s=$(median_seconds run_batch)
dd_s=$(median_seconds run_dd)
copied=$(files_in "$work/out")
copied_bytes=$(find "$work/out" -type f -printf '%s\n' | awk '{ n += $1 } END { print n + 0 }')
dd_bytes=$(stat -c %s "$work/dd.out")
check "copied == 1000 && copied_bytes == total" "the batch wrote $copied files, $copied_bytes of $total bytes"
check "dd_bytes == total" "dd wrote $dd_bytes of $total bytes"

echo "full scan:      ${full_s} s, ${full_count} files"
echo "smart scan:     ${smart_s} s, ${smart_count} files"
echo "smart / full:   $(echo "scale=3; $smart_s / $full_s" | bc -l)"
echo "batch recovery: ${batch_s} s, ${copied} files, $((total / mib)) MiB"
echo "dd, same bytes: ${dd_s} s"
echo "batch / dd speed: $(echo "scale=3; $dd_s / $batch_s" | bc -l)"
[[ "$full_hash" == "$smart_hash" ]] || { echo "FAILED: the smart scan did not find the same files" >&2; exit 1; }
echo "same files:     yes"
