"""A pass-through file system that answers every call 1 ms late, as a network share does.

    slowfs.py SOURCE MOUNTPOINT [DELAY_MS] [LOG]

Directory listings carry names only (no types), as many shares give them; the kernel keeps
what it learnt for its usual second, so each entry looked up costs one late answer. LOG, when
given, gets a line for each call answered: the monotonic clock's seconds as it came in, the
call, the path."""

import errno
import os
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class Slow(Operations):
    def __init__(self, root, delay, log=None):
        self.root = root
        self.delay = delay
        self.log = open(log, "a", buffering=1) if log else None

    def __call__(self, op, *args):
        if self.log:
            self.log.write(f"{time.monotonic():.6f} {op} {args[0] if args else ''}\n")
        time.sleep(self.delay)
        return super().__call__(op, *args)

    def _full(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def getattr(self, path, fh=None):
        try:
            st = os.lstat(self._full(path))
        except OSError as e:
            raise FuseOSError(e.errno)
        return {k: getattr(st, k) for k in ("st_mode", "st_nlink", "st_size", "st_uid", "st_gid",
                                           "st_atime", "st_mtime", "st_ctime")}

    def access(self, path, mode):
        if not os.access(self._full(path), mode):
            raise FuseOSError(errno.EACCES)

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._full(path))

    def open(self, path, flags):
        try:
            return os.open(self._full(path), flags)
        except OSError as e:
            raise FuseOSError(e.errno)

    def read(self, path, size, offset, fh):
        os.lseek(fh, offset, os.SEEK_SET)
        return os.read(fh, size)

    def release(self, path, fh):
        os.close(fh)

    def statfs(self, path):
        st = os.statvfs(self._full(path))
        return {k: getattr(st, k) for k in ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail",
                                           "f_ffree", "f_files", "f_flag", "f_frsize", "f_namemax")}


if __name__ == "__main__":
    delay = float(sys.argv[3]) / 1000 if len(sys.argv) > 3 else 0.001
    FUSE(Slow(sys.argv[1], delay, sys.argv[4] if len(sys.argv) > 4 else None), sys.argv[2], foreground=True, ro=True)
