#!/usr/bin/python3
"""A read-only passthrough of a folder whose chosen files hang in open() or in read(), as on a dead drive.

usage: stalling_fs.py BACKING MOUNTPOINT LOG RELEASE [RELATIVE_PATH | RELATIVE_PATH@OFFSET ...]

An open() of a listed file, or for PATH@OFFSET a read() of that file reaching OFFSET or beyond, waits
until the file RELEASE exists, or until 60 seconds (HANGING_FS_LIMIT seconds when set) after the first
such wait began, then goes on. LOG receives one line per event:
"stalled <path>" when such an open begins to wait and "opened <path>" when it returns, "read-stalled
<path>" when such a read begins to wait and "read <path>" when it returns, and "released <path>" when a
handle of a listed file is closed. Runs in the foreground until unmounted.
"""

import os
import sys
import threading
import time

from readonly_passthrough import ReadOnlyPassthrough, mount


class Stalling(ReadOnlyPassthrough):
    def __init__(self, backing, log, release, listed):
        super().__init__(backing)
        self.log_path = log
        self.release_path = release
        self.stalled_opens = set()
        self.stalled_reads = {}
        for item in listed:
            path, at, offset = item.rpartition("@") if "@" in item else (item, "", "")
            path = "/" + path.strip("/")
            if at:
                self.stalled_reads[path] = int(offset)
            else:
                self.stalled_opens.add(path)
        self.log_lock = threading.Lock()
        self.deadline = None

    def _log(self, event, path):
        with self.log_lock, open(self.log_path, "a") as log:
            log.write(event + " " + path + "\n")

    def _wait_for_release(self):
        with self.log_lock:
            if self.deadline is None:
                self.deadline = time.monotonic() + float(os.environ.get("HANGING_FS_LIMIT", "60"))
        while not os.path.exists(self.release_path) and time.monotonic() < self.deadline:
            time.sleep(0.02)

    def open(self, path, flags):
        if path not in self.stalled_opens:
            return super().open(path, flags)
        self._log("stalled", path)
        self._wait_for_release()
        fh = super().open(path, flags)
        self._log("opened", path)
        return fh

    def read(self, path, size, offset, fh):
        stall_from = self.stalled_reads.get(path)
        if stall_from is None or offset + size <= stall_from:
            return super().read(path, size, offset, fh)
        self._log("read-stalled", path)
        self._wait_for_release()
        data = super().read(path, size, offset, fh)
        self._log("read", path)
        return data

    def release(self, path, fh):
        super().release(path, fh)
        if path in self.stalled_opens or path in self.stalled_reads:
            self._log("released", path)
        return 0


def main():
    if len(sys.argv) < 5:
        sys.stderr.write(__doc__)
        return 2
    mount(Stalling(sys.argv[1], sys.argv[3], sys.argv[4], sys.argv[5:]), sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
