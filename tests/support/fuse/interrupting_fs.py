#!/usr/bin/python3
"""A writable passthrough of a folder that answers the first open, create, mkdir, opendir, rename and
unlink of every path with EINTR, as FUSE filesystems do when a signal interrupts a request.

usage: interrupting_fs.py BACKING MOUNTPOINT

Each interruption is counted in BACKING/../interruptions.log (one line per interrupted call). Runs in
the foreground until unmounted.
"""

import errno
import os
import sys
import threading

try:
    from fusepy import FUSE, FuseOSError, Operations
except ImportError:
    from fuse import FUSE, FuseOSError, Operations


class Interrupting(Operations):
    def __init__(self, backing):
        self.backing = os.path.realpath(backing)
        self.log = os.path.join(os.path.dirname(self.backing), "interruptions.log")
        self.seen = set()
        self.guard = threading.Lock()

    def _full(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def _interrupt_once(self, operation, path):
        with self.guard:
            if (operation, path) in self.seen:
                return
            self.seen.add((operation, path))
            with open(self.log, "a") as log:
                log.write(operation + " " + path + "\n")
        raise FuseOSError(errno.EINTR)

    def getattr(self, path, fh=None):
        st = os.lstat(self._full(path))
        keys = ("st_mode", "st_size", "st_uid", "st_gid", "st_nlink", "st_atime", "st_mtime",
                "st_ctime")
        return {key: getattr(st, key) for key in keys}

    def opendir(self, path):
        self._interrupt_once("opendir", path)
        return 0

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._full(path))

    def readlink(self, path):
        return os.readlink(self._full(path))

    def mkdir(self, path, mode):
        self._interrupt_once("mkdir", path)
        os.mkdir(self._full(path), mode)

    def rmdir(self, path):
        os.rmdir(self._full(path))

    def unlink(self, path):
        self._interrupt_once("unlink", path)
        os.unlink(self._full(path))

    def symlink(self, target, source):
        os.symlink(source, self._full(target))

    def rename(self, old, new):
        self._interrupt_once("rename", old)
        os.rename(self._full(old), self._full(new))

    def chmod(self, path, mode):
        os.chmod(self._full(path), mode)

    def chown(self, path, uid, gid):
        os.lchown(self._full(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self._full(path), times, follow_symlinks=False)

    def truncate(self, path, length, fh=None):
        os.truncate(self._full(path), length)

    def statfs(self, path):
        st = os.statvfs(self._full(path))
        keys = ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files",
                "f_flag", "f_frsize", "f_namemax")
        return {key: getattr(st, key) for key in keys}

    def open(self, path, flags):
        self._interrupt_once("open", path)
        return os.open(self._full(path), flags)

    def create(self, path, mode, fi=None):
        self._interrupt_once("create", path)
        return os.open(self._full(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def flush(self, path, fh):
        return 0

    def fsync(self, path, datasync, fh):
        os.fsync(fh)
        return 0

    def release(self, path, fh):
        os.close(fh)
        return 0


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    FUSE(Interrupting(sys.argv[1]), sys.argv[2], foreground=True, nothreads=False, attr_timeout=0,
         entry_timeout=0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
