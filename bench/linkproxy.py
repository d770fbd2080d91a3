"""A long link on loopback: a TCP proxy that delays, paces and buffers.

    /usr/bin/python3 bench/linkproxy.py TARGET_PORT RTT_MS MBIT [BUFFER_BYTES] [--cut SECONDS]

Listens on 127.0.0.1 (a free port, printed on the first line of output) and
forwards every connection to 127.0.0.1:TARGET_PORT. Each direction is a link
shared by all connections: bytes enter a bottleneck that sends them on at MBIT megabits per
second, then travel RTT_MS / 2 milliseconds. The bottleneck holds at most
BUFFER_BYTES (default: one bandwidth-delay product plus 256 KiB); while it is
full the proxy stops reading, so TCP's flow control reaches the sender, as at
a real bottleneck. The proxy's own socket buffers are kept small so that they
add little hidden buffering.

With --cut, each connection is closed at both ends SECONDS after it was
opened, as a dropped link would be. On SIGTERM the proxy prints the bytes it
carried each way and how many connections it cut, then ends:
"carried up BYTES down BYTES cuts N".
"""
import argparse
import asyncio
import collections
import signal
import socket

CHUNK = 16384
SOCKET_BUFFER = 128 * 1024


def small_buffers(writer):
    sock = writer.get_extra_info("socket")
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, SOCKET_BUFFER)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_SNDBUF, SOCKET_BUFFER)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)


class Bottleneck:
    """One direction of the link, shared by every connection through it."""

    def __init__(self, rate, capacity):
        self.rate, self.capacity = rate, capacity
        self.carried = 0  # bytes taken in, over the proxy's life
        self.queued = 0  # bytes held, not yet sent on
        self.free_at = 0.0  # when it has sent what it holds
        self.room = asyncio.Event()

    async def enter(self, length):
        """Waits for room; returns when the bytes leave the bottleneck."""
        while self.queued >= self.capacity:
            self.room.clear()
            await self.room.wait()
        loop = asyncio.get_running_loop()
        self.free_at = max(self.free_at, loop.time()) + length / self.rate
        self.carried += length
        self.queued += length
        loop.call_at(self.free_at, self.sent_on, length)
        return self.free_at

    def sent_on(self, length):
        self.queued -= length
        self.room.set()


class Direction:
    """One way of one connection: reader -> bottleneck -> delay -> writer."""

    def __init__(self, reader, writer, delay, bottleneck):
        self.reader, self.writer = reader, writer
        self.delay, self.bottleneck = delay, bottleneck
        self.arrivals = collections.deque()  # (time it leaves the far end, bytes)
        self.ready = asyncio.Event()
        self.ended = False

    async def take(self):
        while True:
            data = await self.reader.read(CHUNK)
            if not data:
                break
            leaves = await self.bottleneck.enter(len(data))
            self.arrivals.append((leaves + self.delay, data))
            self.ready.set()
        self.ended = True
        self.ready.set()

    async def give(self):
        loop = asyncio.get_running_loop()
        while True:
            while not self.arrivals:
                if self.ended:
                    self.writer.close()
                    return
                self.ready.clear()
                await self.ready.wait()
            due, data = self.arrivals.popleft()
            wait = due - loop.time()
            if wait > 0:
                await asyncio.sleep(wait)
            if self.writer.is_closing():
                return
            self.writer.write(data)
            await self.writer.drain()


async def serve(target_port, delay, rate, capacity, cut_after):
    upward, downward = Bottleneck(rate, capacity), Bottleneck(rate, capacity)
    cuts = 0

    async def connected(client_reader, client_writer):
        try:
            server_reader, server_writer = await asyncio.open_connection("127.0.0.1", target_port)
        except OSError:
            client_writer.close()
            return
        small_buffers(client_writer)
        small_buffers(server_writer)
        up = Direction(client_reader, server_writer, delay, upward)
        down = Direction(server_reader, client_writer, delay, downward)
        cutting = None
        if cut_after:
            def cut():
                # A cut link sends nothing more either way: what is buffered is lost.
                nonlocal cuts
                cuts += 1
                client_writer.transport.abort()
                server_writer.transport.abort()
            cutting = asyncio.get_running_loop().call_later(cut_after, cut)
        try:
            await asyncio.gather(up.take(), up.give(), down.take(), down.give())
        except (ConnectionError, OSError):
            pass
        finally:
            if cutting:
                cutting.cancel()
            client_writer.close()
            server_writer.close()

    server = await asyncio.start_server(connected, "127.0.0.1", 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    ending = asyncio.Event()
    asyncio.get_running_loop().add_signal_handler(signal.SIGTERM, ending.set)
    async with server:
        await ending.wait()
        print(f"carried up {upward.carried} down {downward.carried} cuts {cuts}", flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("target_port", type=int)
    parser.add_argument("rtt_ms", type=float)
    parser.add_argument("mbit", type=float)
    parser.add_argument("buffer_bytes", type=int, nargs="?")
    parser.add_argument("--cut", type=float, help="close each connection this many seconds after it opened")
    args = parser.parse_args()
    rtt = args.rtt_ms / 1000.0
    rate = args.mbit * 1e6 / 8.0  # bytes per second
    capacity = args.buffer_bytes or int(rate * rtt) + 256 * 1024
    asyncio.run(serve(args.target_port, rtt / 2.0, rate, capacity, args.cut))


if __name__ == "__main__":
    main()
