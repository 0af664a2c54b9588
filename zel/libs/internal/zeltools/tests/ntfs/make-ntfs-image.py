#!/usr/bin/python3
"""Makes an NTFS image with mkntfs and fills it through an ntfs-3g FUSE mount:
a folder tree a few levels deep, non-ASCII names, empty, resident, fragmented
(one of them beyond what one file record holds) and sparse files, Recycle Bin
pairs, MANY small files in folders of 500, and then deletes some of them.
Needs root and /dev/fuse.

usage: make-ntfs-image.py IMAGE SIZE_MIB [--many N] [--keep DIR]
  --keep DIR  writes the deleted files' contents below DIR (same paths)
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile


def content(path, size):
    rng = random.Random(path)
    return rng.randbytes(size)


def recycle_info(former):
    """A version 2 "$I" file: version, size, deletion time, length, path."""
    text = (former + "\0").encode("utf-16-le")
    return ((2).to_bytes(8, "little") + (4096).to_bytes(8, "little") +
            (133000000000000000).to_bytes(8, "little") +
            (len(text) // 2).to_bytes(4, "little") + text)


def populate(root, many, keep):
    deleted = []

    def write(path, size=None, data=None):
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as out:
            out.write(data if data is not None else content(path, size))

    tree = {
        "Docs/notes.txt": 120,
        "Docs/empty.txt": 0,
        "Docs/Reports/annual report.pdf": 70000,
        "Docs/Reports/2024/Q1/budget.xlsx": 9000,
        "Docs/Reports/2024/Q1/Deep/er/still deeper.docx": 13000,
        "Docs/Résumé über.docx": 5000,
        "Pictures/日本語の写真.jpg": 250000,
        "Pictures/tiny.png": 600,
        "Music/Ünïcödé/track ♫.mp3": 30000,
        "readme.txt": 700,
        # The longest name a file may have.
        "Docs/" + "L" * 251 + ".txt": 4000,
    }
    for path, size in tree.items():
        write(path, size)
    # Sparse: two written blocks in 8 MiB of holes.
    sparse = os.path.join(root, "Data/sparse.vhd")
    os.makedirs(os.path.dirname(sparse), exist_ok=True)
    with open(sparse, "wb") as out:
        out.truncate(8 << 20)
        for at in (1 << 20, 6 << 20):
            out.seek(at)
            out.write(content("sparse%d" % at, 4096))
    # Fragmented: with the volume nearly full, small fillers take the rest;
    # every other one goes, and two files are written into the holes. The
    # second needs more runs than one file record holds.
    stat = os.statvfs(root)
    write("Frag/space.bin", data=bytes(max(0, stat.f_bavail * stat.f_frsize - (12 << 20))))
    fillers = []
    try:
        for i in range(4000):
            fillers.append("Frag/filler%04d.bin" % i)
            write(fillers[-1], 4096)
    except OSError:
        pass
    os.sync()
    for path in fillers[::2]:
        if os.path.exists(os.path.join(root, path)):
            os.remove(os.path.join(root, path))
    write("Frag/fragmented.pdf", 150 * 4096 - 1000)
    write("Frag/very fragmented.zip", 900 * 4096 - 10)
    os.remove(os.path.join(root, "Frag/space.bin"))
    # Recycle Bin pairs: the companion "$I" first, then after its "$R" file,
    # and a folder moved to the bin.
    bin_dir = "$Recycle.Bin/S-1-5-21-42/"
    write(bin_dir + "$IAB12CD.jpg", data=recycle_info("C:\\Users\\me\\Pictures\\cat.jpg"))
    write(bin_dir + "$RAB12CD.jpg", 20000)
    write(bin_dir + "$RXY98ZW.png", 3000)
    write(bin_dir + "$IXY98ZW.png", data=recycle_info("C:\\Users\\me\\Desktop\\plan.png"))
    write(bin_dir + "$RFOLD01/inner.txt", 1500)
    write(bin_dir + "$IFOLD01", data=recycle_info("C:\\Users\\me\\Old"))
    # Many small files of known types.
    extensions = (".txt", ".jpg", ".pdf", ".docx", ".png")
    for i in range(many):
        path = "Many/d%03d/file%06d%s" % (i // 500, i, extensions[i % len(extensions)])
        write(path, 100 + (i * 7919) % 3000)
        if i % 10 == 3:
            deleted.append(path)
    # Deleted: files, and a folder with its files.
    for path, size in (("Pictures/deleted.jpg", 50000), ("Docs/Reports/gone.docx", 12000),
                       ("Old/a.txt", 3000), ("Old/b.jpg", 40000), ("Docs/small gone.txt", 300)):
        write(path, size)
        deleted.append(path)
    os.sync()
    for path in deleted:
        if keep:
            target = os.path.join(keep, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            shutil.copyfile(os.path.join(root, path), target)
        os.remove(os.path.join(root, path))
    os.rmdir(os.path.join(root, "Old"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("image")
    parser.add_argument("size", type=int)
    parser.add_argument("--many", type=int, default=0)
    parser.add_argument("--keep")
    args = parser.parse_args()
    with open(args.image, "wb") as out:
        out.truncate(args.size << 20)
    subprocess.run(["mkntfs", "-F", "-f", "-q", args.image], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    mount = tempfile.mkdtemp(prefix="ntfs-mnt.")
    subprocess.run(["ntfs-3g", args.image, mount], check=True)
    try:
        populate(mount, args.many, args.keep)
    finally:
        subprocess.run(["umount", mount], check=True)
        os.rmdir(mount)


if __name__ == "__main__":
    sys.exit(main())
