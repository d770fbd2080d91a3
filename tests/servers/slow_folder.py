"""A FUSE view of a folder whose reads are now and then slow.

Usage: slow_folder.py SOURCE MOUNTPOINT. Every few reads sleeps 50 ms, so a
reader that moves slow reads to other threads sees them finish out of order.
Runs in the foreground until unmounted.
"""

import os
import sys
import threading
import time

from fusepy import FUSE, Operations

SLOW_EVERY = 5
SLOW_SECONDS = 0.05


class SlowReads(Operations):
    def __init__(self, root):
        self._root = root
        self._reads = 0
        self._lock = threading.Lock()

    def _path(self, path):
        return os.path.join(self._root, path.lstrip('/'))

    def getattr(self, path, fh=None):
        st = os.lstat(self._path(path))
        return {key: getattr(st, key) for key in
                ('st_mode', 'st_size', 'st_mtime', 'st_atime', 'st_ctime', 'st_nlink', 'st_uid', 'st_gid')}

    def readdir(self, path, fh):
        return ['.', '..'] + os.listdir(self._path(path))

    def open(self, path, flags):
        return os.open(self._path(path), flags)

    def read(self, path, size, offset, fh):
        with self._lock:
            self._reads += 1
            slow = self._reads % SLOW_EVERY == 2
        if slow:
            time.sleep(SLOW_SECONDS)
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)


if __name__ == '__main__':
    print('ready', flush=True)
    FUSE(SlowReads(sys.argv[1]), sys.argv[2], foreground=True, nothreads=False, direct_io=True)
