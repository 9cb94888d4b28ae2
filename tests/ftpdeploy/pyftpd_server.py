"""A pyftpdlib server for the tests, started on loopback by ftpservers.py.

Options make it misbehave on purpose: drop the connection in the middle of
an upload, allow few connections, refuse writes below a folder, stall, slow
every data connection down, refuse renames (all, onto existing names, or of
some names), answer an upload with a failure after its data, list in the
DOS form (in UTC or in a zone of its own) or with lines no client can read.
The password comes from the environment, never from the command line.
"""
import argparse
import logging
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

import pyftpd_listing
import pyftpd_trickle


def password():
    return os.environ["FTP_TEST_PASSWORD"]


def parse_options(parser):
    """Adds the switches every pyftpdlib server of the tests has to those
    already in parser, parses them and starts the log."""
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--user", required=True)
    parser.add_argument("--log", required=True)
    options = parser.parse_args()
    logging.basicConfig(filename=options.log, level=logging.INFO,
                        format="%(asctime)s %(message)s")
    return options


def user_authorizer(options):
    """The one user, with every right in the root."""
    authorizer = DummyAuthorizer()
    authorizer.add_user(options.user, password(), options.root, perm="elradfmwMT")
    return authorizer


def serve(options, handler, authorizer, max_connections=0):
    """Serves handler on options' address and port until the process ends;
    "ready" on the output once it listens."""
    handler.authorizer = authorizer
    handler.passive_ports = None
    server = FTPServer((options.address, options.port), handler)
    if max_connections:
        server.max_cons_per_ip = max_connections
    print("ready", flush=True)
    server.serve_forever()


def main():
    parser = argparse.ArgumentParser()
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
    parser.add_argument("--stall-after", type=int, default=0,
                        help="the stall comes once the upload has this many bytes")
    parser.add_argument("--throttle", type=int, default=0,
                        help="bytes a second for every data connection")
    parser.add_argument("--refuse-rnto", choices=["all", "existing"], default=None,
                        help="refuse every RNTO, or those onto a name that exists")
    parser.add_argument("--refuse-rename-from", action="append", default=[],
                        help="refuse RNTO when the RNFR name contains this")
    parser.add_argument("--upload-reply", default="",
                        help='the reply instead of "226" after the data of an upload')
    parser.add_argument("--upload-reply-after", type=int, default=0,
                        help="only for uploads of at least this many bytes")
    parser.add_argument("--upload-reply-count", type=int, default=0,
                        help="that many times, 0 for every time")
    parser.add_argument("--refuse-delete", action="append", default=[],
                        help="refuse DELE of a path that contains this")
    parser.add_argument("--nagle", action="store_true",
                        help="replies behind Nagle (no TCP_NODELAY), as inetutils-ftpd sends them")
    # Trickling data and no MFMT: the switches of pyftpd_trickle.py.
    pyftpd_trickle.add_options(parser)
    # LIST in the DOS form, garbled lines, every command in the log.
    pyftpd_listing.add_options(parser)
    options = parse_options(parser)

    authorizer = user_authorizer(options)
    for folder in options.read_only:
        path = os.path.join(options.root, folder)
        os.makedirs(path, exist_ok=True)
        authorizer.override_perm(options.user, path, "elr", recursive=True)

    drops = {"left": options.drop_count}
    failures = {"left": options.upload_reply_count}
    data_handler = DTPHandler
    if options.throttle:
        data_handler = ThrottledDTPHandler
        data_handler.read_limit = options.throttle
        data_handler.write_limit = options.throttle

    class DroppingDTPHandler(data_handler):
        def recv(self, buffer_size):
            chunk = super().recv(buffer_size)
            self.received = getattr(self, "received", 0) + len(chunk)
            name = getattr(self.file_obj, "name", "") or ""
            if options.stall_name and options.stall_name in name and not getattr(
                    self, "stalled", False) and self.received >= options.stall_after:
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

        def handle_close(self):
            failing = (options.upload_reply and self.receive and not self._closed
                       and getattr(self, "received", 0) >= options.upload_reply_after
                       and (options.upload_reply_count == 0 or failures["left"] > 0))
            if not failing:
                return super().handle_close()
            failures["left"] -= 1
            logging.info("UPLOAD REPLY %s: %s", self.file_obj.name, options.upload_reply)
            # The data is on disk, as a server that ran out of room leaves it.
            self.transfer_finished = False
            self._resp = (options.upload_reply, logging.info)
            self.close()

    class Handler(FTPHandler):
        def ftp_DELE(self, path):
            if any(part in path for part in options.refuse_delete):
                logging.info("DELE REFUSED %s", path)
                self.respond("550 Deleting refused.")
                return None
            return super().ftp_DELE(path)

        def ftp_RNTO(self, path):
            source = os.path.basename(self._rnfr or "")
            refused = self._rnfr and (
                options.refuse_rnto == "all"
                or (options.refuse_rnto == "existing" and self.fs.lexists(path))
                or any(part in source for part in options.refuse_rename_from))
            if not refused:
                return super().ftp_RNTO(path)
            self._rnfr = None
            logging.info("RNTO REFUSED %s -> %s", source, path)
            self.respond("550 Renaming refused.")
            return None

    Handler.dtp_handler = DroppingDTPHandler
    pyftpd_trickle.install(options, Handler)
    pyftpd_listing.install(options, Handler)
    if options.nagle:
        Handler.tcp_no_delay = False
    serve(options, Handler, authorizer, options.max_connections)


if __name__ == "__main__":
    sys.exit(main())
