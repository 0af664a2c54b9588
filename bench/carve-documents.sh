#!/usr/bin/env bash
# Document, archive and text carving: recall and throughput of QZR.dll against
# PhotoRec and foremost.
#
# 1. Writes real documents with the office suite (DOCX, XLSX, PPTX, DOC, XLS,
#    PPT, ODT, ODS, ODP, RTF, PDF), Ghostscript (PS), zip, 7z, sqlite3 and
#    plain HTML, XML, SVG, shell and C files, several of each, and places them
#    between blocks of random data (each file starts on a sector and is padded
#    with zeros to the next, as a file system leaves it). A manifest holds each
#    file's type, offset, size and sha256.
# 2. Runs `QZR.dll -s 100`, PhotoRec and foremost on the image and prints, per
#    type, how many files each tool carved with exactly the original bytes
#    (sha256 of the carved range or of the recovered file), and the time: the
#    engine's scan alone (it writes no files) against PhotoRec and foremost
#    carving and writing their files. Each must find some documents.
# 3. Text-heavy disk: an image made of text files (headers, scripts, manual
#    pages) against an image of random data of the same size: the engine's
#    throughput on both, and PhotoRec's on the text image.
#
# usage: bench/carve-documents.sh [BUILD_DIR]   (default: build, as ./run.sh makes it)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
engine=$build/bin/QZR.dll
[[ -x "$engine" ]] || { echo "no engine at $engine: run ./run.sh or cmake --build first" >&2; exit 1; }
for tool in photorec foremost soffice gs zip 7z sqlite3 python3 bc; do
    command -v $tool >/dev/null || { echo "$tool missing: scripts/install-deps.sh test" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/carve-documents.XXXXXX")
trap 'rm -rf "$work"' EXIT
copies=${COPIES:-4}
text_mib=${TEXT_MIB:-512}

# --- the documents ------------------------------------------------------------
src=$work/src
docs=$work/docs
mkdir -p "$src" "$docs"
for n in $(seq 1 "$copies"); do
    {
        echo "Report $n of the recovery laboratory"
        for i in $(seq 1 $((n * 60))); do
            echo "Paragraph $i of report $n: the drive returned its sectors in order and every document was checked against its original size and contents."
        done
    } >"$src/report$n.txt"
    {
        echo "item,count,price"
        for i in $(seq 1 $((n * 300))); do echo "part-$n-$i,$((i * 7 % 13)),$((i * 31 % 997)).50"; done
    } >"$src/table$n.csv"
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo '<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0" xmlns:draw="urn:oasis:names:tc:opendocument:xmlns:drawing:1.0" xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0" xmlns:svg="urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0" office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.presentation"><office:body><office:presentation>'
        for p in $(seq 1 $((n + 1))); do
            echo "<draw:page draw:name=\"p$p\"><draw:frame svg:x=\"2cm\" svg:y=\"2cm\" svg:width=\"20cm\" svg:height=\"3cm\"><draw:text-box><text:p>Deck $n, slide $p</text:p></draw:text-box></draw:frame></draw:page>"
        done
        echo '</office:presentation></office:body></office:document>'
    } >"$src/slides$n.fodp"
done
convert() { # FORMAT FILES...: one office run converts them all
    local format=$1
    shift
    soffice -env:UserInstallation="file://$work/profile" --headless --convert-to "$format" \
        --outdir "$docs" "$@" >/dev/null 2>&1
}
echo "writing documents ..." >&2
for format in docx doc odt rtf pdf; do convert $format "$src"/report*.txt; done
for format in xlsx xls ods; do convert $format "$src"/table*.csv; done
for format in pptx ppt odp; do convert $format "$src"/slides*.fodp; done
for n in $(seq 1 "$copies"); do
    gs -q -dBATCH -dNOPAUSE -sDEVICE=ps2write -sOutputFile="$docs/report$n.ps" "$docs/report$n.pdf"
    (cd "$src" && zip -q -X "$docs/archive$n.zip" "report$n.txt" "table$n.csv")
    (cd "$src" && 7z a -bd -y "$docs/archive$n.7z" "report$n.txt" "table$n.csv" >/dev/null)
    sqlite3 "$docs/parts$n.db" "CREATE TABLE part(id INTEGER PRIMARY KEY, name TEXT);
        WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $((n * 1500)))
        INSERT INTO part(name) SELECT 'part-' || i FROM n;"
    { echo '<!DOCTYPE html>'; echo '<html><head><title>Report</title></head><body>'
      sed 's/.*/<p>&<\/p>/' "$src/report$n.txt"; echo '</body></html>'; } >"$docs/page$n.html"
    { echo '<?xml version="1.0" encoding="UTF-8"?>'; echo '<inventory>'
      tail -n +2 "$src/table$n.csv" | awk -F, '{ printf "  <part name=\"%s\" count=\"%s\"/>\n", $1, $2 }'
      echo '</inventory>'; } >"$docs/inventory$n.xml"
    { echo '<?xml version="1.0" encoding="UTF-8"?>'; echo '<svg xmlns="http://www.w3.org/2000/svg" width="400" height="400">'
      for i in $(seq 1 $((n * 25))); do echo "  <circle cx=\"$((i * 3))\" cy=\"$((i * 2))\" r=\"$i\" fill=\"none\" stroke=\"black\"/>"; done
      echo '</svg>'; } >"$docs/drawing$n.svg"
    { echo '#!/bin/bash'; for i in $(seq 1 $((n * 40))); do echo "echo \"step $i of script $n\""; done; } >"$docs/script$n.sh"
    { echo '#include <stdio.h>'; echo 'int main(void) {'
      for i in $(seq 1 $((n * 40))); do echo "    printf(\"line $i of program $n\\n\");"; done
      echo '    return 0;'; echo '}'; } >"$docs/program$n.c"
done

# --- the image and its manifest ---------------------------------------------------
image=$work/documents.img
python3 - "$docs" "$image" "$work/manifest.tsv" <<'PY'
import hashlib, os, random, sys
docs, image, manifest = sys.argv[1:]
random.seed(1212)
files = sorted(os.listdir(docs))
random.shuffle(files)
with open(image, "wb") as out, open(manifest, "w") as m:
    for name in files:
        out.write(os.urandom(512 * random.randint(32, 2048)))
        data = open(os.path.join(docs, name), "rb").read()
        at = out.tell()
        out.write(data + b"\0" * (-len(data) % 512))
        kind = name.rsplit(".", 1)[1]
        m.write(f"{kind}\t{at}\t{len(data)}\t{hashlib.sha256(data).hexdigest()}\n")
    out.write(os.urandom(512 * 2048))
PY
size_mib=$(($(stat -c %s "$image") / 1048576))
echo "image: $(wc -l <"$work/manifest.tsv") documents in $size_mib MiB" >&2

source "$root/bench/common.sh"
run_engine() { # IMAGE: scans into $work/engine/Logs/qzr.dat
    rm -rf "$work/engine" && mkdir -p "$work/engine"
    (cd "$work/engine" && "$engine" bench "$1" -s 100)
}
run_photorec() {
    rm -rf "$work/rec" "$work/rec".*
    (cd "$work" && photorec /d "$work/rec" /cmd "$1" partition_none,fileopt,everything,enable,wholespace,search)
}
run_foremost() {
    rm -rf "$work/fm"
    foremost -Q -t all -i "$1" -o "$work/fm"
}

cat "$image" >/dev/null
t_engine=$(seconds run_engine "$image")
t_photorec=$(seconds run_photorec "$image")
t_foremost=$(seconds run_foremost "$image")
check "$(dat_records "$work/engine/Logs/qzr.dat") > 0" "the engine found no documents"
check "$(files_in "$work"/rec.*) > 0" "PhotoRec wrote no files"
check "$(files_in "$work/fm") > 0" "foremost wrote no files"

python3 - "$image" "$work/manifest.tsv" "$work/engine/Logs/qzr.dat" "$work" <<'PY'
import collections, glob, hashlib, os, struct, sys
image, manifest, dat, work = sys.argv[1:]
rows = [line.rstrip("\n").split("\t") for line in open(manifest)]
wanted = {sha: kind for kind, at, size, sha in rows}
offsets = {int(at): (kind, sha) for kind, at, size, sha in rows}
total = collections.Counter(kind for kind, *_ in rows)

def engine_hits():
    hits, typed = set(), set()
    data = open(dat, "rb").read()
    pos = 32
    with open(image, "rb") as img:
        while pos + 18 <= len(data):
            pointer, size, n = struct.unpack_from("<qqH", data, pos)
            name = data[pos + 18:pos + 18 + n - 1].decode("utf-8", "replace")
            pos += 18 + n + 34
            if pointer not in offsets:
                continue
            img.seek(pointer)
            sha = hashlib.sha256(img.read(size)).hexdigest()
            kind, expected = offsets[pointer]
            if sha == expected:
                hits.add(sha)
                if name.lower().endswith("." + kind):
                    typed.add(sha)
    return hits, typed

def file_hits(folder):
    hits = set()
    for path in glob.glob(os.path.join(folder, "**", "*"), recursive=True):
        if os.path.isfile(path):
            sha = hashlib.sha256(open(path, "rb").read()).hexdigest()
            if sha in wanted:
                hits.add(sha)
    return hits

engine, typed = engine_hits()
photorec = set().union(*[file_hits(d) for d in glob.glob(os.path.join(work, "rec.*"))] or [set()])
foremost = file_hits(os.path.join(work, "fm"))
print(f"{'type':<6} {'files':>5} {'QZR':>5} {'typed':>5} {'PhotoRec':>8} {'foremost':>8}")
for kind in sorted(total):
    shas = {sha for k, at, size, sha in rows if k == kind}
    print(f"{kind:<6} {total[kind]:>5} {len(shas & engine):>5} {len(shas & typed):>5} "
          f"{len(shas & photorec):>8} {len(shas & foremost):>8}")
n = len(rows)
print(f"{'all':<6} {n:>5} {len(engine):>5} {len(typed):>5} {len(photorec):>8} {len(foremost):>8}")
PY
printf '\n%d MiB: QZR scan only (no files written) %.2f s; carving and writing the files: PhotoRec %.2f s, foremost %.2f s\n' \
    "$size_mib" "$t_engine" "$t_photorec" "$t_foremost"

# --- text-heavy throughput ------------------------------------------------------------
echo "writing a ${text_mib} MiB image of text files ..." >&2
text_image=$work/text.img
random_image=$work/random.img
python3 - "$text_image" "$text_mib" <<'PY'
import glob, itertools, sys
image, limit = sys.argv[1], int(sys.argv[2]) << 20
sources = itertools.chain(glob.iglob("/usr/include/**/*.h", recursive=True),
                          glob.iglob("/usr/share/perl*/**/*.pm", recursive=True),
                          glob.iglob("/usr/lib/python3*/**/*.py", recursive=True),
                          glob.iglob("/usr/share/doc/**/copyright", recursive=True))
written = 0
with open(image, "wb") as out:
    while written < limit:
        for path in sources:
            try:
                data = open(path, "rb").read()
            except OSError:
                continue
            data += b"\0" * (-len(data) % 512)
            out.write(data[:limit - written])
            written += min(len(data), limit - written)
            if written >= limit:
                break
        else:
            sources = itertools.chain(glob.iglob("/usr/include/**/*.h", recursive=True))
    out.truncate(limit)
PY
head -c $((text_mib << 20)) /dev/urandom >"$random_image"
cat "$text_image" "$random_image" >/dev/null
t_text=$(seconds run_engine "$text_image")
t_random=$(seconds run_engine "$random_image")
t_text_photorec=$(seconds run_photorec "$text_image")
mibs() { echo "scale=1; $text_mib / $1" | bc -l; }
printf '\n%-28s %10s %10s\n' "" seconds MiB/s
printf '%-28s %10.2f %10s\n' "QZR scan on text files" "$t_text" "$(mibs "$t_text")"
printf '%-28s %10.2f %10s\n' "QZR scan on random data" "$t_random" "$(mibs "$t_random")"
printf '%-28s %10.2f %10s\n' "PhotoRec carving text files" "$t_text_photorec" "$(mibs "$t_text_photorec")"
echo "QZR text / random time:   $(echo "scale=2; $t_text / $t_random" | bc -l)"
echo "QZR / PhotoRec on text:   $(echo "scale=2; $t_text_photorec / $t_text" | bc -l)"
