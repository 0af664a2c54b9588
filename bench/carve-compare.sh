#!/usr/bin/env bash
# Carving recall and throughput of QZR.dll against PhotoRec and foremost on
# one image: a few hundred pictures, raw files, audio and video made by real
# encoders (engine/tests/detectors/make-samples.sh), written whole at
# sector-aligned offsets between blocks of random bytes. The manifest
# (offset, size, type, sha256) is kept with the image. A file counts as
# recovered when a tool's output folder holds a file with exactly its bytes
# (by sha256).
#
# Every tool does the same work and is timed for all of it: find the files
# and write each one it found. Ours is `zel-cli recover IMAGE --to DIR` (the
# engine's deep scan, then its batch recovery of every found file); PhotoRec
# and foremost carve into their output folders. The engine's scan alone
# (`QZR.dll -s 100`, nothing written) is shown apart as its throughput. Each
# tool must recover at least one file, and ours every file it found.
#
# usage: bench/carve-compare.sh [BUILD_DIR]   (default: build, as ./run.sh makes it)
#        SEEDS=n sample sets (8), SIZE_MIB=n image size (640);
#        KEEP=1 keeps the work folder (image, manifest, outputs) and prints it;
#        IMAGES_ONLY=1 leaves out the documents part (bench/carve-documents.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
engine=$build/bin/QZR.dll
cli=$build/bin/zel-cli
[[ -x "$engine" && -x "$cli" ]] || { echo "no engine or zel-cli in $build/bin: run ./run.sh or cmake --build first" >&2; exit 1; }
for tool in photorec foremost convert ffmpeg sox exiftool jpegtran python3; do
    command -v "$tool" >/dev/null || { echo "$tool missing: scripts/install-deps.sh test" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/carve-compare.XXXXXX")
if [[ -n "${KEEP:-}" ]]; then echo "work folder: $work"; else trap 'rm -rf "$work"' EXIT; fi
image=$work/image.bin
manifest=$work/manifest.tsv
seeds=${SEEDS:-8}
size_mib=${SIZE_MIB:-640}

echo "making samples ($seeds sets)..."
for ((seed = 1; seed <= seeds; ++seed)); do
    mkdir -p "$work/samples/$seed"
    "$root/engine/tests/detectors/make-samples.sh" "$work/samples/$seed" "$seed" >/dev/null
done

# The image: every sample the detectors must find (not the rejected ones),
# in random order, each after a random gap.
python3 - "$work/samples" "$image" "$manifest" "$size_mib" <<'PY'
import hashlib, os, random, sys
samples, image, manifest, size_mib = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
types = {'jpg': 'JPEG', 'png': 'PNG', 'gif': 'GIF', 'bmp': 'BMP', 'tif': 'TIFF', 'ico': 'ICO',
         'psd': 'PSD', 'avi': 'AVI', 'wav': 'WAV', 'mp3': 'MP3', 'mp4': 'MP4', 'mov': 'MOV',
         '3gp': '3GP', 'wmv': 'WMV', 'wma': 'WMA', 'flv': 'FLV'}
skip = {'short.mp3', 'flat.psd', 'tagged.mp3'}
files = []
for seed in sorted(os.listdir(samples)):
    for name in sorted(os.listdir(os.path.join(samples, seed))):
        ext = name.rsplit('.', 1)[-1]
        if ext in types and name not in skip:
            files.append((os.path.join(samples, seed, name), types[ext]))
rng = random.Random(2026)
rng.shuffle(files)
total = size_mib << 20
payload = sum((os.path.getsize(f) + 511) // 512 * 512 for f, _ in files)
mean_gap = max((total - payload) // 512 // (len(files) + 1), 1)
with open(image, 'wb') as out, open(manifest, 'w') as man:
    man.write('offset\tsize\ttype\tsha256\tsample\n')
    at = 0
    for path, kind in files:
        gap = rng.randint(0, 2 * mean_gap) * 512
        out.write(os.urandom(gap))
        at += gap
        data = open(path, 'rb').read()
        out.write(data)
        tail = (-len(data)) % 512
        out.write(os.urandom(tail))
        man.write(f'{at}\t{len(data)}\t{kind}\t{hashlib.sha256(data).hexdigest()}\t{path}\n')
        at += len(data) + tail
    if at < total:
        out.write(os.urandom(total - at))
print(f'{len(files)} files, {os.path.getsize(image) >> 20} MiB image')
PY
cat "$image" >/dev/null # into the page cache

source "$root/bench/common.sh"
# The settings of a first start (the known-type filter keeps every type the
# engine names).
export XDG_CONFIG_HOME=$work/config

run_scan() { (cd "$work" && rm -rf Logs && "$engine" bench "$image" -s 100); }
run_zel() {
    rm -rf "$work/zel"
    "$cli" recover "$image" --to "$work/zel" >"$work/zel.txt"
}
run_photorec() {
    rm -rf "$work/photorec" "$work"/photorec.*
    (cd "$work" && photorec /d "$work/photorec" /cmd "$image" \
        partition_none,fileopt,everything,disable,jpg,enable,png,enable,gif,enable,bmp,enable,tif,enable,ico,enable,psd,enable,riff,enable,mp3,enable,mov,enable,asf,enable,flv,enable,wholespace,search)
}
run_foremost() {
    rm -rf "$work/foremost"
    foremost -q -t jpg,png,gif,bmp,avi,wav,wmv,mov,mp4 -i "$image" -o "$work/foremost"
}

# Each tool runs three times on the cached image; the median counts, and the
# last run's output is scored.
declare -A wall
for tool in scan zel photorec foremost; do
    echo "running $tool..."
    wall[$tool]=$(median_seconds "run_$tool")
done
# Without found files every score below would be a silent zero.
scanned=$(dat_records "$work/Logs/qzr.dat")
check "scanned > 0" "the engine's scan found no files"
read -r recovered selected < <(sed -n 's/^\([0-9]*\) of \([0-9]*\) selected files recovered.*/\1 \2/p' "$work/zel.txt") || true
check "${selected:-0} > 0 && recovered == selected && $(files_in "$work/zel") == recovered" \
    "zel-cli recovered ${recovered:-no} of ${selected:-no} found files, $(files_in "$work/zel") written"
check "$(files_in "$work"/photorec.*) > 0" "PhotoRec wrote no files"
check "$(files_in "$work/foremost") > 0" "foremost wrote no files"

python3 - "$image" "$manifest" "$work" "${wall[zel]}" "${wall[photorec]}" "${wall[foremost]}" "${wall[scan]}" <<'PY'
import collections, hashlib, os, sys
image, manifest, work = sys.argv[1], sys.argv[2], sys.argv[3]
wall = dict(zip(['zel-cli', 'photorec', 'foremost'], map(float, sys.argv[4:7])))
scan_only = float(sys.argv[7])
rows = [line.rstrip('\n').split('\t') for line in open(manifest)][1:]

def folder_hashes(folder_prefix):
    found = collections.Counter()
    for entry in os.listdir(work):
        if not entry.startswith(folder_prefix):
            continue
        for dirpath, _, names in os.walk(os.path.join(work, entry)):
            for name in names:
                with open(os.path.join(dirpath, name), 'rb') as f:
                    found[hashlib.sha256(f.read()).hexdigest()] += 1
    return found

results = {'zel-cli': folder_hashes('zel'), 'photorec': folder_hashes('photorec'),
           'foremost': folder_hashes('foremost')}
types = sorted({r[2] for r in rows})
size_mib = os.path.getsize(image) / (1 << 20)
print(f'\n{len(rows)} files in a {size_mib:.0f} MiB image; recovered with exactly the original bytes:')
print('%-6s %6s' % ('type', 'files') + ''.join('%12s' % t for t in results))
for kind in types + ['all']:
    mine = [r for r in rows if kind in (r[2], 'all')]
    line = '%-6s %6d' % (kind, len(mine))
    for tool, found in results.items():
        left = collections.Counter(found)
        hits = 0
        for r in mine:
            if left[r[3]] > 0:
                left[r[3]] -= 1
                hits += 1
        line += '%12s' % f'{hits} ({100 * hits / len(mine):.0f}%)'
    print(line)
print('\nfinding and writing the files (zel-cli recover: scan, then batch recovery):')
print('%-10s %10s %10s' % ('tool', 'seconds', 'MiB/s'))
for tool, seconds in wall.items():
    print('%-10s %10.2f %10.1f' % (tool, seconds, size_mib / seconds))
print('%-10s %10.2f %10.1f   (the scan alone, no files written)' % ('QZR.dll', scan_only, size_mib / scan_only))
PY

# The documents, archives, databases and text files have their own image.
if [[ -z "${IMAGES_ONLY:-}" ]]; then
    echo
    echo "documents, archives, databases and text:"
    "$root/bench/carve-documents.sh" "$build"
fi
