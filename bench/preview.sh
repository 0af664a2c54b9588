#!/usr/bin/env bash
# Preview latency: on an NTFS image in the page cache (made with mkntfs and
# ntfscp, no mount), the time from the selection of a found file to its
# preview for a 12-megapixel JPEG and a text file (target: 200 ms each) and a
# DOCX drawn by glimpser (target: LibreOffice's own conversion of the file
# with a fresh profile, plus 300 ms).
#
# usage: bench/preview.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
source "$root/bench/common.sh"
[[ -f "$build/CMakeCache.txt" ]] ||
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j2 --target bench_preview glimpser >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
ffmpeg -v error -f lavfi -i testsrc2=size=4000x3000 -frames:v 1 -q:v 3 photo.jpg
for i in $(seq 1 600); do echo "Line $i of the notes that are previewed as a page of text."; done >notes.txt
for i in $(seq 1 40); do echo "Paragraph $i of a letter with enough words to fill a first page."; done >letter.txt
soffice --headless --norestore "-env:UserInstallation=file://$work/profile" \
    --convert-to docx --outdir "$work" letter.txt >/dev/null 2>&1
check "$(stat -c %s letter.docx) > 0" "LibreOffice made no DOCX"
truncate -s 64M preview.img
mkntfs -F -f -q preview.img 2>/dev/null
for name in photo.jpg notes.txt letter.docx; do
    ntfscp -q preview.img "$name" "$name"
done
cat preview.img >/dev/null # into the page cache
QT_QPA_PLATFORM=offscreen "$build/bin/bench_preview" "$work/preview.img" "$build/bin/glimpser" \
    "$work/letter.docx"
