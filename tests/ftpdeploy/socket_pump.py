"""Copying one socket into another, for the relays and proxies of the tests."""
import socket
import threading


def shut_down(*ends):
    """Shuts both ways of each socket down; one already gone is no error."""
    for end in ends:
        try:
            end.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass


def pump(source, target, go_on=None):
    """Sends what source reads to target until source ends, either fails or
    go_on(chunk) says no to a chunk; then shuts both down."""
    try:
        while True:
            chunk = source.recv(65536)
            if not chunk or (go_on is not None and not go_on(chunk)):
                break
            target.sendall(chunk)
    except OSError:
        pass
    shut_down(source, target)


class Proxy:
    """A TCP relay on loopback in front of a server on port. It numbers its
    connections from 1 and takes each to port_of(number), port by default:
    refuse(number) closes one at once; cut(number, sent),
    asked under the lock with the bytes the client will have sent with each
    chunk, cuts it before that chunk, as a network failure would; where
    stall(number, sent) holds instead, the chunk and all after it are held
    back until stop() (60 s at most), as by a server that stopped reading.
    received counts the client's bytes that went through, cuts the
    connections cut, stalls those held."""

    def __init__(self, port, cut, refuse=lambda number: False, port_of=None,
                 stall=lambda number, sent: False):
        self.port_of = port_of or (lambda number: port)
        self.cut = cut
        self.stall = stall
        self.stalls = 0
        self.released = threading.Event()
        self.refuse = refuse
        self.connections = 0
        self.cuts = 0
        self.received = 0
        self.lock = threading.Lock()
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(0.5)
        self.listen_port = self.listener.getsockname()[1]
        self.running = True
        self.thread = threading.Thread(target=self._accept, daemon=True)
        self.thread.start()

    def _accept(self):
        while self.running:
            try:
                client, _ = self.listener.accept()
            except OSError:
                continue
            with self.lock:
                self.connections += 1
                number = self.connections
            if self.refuse(number):
                client.close()
                continue
            server = socket.create_connection(("127.0.0.1", self.port_of(number)), timeout=10)
            threading.Thread(target=self._pump, args=(client, server, number), daemon=True).start()
            threading.Thread(target=self._pump, args=(server, client, None), daemon=True).start()

    def _pump(self, source, target, number):
        sent = 0

        def count(chunk):
            nonlocal sent
            sent += len(chunk)
            with self.lock:
                cut = self.cut(number, sent)
                stalled = not cut and self.stall(number, sent)
                self.cuts += 1 if cut else 0
                self.stalls += 1 if stalled else 0
                self.received += 0 if cut or stalled else len(chunk)
            if stalled:
                self.released.wait(60)
            return not cut and not stalled

        source.settimeout(60)
        pump(source, target, count if number is not None else None)
        source.close()
        target.close()

    def stop(self):
        self.released.set()
        self.running = False
        self.listener.close()
        self.thread.join(5)
