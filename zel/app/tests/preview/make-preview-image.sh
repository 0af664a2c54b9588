#!/bin/sh
# Makes IMAGE, a 160 MiB NTFS volume holding the files a preview is tried on,
# and keeps their originals in DIR:
#   photo.jpg; clip.mp4 (H.264 and AAC, 2 s); tone.mp3 and tone.wav (3 s);
#   letter.docx; big.mp4 (80 MB); empty.txt (0 bytes); and report.pdf twice,
#   a deleted one (FIRST.pdf) and a live one (SECOND.pdf) with a record of its
#   own.
# Needs root and /dev/fuse, mkntfs, ntfs-3g, ffmpeg, gs and soffice.
# usage: make-preview-image.sh IMAGE DIR
set -eu
image=$1
mkdir -p "$2"
cd "$2"
dir=$(pwd)
ffmpeg -v error -y -f lavfi -i testsrc=size=160x120 -frames:v 1 photo.jpg
ffmpeg -v error -y -f lavfi -i testsrc=duration=2:size=320x240:rate=25 \
    -f lavfi -i sine=duration=2 -c:v libx264 -pix_fmt yuv420p -c:a aac -shortest clip.mp4
ffmpeg -v error -y -f lavfi -i sine=duration=3 -c:a libmp3lame tone.mp3
ffmpeg -v error -y -f lavfi -i sine=duration=3 tone.wav
for word in FIRST SECOND; do
    gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile=$word.pdf \
        -c "/Helvetica findfont 96 scalefont setfont 60 500 moveto ($word) show showpage"
done
printf 'A letter to preview.\n' >letter.txt
soffice --headless --norestore "-env:UserInstallation=file://$dir/profile" \
    --convert-to docx --outdir "$dir" letter.txt >/dev/null 2>&1
head -c 80000000 /dev/zero >big.mp4
: >empty.txt

rm -f "$image"
truncate -s 160M "$image"
mkntfs -F -f -q "$image" 2>/dev/null
mnt=$(mktemp -d)
ntfs-3g "$image" "$mnt"
cp photo.jpg clip.mp4 tone.mp3 tone.wav letter.docx big.mp4 empty.txt "$mnt"/
# The second report takes the first one's name by a rename, so that the
# deleted record is not reused.
cp FIRST.pdf "$mnt/report.pdf"
cp SECOND.pdf "$mnt/second.pdf"
rm "$mnt/report.pdf"
mv "$mnt/second.pdf" "$mnt/report.pdf"
umount "$mnt"
rmdir "$mnt"
