"""A small SFTP version 3 server of its own over a local folder, for what
AsyncSSH's server cannot be made to do: replies out of order, short reads
with a limits@openssh.com extension, a low handle limit whose high-water
mark is reported, and malformed replies.
"""

import os
import posixpath
import random
import stat
import struct
import time

from common import PasswordServer, parse_args, serve  # first: it silences warnings

import asyncssh  # noqa: E402

INIT, VERSION, OPEN, CLOSE, READ, WRITE, LSTAT, FSTAT = 1, 2, 3, 4, 5, 6, 7, 8
OPENDIR, READDIR, REMOVE, MKDIR, RMDIR, REALPATH, STAT, RENAME = 11, 12, 13, 14, 15, 16, 17, 18
STATUS, HANDLE, DATA, NAME, ATTRS, EXTENDED, EXTENDED_REPLY = 101, 102, 103, 104, 105, 200, 201
OK, EOF, NO_SUCH_FILE, PERMISSION_DENIED, FAILURE, OP_UNSUPPORTED = 0, 1, 2, 3, 4, 8

HOSTILE_NAMES = (b'../evil', b'a/b', b'', b'.', b'..', b'nul\x00byte', b'x' * 10240,
                 b'bad-\xff\xfe-utf8', b'/etc/evil')

ENDLESS_ATTRS = struct.pack('>IQI', 0x1 | 0x4, 0, stat.S_IFREG | 0o644)  # size, permissions

MALFORMED = ('truncated', 'oversized', 'too-short', 'unknown-type', 'unknown-id',
             'bad-attrs', 'wrong-type')


def add_options(parser):
    parser.add_argument('--reorder', action='store_true',
                        help='answer each batch of requests in reverse order')
    parser.add_argument('--short-reads', action='store_true')
    parser.add_argument('--max-handles', type=int,
                        help='advertise limits@openssh.com with this handle limit')
    parser.add_argument('--max-request', type=int, default=65536,
                        help='read and write limit advertised with --max-handles')
    parser.add_argument('--stats', help='file that receives "max-open-handles N"')
    parser.add_argument('--hostile-names', action='store_true',
                        help='every listing also names files no local folder can hold')
    parser.add_argument('--malformed', choices=MALFORMED,
                        help='answer the first READDIR with this kind of broken packet')
    parser.add_argument('--silent-after', type=int,
                        help='answer the version and this many requests, then nothing more')
    parser.add_argument('--endless-listing', action='store_true',
                        help='every folder listing streams names without end')
    parser.add_argument('--name-length', type=int, default=10,
                        help='bytes in each name of an endless listing')
    parser.add_argument('--posix-rename', action='store_true',
                        help='offer posix-rename@openssh.com, so that uploads replace files by renaming')
    parser.add_argument('--fail-close', action='store_true',
                        help='closing a file that was written to fails, as a delayed write error does')
    parser.add_argument('--max-channels', type=int,
                        help='refuse every session channel of a connection after this many')
    parser.add_argument('--channel-stats',
                        help='file that receives "channels N refused M copying K" (summed over connections;'
                             ' K channels were sent READs or WRITEs)')
    parser.add_argument('--close-lane-after', type=int,
                        help='the third channel of each connection (a copy lane) closes itself'
                             ' instead of answering READs or WRITEs past this many')
    parser.add_argument('--say-first',
                        help='text sent before the SFTP server answers, as a chatty login shell does')


def u32(value):
    return struct.pack('>I', value)


def u64(value):
    return struct.pack('>Q', value)


def string(data):
    return u32(len(data)) + data


def packet(kind, payload):
    body = bytes([kind]) + payload
    return u32(len(body)) + body


def attrs_of(info):
    return (u32(0x1 | 0x2 | 0x4 | 0x8) + u64(info.st_size) + u32(info.st_uid) + u32(info.st_gid)
            + u32(info.st_mode) + u32(int(info.st_atime)) + u32(int(info.st_mtime)))


def longname(name, info):
    stamp = time.strftime('%b %d %H:%M', time.gmtime(info.st_mtime))
    return b'%s 1 %d %d %d %s %s' % (stat.filemode(info.st_mode).encode(), info.st_uid,
                                     info.st_gid, info.st_size, stamp.encode(), name)


class Reader:
    def __init__(self, data):
        self.data, self.pos = data, 0

    def u32(self):
        value = struct.unpack_from('>I', self.data, self.pos)[0]
        self.pos += 4
        return value

    def u64(self):
        value = struct.unpack_from('>Q', self.data, self.pos)[0]
        self.pos += 8
        return value

    def string(self):
        length = self.u32()
        value = self.data[self.pos:self.pos + length]
        self.pos += length
        return value


class Stats:
    """Open handles now and at most, written to a file on every change."""

    def __init__(self, path):
        self.path, self.open, self.peak = path, 0, 0

    def opened(self):
        self.open += 1
        self.peak = max(self.peak, self.open)
        self.write()

    def closed(self):
        self.open -= 1
        self.write()

    def write(self):
        if self.path:
            with open(self.path, 'w') as out:
                out.write(f'max-open-handles {self.peak}\nopen-handles {self.open}\n')


class RawSftpSession(asyncssh.SSHServerSession):
    def __init__(self, args, stats, channels, number):
        self.args, self.stats, self.channels, self.number = args, stats, channels, number
        self.copy_requests = 0
        self.closed = False
        self.buffer = b''
        self.handles = {}
        self.written = set()
        self.next_handle = 0
        self.malformed = args.malformed

    def connection_made(self, chan):
        self.chan = chan

    def subsystem_requested(self, subsystem):
        return subsystem == 'sftp'

    def session_started(self):
        if self.args.say_first:
            self.chan.write(self.args.say_first.encode())

    def data_received(self, data, datatype):
        self.buffer += data
        replies = []
        while len(self.buffer) >= 4 and not self.closed:
            length = struct.unpack_from('>I', self.buffer)[0]
            if len(self.buffer) < 4 + length:
                break
            request, self.buffer = self.buffer[4:4 + length], self.buffer[4 + length:]
            replies.append(self.handle(request))
        if self.args.reorder:
            replies.reverse()
        for reply in replies:
            if not self.closed:
                self.chan.write(reply)

    def connection_lost(self, exc):
        for _ in self.handles:
            self.stats.closed()
        self.handles.clear()

    # -- helpers

    def local(self, path):
        clean = posixpath.normpath('/' + os.fsdecode(path))
        return os.path.join(self.args.root, clean.lstrip('/')), clean

    def status(self, rid, code, message=''):
        return packet(STATUS, u32(rid) + u32(code) + string(message.encode()) + string(b''))

    def error(self, rid, exc):
        codes = {2: NO_SUCH_FILE, 13: PERMISSION_DENIED, 1: PERMISSION_DENIED}
        return self.status(rid, codes.get(getattr(exc, 'errno', 0), FAILURE), str(exc))

    def new_handle(self, value):
        handle = b'h%d' % self.next_handle
        self.next_handle += 1
        self.handles[handle] = value
        self.stats.opened()
        return handle

    def broken(self, rid):
        kind, self.malformed = self.malformed, None
        if kind == 'truncated':
            return u32(13) + bytes([NAME]) + u32(rid) + u32(1) + string(b'x')[:4]
        if kind == 'oversized':
            return u32(0x7ffffff0) + bytes([NAME]) + u32(rid) + b'\0' * 64
        if kind == 'too-short':
            return u32(3) + bytes([STATUS]) + b'\0\0'
        if kind == 'unknown-type':
            return packet(150, u32(rid))
        if kind == 'unknown-id':
            return self.status(rid + 100000, EOF)
        if kind == 'bad-attrs':
            return packet(NAME, u32(rid) + u32(1) + string(b'f') + string(b'f') + u32(0x40) + u32(0))
        return packet(DATA, u32(rid) + string(b'not a listing'))

    def endless_batch(self, rid):
        # As many names as fit a packet of about 200 KB, at most 1000.
        length = max(self.args.name_length, 10)
        count = max(1, min(1000, 200000 // (length + 40)))
        self.listed = getattr(self, 'listed', 0)
        first, self.listed = self.listed, self.listed + count
        return packet(NAME, u32(rid) + u32(count) + b''.join(
            string((b'n%09d' % i).ljust(length, b'x')) + string(b'') + ENDLESS_ATTRS
            for i in range(first, first + count)))

    # -- requests

    def handle(self, request):
        kind = request[0]
        if self.args.silent_after is not None and kind != INIT:
            if self.args.silent_after <= 0:
                return b''
            self.args.silent_after -= 1
        if kind == INIT:
            extensions = b''
            if self.args.max_handles:
                extensions = string(b'limits@openssh.com') + string(b'1')
            if self.args.posix_rename:
                extensions += string(b'posix-rename@openssh.com') + string(b'1')
            return packet(VERSION, u32(3) + extensions)
        reader = Reader(request[1:])
        rid = reader.u32()
        if kind in (READ, WRITE):
            self.channels.copied_on(self)
            self.copy_requests += 1
            if (self.args.close_lane_after is not None and self.number == 3
                    and self.copy_requests > self.args.close_lane_after):
                self.closed = True
                self.chan.close()
                return b''
        try:
            return self.dispatch(kind, rid, reader)
        except OSError as exc:
            return self.error(rid, exc)

    def dispatch(self, kind, rid, reader):
        if kind == REALPATH:
            path, clean = self.local(reader.string())
            if not os.path.exists(path):
                return self.status(rid, NO_SUCH_FILE, 'No such file')
            return packet(NAME, u32(rid) + u32(1) + string(os.fsencode(clean)) + string(os.fsencode(clean))
                          + u32(0))
        if kind in (STAT, LSTAT):
            path, _ = self.local(reader.string())
            info = os.stat(path) if kind == STAT else os.lstat(path)
            return packet(ATTRS, u32(rid) + attrs_of(info))
        if kind == OPEN:
            path, _ = self.local(reader.string())
            pflags = reader.u32()
            flags = os.O_RDWR if pflags & 3 == 3 else os.O_WRONLY if pflags & 2 else os.O_RDONLY
            flags |= (os.O_CREAT if pflags & 0x08 else 0) | (os.O_TRUNC if pflags & 0x10 else 0)
            flags |= os.O_EXCL if pflags & 0x20 else 0
            if self.args.max_handles and self.stats.open >= self.args.max_handles:
                return self.status(rid, FAILURE, 'too many open handles')
            fd = os.open(path, flags, 0o644)
            return packet(HANDLE, u32(rid) + string(self.new_handle(fd)))
        if kind == OPENDIR:
            path, _ = self.local(reader.string())
            if self.args.max_handles and self.stats.open >= self.args.max_handles:
                return self.status(rid, FAILURE, 'too many open handles')
            names = [b'.', b'..'] + sorted(os.fsencode(n) for n in os.listdir(path))
            entries = [(n, os.lstat(os.path.join(path, os.fsdecode(n)))) for n in names]
            if self.args.hostile_names:
                # Plain files by their attributes, named to leave the folder
                # they are downloaded into, or to trip up text handling.
                bait = os.stat_result((stat.S_IFREG | 0o644, 0, 0, 1, 0, 0, 5, 0, 0, 0))
                entries += [(n, bait) for n in HOSTILE_NAMES]
            return packet(HANDLE, u32(rid) + string(self.new_handle(entries)))
        if kind == READDIR:
            handle = reader.string()
            if self.malformed:
                return self.broken(rid)
            entries = self.handles[handle]
            if self.args.endless_listing:
                return self.endless_batch(rid)
            if not entries:
                return self.status(rid, EOF, 'End of file')
            batch, entries[:] = entries[:50], entries[50:]
            body = b''.join(string(n) + string(longname(n, info)) + attrs_of(info) for n, info in batch)
            return packet(NAME, u32(rid) + u32(len(batch)) + body)
        if kind == CLOSE:
            handle = reader.string()
            value = self.handles.pop(handle, None)
            if value is None:
                return self.status(rid, FAILURE, 'bad handle')
            self.stats.closed()
            if isinstance(value, int):
                os.close(value)
                if self.args.fail_close and handle in self.written:
                    return self.status(rid, FAILURE, 'delayed write error')
            return self.status(rid, OK)
        if kind == READ:
            fd = self.handles[reader.string()]
            offset, length = reader.u64(), reader.u32()
            if self.args.short_reads and length > 1:
                length = random.randint(1, length - 1)
            data = os.pread(fd, length, offset)
            if not data:
                return self.status(rid, EOF, 'End of file')
            return packet(DATA, u32(rid) + string(data))
        if kind == WRITE:
            handle = reader.string()
            self.written.add(handle)
            fd = self.handles[handle]
            offset = reader.u64()
            os.pwrite(fd, reader.string(), offset)
            return self.status(rid, OK)
        if kind == MKDIR:
            os.mkdir(self.local(reader.string())[0])
            return self.status(rid, OK)
        if kind == RMDIR:
            os.rmdir(self.local(reader.string())[0])
            return self.status(rid, OK)
        if kind == REMOVE:
            os.remove(self.local(reader.string())[0])
            return self.status(rid, OK)
        if kind == RENAME:
            source = self.local(reader.string())[0]
            os.rename(source, self.local(reader.string())[0])
            return self.status(rid, OK)
        if kind == EXTENDED:
            extension = reader.string()
            if extension == b'limits@openssh.com':
                size = self.args.max_request
                return packet(EXTENDED_REPLY, u32(rid) + u64(size + 1024) + u64(size) + u64(size)
                              + u64(self.args.max_handles or 0))
            if extension == b'posix-rename@openssh.com' and self.args.posix_rename:
                source = self.local(reader.string())[0]
                os.replace(source, self.local(reader.string())[0])
                return self.status(rid, OK)
        return self.status(rid, OP_UNSUPPORTED, 'unsupported')


class ChannelStats:
    def __init__(self, path):
        self.path, self.opened, self.refused, self.copying = path, 0, 0, set()

    def copied_on(self, session):
        if session not in self.copying:
            self.copying.add(session)
            self.write()

    def write(self):
        if self.path:
            with open(self.path, 'w') as out:
                out.write(f'channels {self.opened} refused {self.refused} copying {len(self.copying)}\n')


def sessions(args, stats, channels):
    """One connection's session channels; with --max-channels only its first ones."""
    count = 0

    def session():
        nonlocal count
        count += 1
        if args.max_channels is not None and count > args.max_channels:
            channels.refused += 1
            channels.write()
            return False
        channels.opened += 1
        channels.write()
        return RawSftpSession(args, stats, channels, count)
    return session


def main():
    args = parse_args(add_options)
    stats = Stats(args.stats)
    channels = ChannelStats(args.channel_stats)
    serve(args, server_factory=lambda: PasswordServer(args, sessions(args, stats, channels)),
          encoding=None)


if __name__ == '__main__':
    main()
