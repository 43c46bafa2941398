"""The read-only passthrough of a folder that the misbehaving test filesystems here build on."""

import errno
import os

try:
    from fusepy import FUSE, FuseOSError, Operations
except ImportError:
    from fuse import FUSE, FuseOSError, Operations


class ReadOnlyPassthrough(Operations):
    def __init__(self, backing):
        self.backing = os.path.realpath(backing)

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
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)
        return 0


def mount(operations, mount_point, **options):
    """Runs in the foreground until unmounted."""
    FUSE(operations, mount_point, foreground=True, ro=True, attr_timeout=0, entry_timeout=0, **options)
