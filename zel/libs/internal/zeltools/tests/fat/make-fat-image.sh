#!/usr/bin/env bash
# Makes a FAT image for the scanner's tests and benchmark with mkfs.fat and
# mtools: folders, long names, an OEM short name, empty and multi-cluster
# files, deleted files and a deleted folder tree, a fragmented live file, and
# a folder of many files.
#
# usage: make-fat-image.sh IMAGE BITS SECTOR_SIZE MIB FILLER_MIB ORIGINALS [MANY]
#   FILLER_MIB: a first file this large, so that the rest lies beyond it
#   (beyond cluster 65,535 on FAT32 with small clusters).
#   ORIGINALS: receives every file written, under its path in the image.
#   MANY: the number of files in /Many (default 300).
set -euo pipefail
image=$1 bits=$2 sector=$3 mib=$4 filler=$5 keep=$6 many=${7:-300}
export MTOOLS_SKIP_CHECK=1 LANG=C.UTF-8
rm -f "$image"
truncate -s "${mib}M" "$image"
cluster=()
((bits == 32)) && cluster=(-s 1)
mkfs.fat -F "$bits" -S "$sector" "${cluster[@]}" "$image" >/dev/null
mkdir -p "$keep"

# put PATH SIZE: a file of SIZE random bytes at PATH, kept in ORIGINALS.
put() {
    mkdir -p "$keep/$(dirname "$1")"
    head -c "$2" /dev/urandom >"$keep/$1"
    mcopy -i "$image" "$keep/$1" "::/$1"
}

# A live file whose cluster lies before the filler, moved later into a
# folder that lies after it: its high word is 0 by right.
put "early.txt" 3000
if ((filler > 0)); then
    head -c "${filler}M" /dev/zero >"$keep/filler.bin"
    mcopy -i "$image" "$keep/filler.bin" ::/filler.bin
fi
mmd -i "$image" ::/Docs ::/Docs/Reports ::/Photos ::/Trip ::/Trip/Day1 ::/Frag ::/Many
put "Docs/notes.txt" 120
put "Docs/Reports/annual report.pdf" 70000
put "Docs/empty.txt" 0
put "Docs/old draft.txt" 5000
put "Photos/café.jpg" 30000
put "Photos/café au lait.jpg" 12000
put "Photos/tiny.png" 300
put "Photos/gone.jpg" 40000
put "Photos/wipe.bin" 30000
put "readme.txt" 700
put "A long file name with many words in it.bin" 4100
put "Trip/map.png" 9000
put "Trip/Day1/beach.jpg" 50000
# A fragmented live file: it fills the gap of a deleted file, then goes on
# after the file that followed it.
put "Frag/a.bin" 20000
put "Frag/b.bin" 20000
put "Frag/c.bin" 20000
mdel -i "$image" ::/Frag/b.bin
rm "$keep/Frag/b.bin"
if ((bits == 32)); then
    # FAT32 keeps where to look for free clusters next (FSInfo): forgotten,
    # the search starts from the first cluster again and finds the gap.
    fsinfo=$(od -An -tu2 -j48 -N2 "$image" | tr -d ' ')
    printf '\xff\xff\xff\xff' | dd of="$image" bs=1 seek=$((fsinfo * sector + 492)) conv=notrunc status=none
fi
put "Frag/big.bin" 100000
mmove -i "$image" ::/early.txt ::/Photos/early.txt
mkdir -p "$keep/Photos" && mv "$keep/early.txt" "$keep/Photos/early.txt"
for ((i = 0; i < many; ++i)); do
    put "Many/file number $i.txt" $((100 + i * 37))
done
mdel -i "$image" "::/Photos/gone.jpg" "::/Docs/old draft.txt" "::/Photos/wipe.bin"
mdeltree -i "$image" ::/Trip
