"""A FUSE file system that holds one empty folder, for a test to kill: once this process is
gone without an unmount, every name below the mount point answers "transport endpoint is not
connected", as a network share whose server went away does.

    deadsharefs.py MOUNTPOINT
"""

import errno
import stat
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class OneFolder(Operations):
    def getattr(self, path, fh=None):
        if path != "/":
            raise FuseOSError(errno.ENOENT)
        now = time.time()
        return {"st_mode": stat.S_IFDIR | 0o755, "st_nlink": 2, "st_atime": now, "st_mtime": now, "st_ctime": now}

    def readdir(self, path, fh):
        return [".", ".."]


if __name__ == "__main__":
    FUSE(OneFolder(), sys.argv[1], foreground=True, nothreads=True)
