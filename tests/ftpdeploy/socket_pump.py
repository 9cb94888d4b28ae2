"""Copying one socket into another, for the relays and proxies of the tests."""
import socket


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
