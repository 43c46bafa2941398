#!/usr/bin/python3
"""A read-only passthrough of a folder whose chosen files end their reads early.

usage: short_read_fs.py BACKING MOUNTPOINT [RELATIVE_PATH ...]

Every listed file reports its full size but reads end at half of it, as a failing card reader or
network source does. Runs in the foreground until unmounted.
"""

import os
import sys

from readonly_passthrough import ReadOnlyPassthrough, mount


class ShortReads(ReadOnlyPassthrough):
    def __init__(self, backing, short_paths):
        super().__init__(backing)
        self.short = {"/" + p.strip("/") for p in short_paths}

    def read(self, path, size, offset, fh):
        if path in self.short:
            end = os.fstat(fh).st_size // 2
            size = max(0, min(size, end - offset))
        return super().read(path, size, offset, fh)


def main():
    if len(sys.argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    # direct_io: every read reaches this process, so the page cache cannot hide an early end.
    mount(ShortReads(sys.argv[1], sys.argv[3:]), sys.argv[2], direct_io=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
