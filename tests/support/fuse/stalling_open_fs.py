#!/usr/bin/python3
"""A read-only passthrough of a folder whose chosen files hang in open(), as on a dead drive.

usage: stalling_open_fs.py BACKING MOUNTPOINT LOG RELEASE [RELATIVE_PATH ...]

An open() of a listed file waits until the file RELEASE exists, or 60 seconds at most, then opens it.
LOG receives one line per event: "stalled <path>" when such an open begins to wait, "opened <path>"
when it returns, and "released <path>" when the handle of a listed file is closed. Runs in the
foreground until unmounted.
"""

import os
import sys
import threading
import time

from readonly_passthrough import ReadOnlyPassthrough, mount


class StallingOpens(ReadOnlyPassthrough):
    def __init__(self, backing, log, release, stalled_paths):
        super().__init__(backing)
        self.log_path = log
        self.release_path = release
        self.stalled = {"/" + p.strip("/") for p in stalled_paths}
        self.log_lock = threading.Lock()

    def _log(self, event, path):
        with self.log_lock, open(self.log_path, "a") as log:
            log.write(event + " " + path + "\n")

    def open(self, path, flags):
        if path not in self.stalled:
            return super().open(path, flags)
        self._log("stalled", path)
        deadline = time.monotonic() + 60
        while not os.path.exists(self.release_path) and time.monotonic() < deadline:
            time.sleep(0.02)
        fh = super().open(path, flags)
        self._log("opened", path)
        return fh

    def release(self, path, fh):
        super().release(path, fh)
        if path in self.stalled:
            self._log("released", path)
        return 0


def main():
    if len(sys.argv) < 5:
        sys.stderr.write(__doc__)
        return 2
    mount(StallingOpens(sys.argv[1], sys.argv[3], sys.argv[4], sys.argv[5:]), sys.argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main())
