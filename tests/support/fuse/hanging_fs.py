#!/usr/bin/python3
"""A writable passthrough of a folder whose chosen calls hang, as every call reaching a dying drive does.

usage: hanging_fs.py BACKING MOUNTPOINT LOG RELEASE [CALL:NAME[@OFFSET][!ERROR] ...] [armed:ARMED]

CALL is one of open (also a create), read, write, fsync (also of a folder), flush (each close of a
file), readdir, getattr (each stat) and statfs; such a call on a path whose last component contains
NAME (the root's is "/"; for read, at or beyond OFFSET) waits until the file
RELEASE exists, or until 60 seconds (HANGING_FS_LIMIT seconds when set) after the first such wait
began, then goes on. LOG receives "stalled CALL PATH" when such a call begins to wait and "returned
CALL PATH" when it goes on. With !ERROR (an errno name such as ENOSPC) the call fails at once with
that error instead, and LOG receives "failed CALL PATH". With armed:ARMED, calls hang or fail only once
the file ARMED exists, but for those given as now:CALL:NAME..., which do so from the start. Runs in the
foreground until unmounted.

With HANGING_FS_THREADS naming a file, that file receives "CALL PATH TID" as each call comes, whether it
hangs or not: TID is the thread of the process that made the call (the request's, as FUSE gives it).
"""

import errno
import os
import sys
import threading
import time

from readonly_passthrough import WritablePassthrough

try:
    from fusepy import FUSE, FuseOSError, fuse_get_context
except ImportError:
    from fuse import FUSE, FuseOSError, fuse_get_context


class Hanging(WritablePassthrough):
    def __init__(self, backing, log, release, stalls):
        super().__init__(backing)
        self.log_path = log
        self.release_path = release
        self.stalls = []
        self.armed = None
        for item in stalls:
            if item.startswith("armed:"):
                self.armed = item[len("armed:"):]
                continue
            now = item.startswith("now:")
            item, bang, failure = item[len("now:") if now else 0:].partition("!")
            call, _, rest = item.partition(":")
            name, at, offset = rest.partition("@")
            self.stalls.append((call, name, int(offset) if at else 0, getattr(errno, failure) if bang else 0,
                                now))
        self.guard = threading.Lock()
        self.deadline = None
        self.threads_path = os.environ.get("HANGING_FS_THREADS")

    def __call__(self, op, *args):
        if self.threads_path:
            path = args[0] if args and isinstance(args[0], str) else "-"
            thread = fuse_get_context()[2]
            with self.guard, open(self.threads_path, "a") as record:
                record.write("%s %s %d\n" % (op, path, thread))
        return super().__call__(op, *args)

    def _stall(self, call, path, offset=0, size=1):
        armed = self.armed is None or os.path.exists(self.armed)
        leaf = os.path.basename(path) or "/"
        matching = [failure for c, name, start, failure, now in self.stalls
                    if c == call and name in leaf and offset + size > start and (armed or now)]
        if not matching:
            return
        if matching[0]:
            with self.guard, open(self.log_path, "a") as log:
                log.write("failed " + call + " " + path + "\n")
            raise FuseOSError(matching[0])
        with self.guard:
            if self.deadline is None:
                self.deadline = time.monotonic() + float(os.environ.get("HANGING_FS_LIMIT", "60"))
            with open(self.log_path, "a") as log:
                log.write("stalled " + call + " " + path + "\n")
        while not os.path.exists(self.release_path) and time.monotonic() < self.deadline:
            time.sleep(0.02)
        with self.guard, open(self.log_path, "a") as log:
            log.write("returned " + call + " " + path + "\n")

    def readdir(self, path, fh):
        self._stall("readdir", path)
        return super().readdir(path, fh)

    def open(self, path, flags):
        self._stall("open", path)
        return super().open(path, flags)

    def create(self, path, mode, fi=None):
        self._stall("open", path)
        return super().create(path, mode, fi)

    def read(self, path, size, offset, fh):
        self._stall("read", path, offset, size)
        return super().read(path, size, offset, fh)

    def write(self, path, data, offset, fh):
        self._stall("write", path)
        return super().write(path, data, offset, fh)

    def fsync(self, path, datasync, fh):
        self._stall("fsync", path)
        return super().fsync(path, datasync, fh)

    def fsyncdir(self, path, datasync, fh):
        self._stall("fsync", path)
        return super().fsyncdir(path, datasync, fh)

    def flush(self, path, fh):
        self._stall("flush", path)
        return super().flush(path, fh)

    def getattr(self, path, fh=None):
        self._stall("getattr", path)
        return super().getattr(path, fh)

    def statfs(self, path):
        self._stall("statfs", path)
        return super().statfs(path)


def main():
    if len(sys.argv) < 5:
        sys.stderr.write(__doc__)
        return 2
    FUSE(Hanging(sys.argv[1], sys.argv[3], sys.argv[4], sys.argv[5:]), sys.argv[2], foreground=True,
         nothreads=False, attr_timeout=0, entry_timeout=0)
    return 0


if __name__ == "__main__":
    sys.exit(main())
