#!/usr/bin/env bash
# Writes small image and media files made by real encoders into the folder
# given as $1; $2 (default 1) seeds the picture content, so that several
# calls give different files. Used by the detector tests and the carving
# benchmark.
set -euo pipefail
out=$1
seed=${2:-1}
cd "$out"

# Pictures: ImageMagick.
convert -seed "$seed" -size 96x64 plasma:fractal base.png
convert -seed "$seed" -size 200x200 xc: +noise Random noise.png
convert base.png -quality 85 baseline.jpg
convert base.png -quality 85 -interlace JPEG progressive.jpg
jpegtran -restart 1 baseline.jpg >restart.jpg
convert base.png -strip exif.jpg
exiftool -q -overwrite_original -JFIF:all= -Make=Canon -Model=Sample -DateTimeOriginal="2024:01:02 03:04:05" exif.jpg
convert base.png -quality 90 jfif-exif.jpg
exiftool -q -overwrite_original -Make=Nikon -Artist=Sample jfif-exif.jpg
convert base.png base.gif
convert noise.png noise.gif
convert noise.png -quality 90 noise.jpg
convert -size 8x8 xc:red BMP3:tiny.bmp
convert base.png BMP3:v3.bmp
convert base.png v5.bmp
convert base.png -compress none -define tiff:endian=lsb little.tif
convert base.png -compress lzw -define tiff:endian=msb big.tif
convert base.png noise.png -compress zip pages.tif
for make in NIKON:nikon SONY:sony "SONY DSC:sonyspace" "PENTAX Corporation:pentax"; do
    convert base.png -compress none "${make#*:}.tif"
    exiftool -q -overwrite_original -Make="${make%%:*}" "${make#*:}.tif"
done
cp little.tif dng.tif
exiftool -q -overwrite_original -DNGVersion="1 4 0 0" dng.tif
convert base.png -define icon:auto-resize=32,16 base.ico
convert base.png base.psd
convert base.png -compress none flat.psd

# Audio and video: ffmpeg and sox.
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
video=(-f lavfi -i "testsrc=duration=1:size=$((112 + 16 * seed))x96:rate=10")
audio=(-f lavfi -i "sine=frequency=$((400 + 40 * seed)):duration=2")
ff "${video[@]}" -c:v mpeg4 -q:v 5 clip.mp4
ff "${video[@]}" -c:v mpeg4 -q:v 5 clip.mov
ff "${video[@]}" -c:v h263 -s 176x144 clip.3gp
ff "${video[@]}" "${audio[@]}" -c:v mpeg4 -c:a pcm_s16le -shortest clip.avi
ff "${audio[@]}" -c:a pcm_s16le tone.wav
sox -n -r 8000 -b 16 sox.wav synth 1 sine $((300 + 20 * seed))
ff "${audio[@]}" -c:a libmp3lame -b:a 64k -metadata title="Tone A/B: test" titled.mp3
ff "${audio[@]}" -c:a libmp3lame -b:a 64k -id3v2_version 3 -metadata title="Café/Ω" utf16.mp3
ff "${audio[@]}" -c:a libmp3lame -b:a 64k -id3v2_version 0 -write_xing 0 bare.mp3
# ffmpeg writes an ID3v1 trailer only along with an ID3v2 tag: cut the latter.
ff "${audio[@]}" -c:a libmp3lame -b:a 64k -write_id3v1 1 -metadata title="Old Tag" tagged.mp3
read -r -a tag < <(od -An -tu1 -j6 -N4 tagged.mp3)
tail -c +$(((tag[0] << 21 | tag[1] << 14 | tag[2] << 7 | tag[3]) + 11)) tagged.mp3 >v1.mp3
ff -f lavfi -i "sine=frequency=440:duration=0.5" -c:a libmp3lame -b:a 64k short.mp3
ff "${video[@]}" "${audio[@]}" -c:v flv1 -c:a libmp3lame -ar 44100 -shortest clip.flv
ff "${video[@]}" "${audio[@]}" -c:v wmv2 -c:a wmav2 -shortest clip.wmv
ff "${audio[@]}" -c:a wmav2 tone.wma
ff -f lavfi -i "testsrc=duration=0.3:size=$((24 + 8 * seed))x24:rate=10" anim.gif
ff -f lavfi -i "testsrc=duration=0.3:size=$((24 + 8 * seed))x24:rate=10" -global_palette 0 local.gif
