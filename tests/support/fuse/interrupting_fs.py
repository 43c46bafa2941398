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

from readonly_passthrough import WritablePassthrough

try:
    from fusepy import FUSE, FuseOSError
except ImportError:
    from fuse import FUSE, FuseOSError


class Interrupting(WritablePassthrough):
    def __init__(self, backing):
        super().__init__(backing)
        self.log = os.path.join(os.path.dirname(self.backing), "interruptions.log")
        self.seen = set()
        self.guard = threading.Lock()

    def _interrupt_once(self, operation, path):
        with self.guard:
            if (operation, path) in self.seen:
                return
            self.seen.add((operation, path))
            with open(self.log, "a") as log:
                log.write(operation + " " + path + "\n")
        raise FuseOSError(errno.EINTR)

    def opendir(self, path):
        self._interrupt_once("opendir", path)
        return 0

    def mkdir(self, path, mode):
        self._interrupt_once("mkdir", path)
        return super().mkdir(path, mode)

    def unlink(self, path):
        self._interrupt_once("unlink", path)
        return super().unlink(path)

    def rename(self, old, new):
        self._interrupt_once("rename", old)
        return super().rename(old, new)

    def open(self, path, flags):
        self._interrupt_once("open", path)
        return super().open(path, flags)

    def create(self, path, mode, fi=None):
        self._interrupt_once("create", path)
        return super().create(path, mode, fi)


def main():
    if len(sys.argv) != 3:
        sys.stderr.write(__doc__)
        return 2
    FUSE(Interrupting(sys.argv[1]), sys.argv[2], foreground=True, nothreads=False, attr_timeout=0,
         entry_timeout=0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
