"""A read-only FUSE file system whose files report sizes that need not be what they hold.

    python3 lying_size_fs.py [--unseekable] [--shrink-at-end BYTES] MOUNTPOINT
                             NAME SOURCE SIZE [NAME SOURCE SIZE ...]

serves each NAME at the top of MOUNTPOINT with the bytes of the file SOURCE, read before the
mount, and reports SIZE as its size. The files are opened with direct_io, so that the kernel
neither stops a read at the reported size nor pads one to it: a reader gets exactly what the
file holds. With --unseekable they are opened non-seekable, as a stream is, though each is still
a regular file of its size. With --shrink-at-end, a file reports BYTES less once a read has
reached its end, as a file cut by another process does. It returns once the file system is
mounted and serves it in the background until it is unmounted (fusermount3 -u MOUNTPOINT).
"""

import argparse
import errno
import stat

# Debian's python3-fusepy names the module so (it is fuse where pip installs it).
import fusepy as fuse


class LyingSizes(fuse.Operations):
    def __init__(self, files, unseekable, shrink_at_end):
        self.files = files  # name -> (contents, reported size)
        self.unseekable = unseekable
        self.shrink_at_end = shrink_at_end
        self.read_to_end = set()  # names of the files whose end a read has reached

    def _file(self, path):
        name = path.lstrip("/")
        entry = self.files.get(name)
        if entry is None:
            raise fuse.FuseOSError(errno.ENOENT)
        return name, entry

    def getattr(self, path, fh=None):
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o555, "st_nlink": 2}
        name, (_, size) = self._file(path)
        if name in self.read_to_end:
            size -= self.shrink_at_end
        return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": size}

    def readdir(self, path, fh):
        return [".", ".."] + list(self.files)

    # With raw_fi, `info` is the kernel's fuse_file_info, whose flags this open sets.
    def open(self, path, info):
        self._file(path)
        if info.flags & (0o3 | 0o1000):  # O_ACCMODE and O_TRUNC: the files are read-only
            raise fuse.FuseOSError(errno.EROFS)
        info.direct_io = 1
        info.nonseekable = 1 if self.unseekable else 0
        return 0

    def read(self, path, size, offset, info):
        name, (contents, _) = self._file(path)
        if offset + size >= len(contents):
            self.read_to_end.add(name)
        return contents[offset : offset + size]


def main():
    parser = argparse.ArgumentParser(description="A FUSE file system whose sizes lie.")
    parser.add_argument("--unseekable", action="store_true")
    parser.add_argument("--shrink-at-end", type=int, default=0, metavar="BYTES")
    parser.add_argument("mountpoint")
    parser.add_argument("files", nargs="+", metavar="NAME SOURCE SIZE")
    arguments = parser.parse_args()
    if len(arguments.files) % 3 != 0:
        parser.error("each file takes a NAME, a SOURCE and a SIZE")
    files = {}
    for at in range(0, len(arguments.files), 3):
        name, source, size = arguments.files[at : at + 3]
        with open(source, "rb") as contents:
            files[name] = (contents.read(), int(size))
    # Its own options: a single thread, since the tests read one file at a time; no caching of
    # what was read, nor of sizes, so that every read and every size asked reaches the file
    # system.
    fuse.FUSE(LyingSizes(files, arguments.unseekable, arguments.shrink_at_end),
              arguments.mountpoint, raw_fi=True, foreground=False, nothreads=True, ro=True,
              direct_io=True, attr_timeout=0, fsname="lying_size_fs")


if __name__ == "__main__":
    main()
