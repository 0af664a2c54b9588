#!/usr/bin/env python3
"""Makes patched copies of the APFS fixture (tests/fixtures/apfs.raw) for the
tests, each object changed resealed with its Fletcher-64 checksum.

usage: patchapfs.py FIXTURE OUTPUT CASE

The fixture: block size 4096; checkpoints of transactions 1-4 in the
descriptor area (blocks 1-8); the volume (virtual oid 1026) has its superblock
at 104 for transaction 3 and at 107 for 4, both with the object map at 102,
which maps the tree root 1028 to the leaf at 101. Cases:

  deleted      transaction 4 gets a new object map (201, leaf 202) and a new
               tree leaf (200) without a_directory and its files, and with
               passwords.txt's data moved to block 211
  torn         deleted, and the newest checkpoint superblock (block 8) torn:
               its object map address is that of transaction 2 (91), its
               checksum is not resealed
  zeroed       deleted, and the older checkpoints (blocks 1-6) zeroed
  two-extents  passwords.txt is 4196 bytes in two extents: block 95, then 210
  hole         another_file's extent starts at physical block 0
  no-extent    a_file's extent record is gone, as for a compressed file
  no-count     the newest volume superblock counts 0 files
  huge         000000001714941a's data stream claims 10 GiB + 1 byte
  two-volumes  a second volume (oid 1030, superblock 203, object map 204,
               leaf 206) with the same object ids; its passwords.txt is in 212
"""
import struct
import sys

BS = 4096
INFO = 40  # the tree information at the end of a root node


def checksum(block):
    s1 = s2 = 0
    for (word,) in struct.iter_unpack('<I', block[8:]):
        s1 = (s1 + word) % 0xFFFFFFFF
        s2 = (s2 + s1) % 0xFFFFFFFF
    c1 = 0xFFFFFFFF - (s1 + s2) % 0xFFFFFFFF
    c2 = 0xFFFFFFFF - (s1 + c1) % 0xFFFFFFFF
    return c2 << 32 | c1


class Image:
    def __init__(self, data):
        self.data = bytearray(data)

    def block(self, n):
        return bytearray(self.data[n * BS:(n + 1) * BS])

    def put(self, n, block, oid=None, xid=None):
        block = bytearray(block)
        if oid is not None:
            struct.pack_into('<Q', block, 8, oid)
        if xid is not None:
            struct.pack_into('<Q', block, 16, xid)
        struct.pack_into('<Q', block, 0, checksum(block))
        self.data[n * BS:(n + 1) * BS] = block


class Leaf:
    """A variable-size root leaf of a file-system tree."""

    def __init__(self, block):
        self.b = bytearray(block)

    def _layout(self):
        toc = 56 + struct.unpack_from('<H', self.b, 40)[0]
        keys = toc + struct.unpack_from('<H', self.b, 42)[0]
        return 56, keys, BS - INFO

    def count(self):
        return struct.unpack_from('<I', self.b, 36)[0]

    def entries(self):
        toc, keys, values = self._layout()
        for i in range(self.count()):
            ko, kl, vo, vl = struct.unpack_from('<HHHH', self.b, toc + 8 * i)
            yield i, keys + ko, kl, values - vo, vl

    def find(self, oid, kind):
        for i, k, kl, v, vl in self.entries():
            header = struct.unpack_from('<Q', self.b, k)[0]
            if header & 0x0FFFFFFFFFFFFFFF == oid and header >> 60 == kind:
                return k, v
        raise KeyError((oid, kind))

    def _set_count(self, count):
        struct.pack_into('<I', self.b, 36, count)
        struct.pack_into('<Q', self.b, BS - INFO + 24, count)

    def drop(self, wanted):
        """Keeps the records for which wanted(oid, kind, named) is false."""
        toc, keys, values = self._layout()
        kept = []
        for i, k, kl, v, vl in self.entries():
            header = struct.unpack_from('<Q', self.b, k)[0]
            kind = header >> 60
            named = struct.unpack_from('<Q', self.b, v)[0] if kind == 9 else 0
            if not wanted(header & 0x0FFFFFFFFFFFFFFF, kind, named):
                kept.append(bytes(self.b[toc + 8 * i:toc + 8 * i + 8]))
        self.b[toc:toc + 8 * self.count()] = b''.join(kept) + bytes(8 * (self.count() - len(kept)))
        self._set_count(len(kept))

    def set_extent_block(self, oid, block):
        k, v = self.find(oid, 8)
        struct.pack_into('<Q', self.b, v + 8, block)

    def set_size(self, oid, size):
        """Sets the data stream size in the inode's extended fields."""
        k, v = self.find(oid, 3)
        fields = struct.unpack_from('<H', self.b, v + 92)[0]
        at = v + 96 + 4 * fields
        for i in range(fields):
            kind, flags, length = struct.unpack_from('<BBH', self.b, v + 96 + 4 * i)
            if kind == 8:
                struct.pack_into('<QQ', self.b, at, size, (size + BS - 1) // BS * BS)
                return
            at += (length + 7) // 8 * 8
        raise KeyError(oid)

    def insert_extent(self, oid, logical, length, block):
        """Adds an extent record right after the stream's last one."""
        toc, keys, values = self._layout()
        after = max(i for i, k, kl, v, vl in self.entries()
                    if struct.unpack_from('<Q', self.b, k)[0] == (8 << 60 | oid))
        free_at, free_len = struct.unpack_from('<HH', self.b, 44)
        value_offset = max(vo for i, k, kl, v, vl in self.entries() for vo in [values - v]) + 24
        key_offset = free_at
        struct.pack_into('<QQ', self.b, keys + key_offset, 8 << 60 | oid, logical)
        struct.pack_into('<QQQ', self.b, values - value_offset, length, block, 0)
        count = self.count()
        start = toc + 8 * (after + 1)
        self.b[start + 8:toc + 8 * (count + 1)] = self.b[start:toc + 8 * count]
        struct.pack_into('<HHHH', self.b, start, key_offset, 16, value_offset, 24)
        struct.pack_into('<HH', self.b, 44, free_at + 16, free_len - 40)
        self._set_count(count + 1)


def new_object_map(image, omap_block, omap_leaf_block, mapping, xid):
    """A copy of the volume's object map 102 whose single entry maps oid
    mapping[0] at transaction xid to block mapping[1]."""
    omap = image.block(102)
    struct.pack_into('<Q', omap, 48, omap_leaf_block)
    image.put(omap_block, omap, oid=omap_block, xid=xid)
    leaf = image.block(103)
    keys = 56 + struct.unpack_from('<H', leaf, 42)[0]
    ko, vo = struct.unpack_from('<HH', leaf, 56)
    struct.pack_into('<QQ', leaf, keys + ko, mapping[0], xid)
    struct.pack_into('<Q', leaf, BS - INFO - vo + 8, mapping[1])
    image.put(omap_leaf_block, leaf, oid=omap_leaf_block, xid=xid)


def fill(image, block, text):
    data = (text * (BS // len(text) + 1))[:BS]
    image.data[block * BS:(block + 1) * BS] = data


def deleted(image):
    leaf = Leaf(image.block(101))
    gone = {16, 17, 19, 23}
    leaf.drop(lambda oid, kind, named: oid in gone or named in gone)
    leaf.set_extent_block(18, 211)
    fill(image, 211, b'the newest copy of passwords.txt\n')
    image.put(200, leaf.b, xid=4)
    new_object_map(image, 201, 202, (1028, 200), 4)
    volume = image.block(107)
    struct.pack_into('<Q', volume, 128, 201)
    image.put(107, volume)


def torn(image):
    deleted(image)
    struct.pack_into('<Q', image.data, 8 * BS + 160, 91)


def zeroed(image):
    deleted(image)
    image.data[1 * BS:7 * BS] = bytes(6 * BS)


def two_extents(image):
    leaf = Leaf(image.block(101))
    leaf.insert_extent(18, BS, BS, 210)
    leaf.set_size(18, BS + 100)
    fill(image, 210, b'the second extent of passwords.txt\n')
    image.put(101, leaf.b)


def hole(image):
    leaf = Leaf(image.block(101))
    leaf.set_extent_block(19, 0)
    image.put(101, leaf.b)


def no_extent(image):
    leaf = Leaf(image.block(101))
    leaf.drop(lambda oid, kind, named: oid == 17 and kind == 8)
    image.put(101, leaf.b)


def no_count(image):
    volume = image.block(107)
    struct.pack_into('<Q', volume, 184, 0)
    image.put(107, volume)


def huge(image):
    leaf = Leaf(image.block(101))
    leaf.set_size(25, 10 * 1024 ** 3 + 1)
    image.put(101, leaf.b)


def two_volumes(image):
    leaf = Leaf(image.block(101))
    leaf.set_extent_block(18, 212)
    fill(image, 212, b'passwords.txt of the second volume\n')
    image.put(206, leaf.b, xid=4)
    new_object_map(image, 204, 205, (1028, 206), 4)
    volume = image.block(107)
    struct.pack_into('<Q', volume, 128, 204)
    image.put(203, volume, oid=1030)
    # The container's object map at transaction 4 gains the second volume.
    omap_leaf = image.block(109)
    keys = 56 + struct.unpack_from('<H', omap_leaf, 42)[0]
    struct.pack_into('<HH', omap_leaf, 56 + 4, 16, 32)
    struct.pack_into('<QQ', omap_leaf, keys + 16, 1030, 4)
    struct.pack_into('<IIQ', omap_leaf, BS - INFO - 32, 0, BS, 203)
    struct.pack_into('<I', omap_leaf, 36, 2)
    struct.pack_into('<Q', omap_leaf, BS - INFO + 24, 2)
    image.put(109, omap_leaf)
    for block in (0, 8):
        container = image.block(block)
        struct.pack_into('<I', container, 180, 2)
        struct.pack_into('<Q', container, 192, 1030)
        image.put(block, container)


CASES = {'deleted': deleted, 'torn': torn, 'zeroed': zeroed, 'two-extents': two_extents,
         'hole': hole, 'no-extent': no_extent, 'no-count': no_count, 'huge': huge,
         'two-volumes': two_volumes}


def main():
    if len(sys.argv) != 4 or sys.argv[3] not in CASES:
        sys.exit(__doc__)
    with open(sys.argv[1], 'rb') as source:
        image = Image(source.read())
    CASES[sys.argv[3]](image)
    with open(sys.argv[2], 'wb') as target:
        target.write(image.data)


if __name__ == '__main__':
    main()
