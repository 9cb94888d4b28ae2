"""An FTP relay of the tests' own, standing between the tool and a real
server the way a man in the middle would: it forwards the control
connection and logs every command it can read in the clear. With --strip-tls
it answers AUTH itself with 500, so that the client believes the server
offers no TLS. Data connections go to the server directly."""
import argparse
import socket
import sys
import threading

from socket_pump import pump, shut_down


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--to-address", required=True)
    parser.add_argument("--to-port", type=int, required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--strip-tls", action="store_true")
    options = parser.parse_args()

    log_lock = threading.Lock()

    def log(text):
        with log_lock, open(options.log, "a", encoding="utf-8", errors="replace") as stream:
            stream.write(text + "\n")

    def serve(client):
        client.settimeout(120)
        try:
            upstream = socket.create_connection((options.to_address, options.to_port), timeout=10)
        except OSError as error:
            log("cannot reach the server: %s" % error)
            client.close()
            return
        upstream.settimeout(120)
        send_lock = threading.Lock()

        def to_client(data):
            with send_lock:
                client.sendall(data)

        def server_side():
            try:
                while True:
                    chunk = upstream.recv(65536)
                    if not chunk:
                        break
                    to_client(chunk)
            except OSError:
                pass
            shut_down(client)

        threading.Thread(target=server_side, daemon=True).start()
        pending = b""
        try:
            while True:
                chunk = client.recv(65536)
                if not chunk:
                    break
                if not pending and chunk[:1] == b"\x16":
                    # A TLS record: from here on nothing can be read in the clear.
                    log("TLS")
                    upstream.sendall(chunk)
                    pump(client, upstream)
                    return
                pending += chunk
                while b"\n" in pending:
                    line, pending = pending.split(b"\n", 1)
                    text = line.rstrip(b"\r").decode("utf-8", errors="replace")
                    log("C: " + text)
                    if options.strip_tls and text.upper().startswith("AUTH"):
                        to_client(b"500 AUTH not understood.\r\n")
                        continue
                    upstream.sendall(line + b"\n")
        except OSError:
            pass
        finally:
            shut_down(client, upstream)

    listener = socket.socket()
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((options.address, options.port))
    listener.listen(16)
    print("ready", flush=True)
    while True:
        client, _ = listener.accept()
        threading.Thread(target=serve, args=(client,), daemon=True).start()


if __name__ == "__main__":
    sys.exit(main())
