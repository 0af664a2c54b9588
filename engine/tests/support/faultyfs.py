#!/usr/bin/python3
"""Serves an image file read-only through FUSE as MOUNTPOINT/image.bin and
answers every read that touches [BAD_START, BAD_END) with an error: EIO, a
device with unreadable sectors, or with ERROR=ENODEV a device unplugged there.

usage: faultyfs.py BACKING MOUNTPOINT BAD_START BAD_END [ERROR]
"""
import errno
import os
import stat
import sys

from fusepy import FUSE, FuseOSError, Operations


class FaultyImage(Operations):
    def __init__(self, backing, bad_start, bad_end, error):
        self.fd = os.open(backing, os.O_RDONLY)
        self.size = os.fstat(self.fd).st_size
        self.bad_start = bad_start
        self.bad_end = bad_end
        self.error = error

    def getattr(self, path, fh=None):
        if path == "/":
            return dict(st_mode=stat.S_IFDIR | 0o755, st_nlink=2)
        if path == "/image.bin":
            return dict(st_mode=stat.S_IFREG | 0o444, st_nlink=1, st_size=self.size)
        raise FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", "image.bin"]

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        return 0

    def read(self, path, size, offset, fh):
        if offset < self.bad_end and offset + size > self.bad_start:
            raise FuseOSError(self.error)
        return os.pread(self.fd, size, offset)


if __name__ == "__main__":
    backing, mountpoint, start, end = sys.argv[1:5]
    error = getattr(errno, sys.argv[5]) if len(sys.argv) > 5 else errno.EIO
    # direct_io: every read reaches us, so no read-ahead hides or spreads the fault.
    FUSE(FaultyImage(backing, int(start), int(end), error), mountpoint, foreground=True, ro=True,
         nothreads=True, direct_io=True)
