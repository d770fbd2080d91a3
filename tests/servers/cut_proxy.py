"""A TCP proxy on loopback that cuts its connections part-way.

    /usr/bin/python3 tests/servers/cut_proxy.py TARGET_PORT DIRECTION CUT_BYTES CUTS

Listens on 127.0.0.1 (a free port, printed on the first line of output) and
forwards every connection to 127.0.0.1:TARGET_PORT. DIRECTION is "down"
(server to client) or "up". Once a connection has carried CUT_BYTES in that
direction, both of its ends are closed at once, as when a link drops; after
CUTS such cuts connections are left alone. Whenever a connection ends, a line
"forwarded DOWN UP" gives the bytes carried each way by all connections so
far.
"""
import asyncio
import sys

CHUNK = 65536


class Proxy:
    def __init__(self, target, direction, cut_bytes, cuts):
        self.target, self.direction = target, direction
        self.cut_bytes, self.cuts_left = cut_bytes, cuts
        self.total = {"down": 0, "up": 0}

    async def serve(self, client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", self.target)
        except OSError:
            client_writer.close()
            return
        cutting = self.cuts_left > 0
        if cutting:
            self.cuts_left -= 1
        carried = {"down": 0, "up": 0}
        writers = (client_writer, server_writer)

        async def pump(reader, writer, way):
            try:
                while True:
                    data = await reader.read(CHUNK)
                    if not data:
                        break
                    if cutting and way == self.direction:
                        room = self.cut_bytes - carried[way]
                        if room <= 0:
                            break
                        data = data[:room]
                    writer.write(data)
                    carried[way] += len(data)
                    self.total[way] += len(data)
                    await writer.drain()
                    if cutting and way == self.direction and carried[way] >= self.cut_bytes:
                        break
            except OSError:
                pass
            # A cut: both ends go at once, with a reset rather than a goodbye.
            for end in writers:
                end.transport.abort()

        await asyncio.gather(
            pump(server_reader, client_writer, "down"), pump(client_reader, server_writer, "up")
        )
        print("forwarded %d %d" % (self.total["down"], self.total["up"]), flush=True)


async def main():
    target, direction = int(sys.argv[1]), sys.argv[2]
    proxy = Proxy(target, direction, int(sys.argv[3]), int(sys.argv[4]))
    server = await asyncio.start_server(proxy.serve, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


asyncio.run(main())
