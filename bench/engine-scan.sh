#!/usr/bin/env bash
# Scan-loop throughput of QZR.dll against `cat` and PhotoRec on the same
# 1 GiB image of random data held in the page cache, and the engine's peak
# resident memory. Each tool runs three times; the median counts. Sixteen
# small PNG pictures spread over the image show that each run did its work:
# the engine and PhotoRec must both find all of them.
#
# usage: bench/engine-scan.sh [BUILD_DIR] [MIB]   (default: build, as ./run.sh makes it; 1024)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
engine=$build/bin/QZR.dll
[[ -x "$engine" ]] || { echo "no engine at $engine: run ./run.sh or cmake --build first" >&2; exit 1; }
command -v photorec >/dev/null || { echo "photorec missing: scripts/install-deps.sh test" >&2; exit 1; }
[[ -x /usr/bin/time ]] || { echo "/usr/bin/time missing: scripts/install-deps.sh test" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/engine-scan.XXXXXX")
trap 'rm -rf "$work"' EXIT
image=$work/image.bin
size_mib=${2:-1024}
pictures=16
head -c $((size_mib * 1024 * 1024)) /dev/urandom >"$image"
python3 - "$image" "$pictures" <<'PY'
import os, struct, sys, zlib
image, count = sys.argv[1], int(sys.argv[2])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
size = os.path.getsize(image)
with open(image, "r+b") as out:
    for n in range(count):
        width, height = 40 + n, 30 + n
        rows = b"".join(b"\0" + bytes((x * n + y) % 256 for x in range(3 * width)) for y in range(height))
        png = (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
               + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))
        out.seek(size * n // count // 512 * 512 + 4096)
        out.write(png)
PY
cat "$image" >/dev/null # into the page cache

source "$root/bench/common.sh"

run_engine() { (cd "$work" && "$engine" bench "$image" -s 100); }
run_cat() { cat "$image" >/dev/null; }
run_photorec() {
    rm -rf "$work/rec" "$work/rec".*
    (cd "$work" && photorec /d "$work/rec" /cmd "$image" partition_none,fileopt,everything,enable,wholespace,search)
}

declare -A median_s
for tool in engine cat photorec; do
    median_s[$tool]=$(median_seconds "run_$tool")
done
engine_found=$(dat_records "$work/Logs/qzr.dat")
photorec_found=$(find "$work" -path "$work/rec*" -type f -name '*.png' | wc -l)
check "engine_found >= pictures" "the engine found $engine_found of the $pictures pictures"
check "photorec_found >= pictures" "PhotoRec found $photorec_found of the $pictures pictures"

rss_kib=$( (cd "$work" && /usr/bin/time -v "$engine" bench "$image" -s 100) 2>&1 >/dev/null |
    awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}')

mibs() { echo "scale=1; $size_mib / ${median_s[$1]}" | bc -l; }
printf '%-10s %10s %12s\n' tool seconds MiB/s
for tool in engine cat photorec; do
    printf '%-10s %10.3f %12s\n' "$tool" "${median_s[$tool]}" "$(mibs "$tool")"
done
echo "engine / cat:      $(echo "scale=3; ${median_s[cat]} / ${median_s[engine]}" | bc -l)"
echo "engine / photorec: $(echo "scale=3; ${median_s[photorec]} / ${median_s[engine]}" | bc -l)"
echo "engine peak RSS:   $((rss_kib / 1024)) MiB"
echo "pictures found:    engine $engine_found, PhotoRec $photorec_found (of $pictures)"
