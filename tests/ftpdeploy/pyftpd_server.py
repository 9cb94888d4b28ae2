"""A pyftpdlib server for the tests, started on loopback by ftpservers.py.

Options make it misbehave on purpose: drop the connection in the middle of
an upload, allow few connections, refuse writes below a folder, stall.
The password comes from the environment, never from the command line.
"""
import argparse
import logging
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--max-connections", type=int, default=0)
    parser.add_argument("--read-only", action="append", default=[],
                        help="a folder below the root the user may list but not write")
    parser.add_argument("--drop-name", default="",
                        help="uploads whose target name contains this are dropped")
    parser.add_argument("--drop-count", type=int, default=0)
    parser.add_argument("--drop-after", type=int, default=65536)
    parser.add_argument("--stall-name", default="",
                        help="the server stalls once on each upload whose name contains this")
    parser.add_argument("--stall-seconds", type=float, default=0)
    options = parser.parse_args()

    logging.basicConfig(filename=options.log, level=logging.INFO,
                        format="%(asctime)s %(message)s")

    authorizer = DummyAuthorizer()
    authorizer.add_user(options.user, os.environ["FTP_TEST_PASSWORD"], options.root,
                        perm="elradfmwMT")
    for folder in options.read_only:
        path = os.path.join(options.root, folder)
        os.makedirs(path, exist_ok=True)
        authorizer.override_perm(options.user, path, "elr", recursive=True)

    drops = {"left": options.drop_count}

    class DroppingDTPHandler(DTPHandler):
        def recv(self, buffer_size):
            chunk = super().recv(buffer_size)
            self.received = getattr(self, "received", 0) + len(chunk)
            name = getattr(self.file_obj, "name", "") or ""
            if options.stall_name and options.stall_name in name and not getattr(
                    self, "stalled", False):
                self.stalled = True
                # The whole server waits: a slow upload, whatever the buffers.
                time.sleep(options.stall_seconds)
            if (drops["left"] > 0 and options.drop_name and options.drop_name in name
                    and self.received >= options.drop_after):
                drops["left"] -= 1
                logging.info("DROP %s after %d bytes", name, self.received)
                # Both connections go at once, as when the network fails.
                cmd_channel = self.cmd_channel
                self.close()
                cmd_channel.close()
                return b""
            return chunk

    class Handler(FTPHandler):
        pass

    Handler.authorizer = authorizer
    Handler.dtp_handler = DroppingDTPHandler
    Handler.passive_ports = None
    server = FTPServer(("127.0.0.1", options.port), Handler)
    if options.max_connections:
        server.max_cons_per_ip = options.max_connections
    print("ready", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main())
