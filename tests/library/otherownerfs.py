"""A pass-through file system that says every entry belongs to another user, as shares do that
report the server's owner (sshfs by default, NFS with squashed ids, CIFS mounted without uid=),
and, given LINKS, that each has at least that many names, as some report a link count of their own.

    otherownerfs.py SOURCE MOUNTPOINT UID [LINKS]

Everything else is passed through to SOURCE as it is: a link stays a link, a FIFO a FIFO, and
each entry keeps its inode number."""

import errno
import os
import sys

from fusepy import FUSE, FuseOSError, Operations


class OtherOwner(Operations):
    def __init__(self, root, uid, links):
        self.root = root
        self.uid = uid
        self.links = links

    def __call__(self, op, *args):
        try:
            return super().__call__(op, *args)
        except OSError as e:
            raise FuseOSError(e.errno or errno.EIO)

    def _full(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def getattr(self, path, fh=None):
        st = os.lstat(self._full(path))
        out = {k: getattr(st, k) for k in ("st_mode", "st_ino", "st_size", "st_atime", "st_mtime", "st_ctime")}
        out.update(st_uid=self.uid, st_gid=self.uid, st_nlink=max(st.st_nlink, self.links))
        return out

    def access(self, path, mode):
        if not os.access(self._full(path), mode, follow_symlinks=False):
            raise FuseOSError(errno.EACCES)

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._full(path))

    def readlink(self, path):
        return os.readlink(self._full(path))

    def mknod(self, path, mode, dev):
        os.mknod(self._full(path), mode, dev)

    def mkdir(self, path, mode):
        os.mkdir(self._full(path), mode)

    def rmdir(self, path):
        os.rmdir(self._full(path))

    def unlink(self, path):
        os.unlink(self._full(path))

    def symlink(self, target, source):
        os.symlink(source, self._full(target))

    def link(self, target, source):
        os.link(self._full(source), self._full(target))

    def rename(self, old, new):
        os.rename(self._full(old), self._full(new))

    def chmod(self, path, mode):
        os.chmod(self._full(path), mode)

    def chown(self, path, uid, gid):
        pass  # owners are the server's: asked, not changed

    def truncate(self, path, length, fh=None):
        if fh is not None:
            os.ftruncate(fh, length)
        else:
            os.truncate(self._full(path), length)

    def utimens(self, path, times=None):
        os.utime(self._full(path), times, follow_symlinks=False)

    def open(self, path, flags):
        return os.open(self._full(path), flags | os.O_NOFOLLOW)

    def create(self, path, mode, fi=None):
        return os.open(self._full(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, mode)

    def read(self, path, size, offset, fh):
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        return os.pwrite(fh, data, offset)

    def flush(self, path, fh):
        pass

    def fsync(self, path, datasync, fh):
        os.fsync(fh)

    def release(self, path, fh):
        os.close(fh)

    def statfs(self, path):
        st = os.statvfs(self._full(path))
        return {k: getattr(st, k) for k in ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail",
                                           "f_ffree", "f_files", "f_flag", "f_frsize", "f_namemax")}


if __name__ == "__main__":
    links = int(sys.argv[4]) if len(sys.argv) > 4 else 1
    FUSE(OtherOwner(sys.argv[1], int(sys.argv[3]), links), sys.argv[2], foreground=True, nothreads=True,
         use_ino=True)
