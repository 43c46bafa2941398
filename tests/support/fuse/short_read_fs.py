#!/usr/bin/python3
"""A read-only passthrough of a folder whose chosen files end their reads early.

usage: short_read_fs.py BACKING MOUNTPOINT [RELATIVE_PATH ...]

Every listed file reports its full size but reads end at half of it, as a failing card reader or
network source does. Runs in the foreground until unmounted.
"""

import errno
import os
import sys

try:
    from fusepy import FUSE, FuseOSError, Operations
except ImportError:
    from fuse import FUSE, FuseOSError, Operations


class ShortReads(Operations):
    def __init__(self, backing, short_paths):
        self.backing = os.path.realpath(backing)
        self.short = {"/" + p.strip("/") for p in short_paths}

    def _full(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def getattr(self, path, fh=None):
        st = os.lstat(self._full(path))
        keys = ("st_mode", "st_size", "st_uid", "st_gid", "st_nlink", "st_atime", "st_mtime",
                "st_ctime", "st_atime_ns", "st_mtime_ns", "st_ctime_ns")
        return {key: getattr(st, key) for key in keys if hasattr(st, key)}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._full(path))

    def readlink(self, path):
        return os.readlink(self._full(path))

    def open(self, path, flags):
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise FuseOSError(errno.EROFS)
        return os.open(self._full(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        if path in self.short:
            end = os.fstat(fh).st_size // 2
            size = max(0, min(size, end - offset))
        os.lseek(fh, offset, os.SEEK_SET)
        return os.read(fh, size)

    def release(self, path, fh):
        os.close(fh)
        return 0


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    # direct_io: every read reaches this process, so the page cache cannot hide an early end.
    FUSE(ShortReads(sys.argv[1], sys.argv[3:]), sys.argv[2], foreground=True, ro=True, direct_io=True,
         attr_timeout=0, entry_timeout=0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
