#!/usr/bin/env bash
# Carving recall and throughput of QZR.dll against PhotoRec and foremost on
# one image: a few hundred pictures, raw files, audio and video made by real
# encoders (engine/tests/detectors/make-samples.sh), written whole at
# sector-aligned offsets between blocks of random bytes. The manifest
# (offset, size, type, sha256) is kept with the image. A file counts as
# recovered when a tool's output holds exactly its bytes (by sha256; for the
# engine, the range its qzr.dat names).
#
# usage: bench/carve-compare.sh [BUILD_DIR]   (default: build, as ./run.sh makes it)
#        KEEP=1 keeps the work folder (image, manifest, outputs) and prints it;
#        IMAGES_ONLY=1 leaves out the documents part (bench/carve-documents.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
engine=$build/bin/QZR.dll
[[ -x "$engine" ]] || { echo "no engine at $engine: run ./run.sh or cmake --build first" >&2; exit 1; }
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

run_engine() { (cd "$work" && rm -rf Logs && "$engine" bench "$image" -s 100); }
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
for tool in engine photorec foremost; do
    echo "running $tool..."
    times=()
    for _ in 1 2 3; do times+=("$(seconds "run_$tool")"); done
    wall[$tool]=$(median "${times[@]}")
done
# Without its result file the engine's score would be a silent zero.
[[ -s "$work/Logs/qzr.dat" ]] || { echo "the engine wrote no qzr.dat" >&2; exit 1; }

python3 - "$image" "$manifest" "$work" "${wall[engine]}" "${wall[photorec]}" "${wall[foremost]}" <<'PY'
import collections, hashlib, os, struct, sys
image, manifest, work = sys.argv[1], sys.argv[2], sys.argv[3]
wall = dict(zip(['QZR.dll', 'photorec', 'foremost'], map(float, sys.argv[4:7])))
rows = [line.rstrip('\n').split('\t') for line in open(manifest)][1:]
wanted = collections.Counter(r[3] for r in rows)

def dat_ranges(path):  # (pointer, size) of each qzr.dat record
    data = open(path, 'rb').read()
    at, out = 32, []
    while at + 18 <= len(data):
        pointer, size, n = struct.unpack_from('<qqH', data, at)
        at += 18 + n + 34
        out.append((pointer, size))
    return out

def engine_hashes():
    found = collections.Counter()
    with open(image, 'rb') as f:
        for pointer, size in dat_ranges(os.path.join(work, 'Logs', 'qzr.dat')):
            f.seek(pointer)
            found[hashlib.sha256(f.read(size)).hexdigest()] += 1
    return found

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

results = {'QZR.dll': engine_hashes(), 'photorec': folder_hashes('photorec'),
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
print('\n%-10s %10s %10s' % ('tool', 'seconds', 'MiB/s'))
for tool, seconds in wall.items():
    print('%-10s %10.2f %10.1f' % (tool, seconds, size_mib / seconds))
PY

# The documents, archives, databases and text files have their own image.
if [[ -z "${IMAGES_ONLY:-}" ]]; then
    echo
    echo "documents, archives, databases and text:"
    "$root/bench/carve-documents.sh" "$build"
fi
