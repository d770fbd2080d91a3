"""Start-up shared by Pelinor's scripted SSH test servers.

Each server listens on 127.0.0.1, accepts one user name and password, and
prints "PORT <n>" on stdout once it is ready. It runs until it is killed.
Run with /usr/bin/python3 (Debian's python3-asyncssh).
"""

import argparse
import asyncio
import os
import warnings

# Debian's asyncssh 2.10 triggers deprecation warnings in cryptography.
warnings.filterwarnings('ignore')

import asyncssh  # noqa: E402


def parse_args(add_options):
    parser = argparse.ArgumentParser()
    parser.add_argument('--root', required=True,
                        help='local folder served as the remote "/"')
    parser.add_argument('--port', type=int, default=0)
    parser.add_argument('--host-key', required=True,
                        help='private host key file, created if missing')
    parser.add_argument('--user', default='pelinor')
    parser.add_argument('--password', default='pelinor-secret')
    parser.add_argument('--slow-auth-ms', type=int, default=0,
                        help='hold the first login request this long')
    parser.add_argument('--slow-password-ms', type=int, default=0,
                        help='hold the answer to each password this long')
    parser.add_argument('--auth-log',
                        help='file that gets "begin" when a login starts and '
                             '"password" for each password tried')
    add_options(parser)
    return parser.parse_args()


def load_host_key(path):
    if os.path.exists(path):
        return asyncssh.read_private_key(path)
    key = asyncssh.generate_private_key('ssh-ed25519')
    key.write_private_key(path)
    key.write_public_key(path + '.pub')
    return key


class PasswordServer(asyncssh.SSHServer):
    """Password login for the one configured account."""

    def __init__(self, args, session_factory=None):
        self._args = args
        self._session_factory = session_factory

    def _note(self, what):
        if self._args.auth_log:
            with open(self._args.auth_log, 'a') as log:
                log.write(what + '\n')

    async def begin_auth(self, username):
        self._note('begin')
        await asyncio.sleep(self._args.slow_auth_ms / 1000)
        return True

    def password_auth_supported(self):
        return True

    async def validate_password(self, username, password):
        self._note('password')
        await asyncio.sleep(self._args.slow_password_ms / 1000)
        return username == self._args.user and password == self._args.password

    def session_requested(self):
        return self._session_factory() if self._session_factory else False


def serve(args, **listen_options):
    async def main():
        server = await asyncssh.listen(
            '127.0.0.1', args.port,
            server_host_keys=[load_host_key(args.host_key)],
            **listen_options)
        port = server.sockets[0].getsockname()[1]
        print(f'PORT {port}', flush=True)
        await asyncio.Future()

    asyncio.run(main())
