"""AsyncSSH's own SFTP server over a local folder, with switchable faults.

Besides the real files under --root it serves two virtual folders:
/odd (entries with unusual type bits or no permissions) and /many
(--many generated entries).
"""

import asyncio
import os
import random
import time

from common import PasswordServer, parse_args, serve  # first: it silences warnings

import asyncssh  # noqa: E402

S_IFDIR = 0o040000
S_IFREG = 0o100000
S_IFLNK = 0o120000


def add_options(parser):
    parser.add_argument('--refuse-listing', action='store_true',
                        help='every folder listing fails with "permission denied"')
    parser.add_argument('--short-reads', action='store_true',
                        help='reads return a random part of what was asked')
    parser.add_argument('--slow-ms', type=int, default=0,
                        help='delay before every read and listing')
    parser.add_argument('--slow-writes', action='store_true',
                        help='delay every write by --slow-ms too')
    parser.add_argument('--drop-after', type=int,
                        help='abort the connection once this many bytes were read')
    parser.add_argument('--die-after', type=int,
                        help='exit the whole server once this many bytes were read')
    parser.add_argument('--many', type=int, default=0,
                        help='number of entries in the virtual folder /many')
    parser.add_argument('--fail-stat', action='store_true',
                        help='every attribute request fails')
    parser.add_argument('--kbdint-code',
                        help='log in by keyboard-interactive only: the password, then this code')
    parser.add_argument('--stat-size-delta', type=int, default=0,
                        help='add this to every file size that stat reports')
    parser.add_argument('--fail-close', action='store_true',
                        help='closing a file that was written to fails, as a delayed write error does')
    parser.add_argument('--strict-write-order', action='store_true',
                        help='refuse a WRITE below the highest offset written to that file, '
                             'as servers that need sequential writes do')
    parser.add_argument('--cut-at-opens', type=lambda text: {int(n) for n in text.split(',')},
                        default=set(),
                        help='comma-separated numbers of the OPENs for writing, counted over all '
                             'connections from 1: each is carried out (the file is made), then the '
                             'connection is cut before it is answered')


def odd_entries():
    now = int(time.time())
    return [
        # A link whose long name claims a folder: the type bits win.
        asyncssh.SFTPName(b'link-to-folder', b'drwxr-xr-x 1 0 0 0 Jan 1 00:00 link-to-folder',
                          asyncssh.SFTPAttrs(permissions=S_IFLNK | 0o777, size=7, mtime=now, atime=now)),
        # No permissions at all: the long name decides.
        asyncssh.SFTPName(b'bare-folder', b'drwxr-xr-x 1 0 0 0 Jan 1 00:00 bare-folder',
                          asyncssh.SFTPAttrs(size=0)),
        asyncssh.SFTPName(b'bare-file', b'-rw-r--r-- 1 0 0 5 Jan 1 00:00 bare-file',
                          asyncssh.SFTPAttrs(size=5)),
        # Permissions without type bits: the long name decides.
        asyncssh.SFTPName(b'typeless-folder', b'drwxr-xr-x 1 0 0 0 Jan 1 00:00 typeless-folder',
                          asyncssh.SFTPAttrs(permissions=0o755)),
        asyncssh.SFTPName(b'.', b'drwxr-xr-x 1 0 0 0 Jan 1 00:00 .',
                          asyncssh.SFTPAttrs(permissions=S_IFDIR | 0o755)),
        asyncssh.SFTPName(b'..', b'drwxr-xr-x 1 0 0 0 Jan 1 00:00 ..',
                          asyncssh.SFTPAttrs(permissions=S_IFDIR | 0o755)),
    ]


def many_entries(count):
    return [asyncssh.SFTPName(b'entry-%06d' % i, b'-rw-r--r-- 1 0 0 1 Jan 1 00:00 entry',
                              asyncssh.SFTPAttrs(permissions=S_IFREG | 0o644, size=i, mtime=i))
            for i in range(count)]


VIRTUAL = (b'/odd', b'/many')


# OPENs for writing so far, over all connections (--cut-at-opens).
WRITE_OPENS = [0]


def stat_is_file(attrs):
    return attrs.permissions is not None and attrs.permissions & 0o170000 == S_IFREG


class FaultySFTPServer(asyncssh.SFTPServer):
    def __init__(self, chan, args):
        super().__init__(chan, chroot=args.root)
        self._args = args
        self._served = 0
        self._highest = {}
        self._written = set()

    def _virtual(self, path):
        path = b'/' + path.strip(b'/')
        return path if path in VIRTUAL else None

    def realpath(self, path):
        virtual = self._virtual(path)
        return virtual if virtual else super().realpath(path)

    def stat(self, path):
        if self._virtual(path):
            return asyncssh.SFTPAttrs(permissions=S_IFDIR | 0o755)
        if self._args.fail_stat:
            raise asyncssh.SFTPFailure('stat refused')
        attrs = asyncssh.SFTPAttrs.from_local(super().stat(path))
        if self._args.stat_size_delta and stat_is_file(attrs):
            attrs.size += self._args.stat_size_delta
        return attrs

    def open(self, path, pflags, attrs):
        file_obj = super().open(path, pflags, attrs)
        if pflags & asyncssh.FXF_WRITE:
            WRITE_OPENS[0] += 1
            if WRITE_OPENS[0] in self._args.cut_at_opens:
                self.connection.abort()
        return file_obj

    async def listdir(self, path):
        if self._args.slow_ms:
            await asyncio.sleep(self._args.slow_ms / 1000)
        if self._args.refuse_listing:
            raise asyncssh.SFTPPermissionDenied('listing refused')
        virtual = self._virtual(path)
        if virtual == b'/odd':
            return odd_entries()
        if virtual == b'/many':
            return many_entries(self._args.many)
        return super().listdir(path)

    async def read(self, file_obj, offset, size):
        if self._args.slow_ms:
            await asyncio.sleep(self._args.slow_ms / 1000)
        if self._args.short_reads and size > 1:
            size = random.randint(1, size - 1)
        data = super().read(file_obj, offset, size)
        self._served += len(data)
        if self._args.die_after is not None and self._served >= self._args.die_after:
            os._exit(1)
        if self._args.drop_after is not None and self._served >= self._args.drop_after:
            self.connection.abort()
        return data

    async def write(self, file_obj, offset, data):
        if self._args.slow_writes:
            await asyncio.sleep(self._args.slow_ms / 1000)
        if self._args.strict_write_order:
            if offset < self._highest.get(id(file_obj), 0):
                raise asyncssh.SFTPFailure('Illegal seek')
            self._highest[id(file_obj)] = offset
        self._written.add(file_obj)
        return super().write(file_obj, offset, data)

    def close(self, file_obj):
        written = file_obj in self._written
        self._written.discard(file_obj)
        super().close(file_obj)
        if written and self._args.fail_close:
            raise asyncssh.SFTPFailure('delayed write error')


class TwoStepServer(PasswordServer):
    """Keyboard-interactive in two rounds: the password, then a code."""

    def __init__(self, args):
        super().__init__(args)
        self._password_ok = False

    def password_auth_supported(self):
        return False

    def kbdint_auth_supported(self):
        return True

    def get_kbdint_challenge(self, username, lang, submethods):
        self._password_ok = False
        return '', '', '', [('Password: ', False)]

    def validate_kbdint_response(self, username, responses):
        if not self._password_ok:
            if username != self._args.user or list(responses) != [self._args.password]:
                return False
            self._password_ok = True
            return 'Second step', 'A code was sent to you.', '', [('Verification code: ', True)]
        return list(responses) == [self._args.kbdint_code]


def main():
    args = parse_args(add_options)
    serve(args,
          server_factory=lambda: TwoStepServer(args) if args.kbdint_code else PasswordServer(args),
          sftp_factory=lambda chan: FaultySFTPServer(chan, args))


if __name__ == '__main__':
    main()
