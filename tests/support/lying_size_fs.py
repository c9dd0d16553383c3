"""A read-only FUSE file system whose files report sizes that need not be what they hold.

    python3 lying_size_fs.py MOUNTPOINT NAME SOURCE SIZE [NAME SOURCE SIZE ...]

serves each NAME at the top of MOUNTPOINT with the bytes of the file SOURCE, read before the
mount, and reports SIZE as its size. The files are opened with direct_io, so that the kernel
neither stops a read at the reported size nor pads one to it: a reader gets exactly what the
file holds. It returns once the file system is mounted and serves it in the background until
it is unmounted (fusermount3 -u MOUNTPOINT).
"""

import errno
import stat
import sys

# Debian's python3-fusepy names the module so (it is fuse where pip installs it).
import fusepy as fuse


class LyingSizes(fuse.Operations):
    def __init__(self, files):
        self.files = files  # name -> (contents, reported size)

    def _file(self, path):
        entry = self.files.get(path.lstrip("/"))
        if entry is None:
            raise fuse.FuseOSError(errno.ENOENT)
        return entry

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o555, "st_nlink": 2}
        _, size = self._file(path)
        return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": size}

    def readdir(self, path, fh):
        return [".", ".."] + list(self.files)

    def open(self, path, flags):
        self._file(path)
        if flags & (0o3 | 0o1000):  # O_ACCMODE and O_TRUNC: the files are read-only
            raise fuse.FuseOSError(errno.EROFS)
        return 0

    def read(self, path, size, offset, fh):
        contents, _ = self._file(path)
        return contents[offset : offset + size]


def main(arguments):
    if len(arguments) < 4 or (len(arguments) - 1) % 3 != 0:
        sys.exit("usage: lying_size_fs.py MOUNTPOINT NAME SOURCE SIZE [NAME SOURCE SIZE ...]")
    mountpoint = arguments[0]
    files = {}
    for at in range(1, len(arguments), 3):
        name, source, size = arguments[at : at + 3]
        with open(source, "rb") as contents:
            files[name] = (contents.read(), int(size))
    # Its own options: a single thread, since the tests read one file at a time; no caching of
    # what was read, so that every read reaches the file system.
    fuse.FUSE(LyingSizes(files), mountpoint, foreground=False, nothreads=True, ro=True,
              direct_io=True, fsname="lying_size_fs")


if __name__ == "__main__":
    main(sys.argv[1:])
