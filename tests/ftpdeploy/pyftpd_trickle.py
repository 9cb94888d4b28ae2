"""Switches of pyftpd_server.py for the tests of ftpdeploy's bounded waits:
listings, uploads, or the downloads and uploads of chosen names trickle a
few bytes a second, and the server can hide MFMT, as vsftpd does, so that ftpdeploy
reads its state file."""
import logging
import socket

LISTINGS = ("MLSD", "LIST", "NLST")


def add_options(parser):
    parser.add_argument("--trickle-listings", action="store_true",
                        help="the data of every listing trickles")
    parser.add_argument("--trickle-uploads", action="store_true",
                        help="the data of every upload trickles")
    parser.add_argument("--trickle-name", default="",
                        help="the data of RETR and STOR of names containing this trickles")
    parser.add_argument("--trickle-after", type=int, default=0,
                        help="a transfer trickles once it has moved this many bytes")
    parser.add_argument("--trickle-rate", type=int, default=1,
                        help="bytes a second of a trickling data connection")
    parser.add_argument("--no-mfmt", action="store_true",
                        help="neither offer nor accept MFMT")
    parser.add_argument("--no-mlsd", action="store_true",
                        help="neither offer nor accept MLSD and MLST, as vsftpd")


def install(options, handler):
    """Changes the FTPHandler class handler as the switches say."""
    hidden = ({"MFMT"} if options.no_mfmt else set()) | (
        {"MLSD", "MLST"} if options.no_mlsd else set())
    handler.proto_cmds = {name: value for name, value in handler.proto_cmds.items()
                          if name not in hidden}
    if not (options.trickle_listings or options.trickle_uploads or options.trickle_name):
        return

    def trickles(cmd, file_obj):
        if options.trickle_listings and cmd in LISTINGS:
            return True
        if options.trickle_uploads and cmd in ("STOR", "APPE", "STOU"):
            return True
        name = getattr(file_obj, "name", "") or ""
        return bool(options.trickle_name) and options.trickle_name in name

    push_dtp_data = handler.push_dtp_data

    def push_trickling(self, data, isproducer=False, file=None, cmd=None):
        # The data channel learns its command only after its first send.
        self.trickle_next = trickles(cmd, file)
        return push_dtp_data(self, data, isproducer, file, cmd)

    handler.push_dtp_data = push_trickling

    class TricklingDTPHandler(handler.dtp_handler):
        sleeper = None
        # What went in the current second: at --trickle-rate it sleeps.
        budget_used = 0

        def trickling(self):
            if self.get_transmitted_bytes() < options.trickle_after:
                return False
            if self.receive:
                return trickles(self.cmd, self.file_obj)
            return getattr(self.cmd_channel, "trickle_next", False)

        def use_sendfile(self):
            return False

        def send(self, data):
            if not self.trickling():
                return super().send(data)
            sent = super().send(data[:options.trickle_rate - self.budget_used])
            self.spend(sent)
            return sent

        def recv(self, buffer_size):
            if not self.trickling():
                return super().recv(buffer_size)
            chunk = super().recv(options.trickle_rate - self.budget_used)
            self.spend(len(chunk))
            return chunk

        def spend(self, count):
            self.budget_used += count
            if self.budget_used >= options.trickle_rate:
                self.budget_used = 0
                self.pause()

        def pause(self):
            """A second off the loop, the rest of the server going on."""
            if self.sleeper is not None and not self.sleeper.cancelled:
                return
            if not getattr(self, "told", False):
                self.told = True
                logging.info("TRICKLE %s %s", self.cmd, getattr(self.file_obj, "name", ""))
            self.del_channel()

            def wake():
                self.sleeper = None
                if not self._closed:
                    self.add_channel(events=self.ioloop.READ if self.receive
                                     else self.ioloop.WRITE)

            self.sleeper = self.ioloop.call_later(1, wake, _errback=self.handle_error)

        def close(self):
            if self.sleeper is not None and not self.sleeper.cancelled:
                self.sleeper.cancel()
            super().close()

    class SmallBufferPassiveDTP(handler.passive_dtp):
        """A small receive window, so that the client's buffers cannot hide
        a trickling upload for long."""

        def __init__(self, *arguments, **keywords):
            super().__init__(*arguments, **keywords)
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)

    handler.dtp_handler = TricklingDTPHandler
    handler.passive_dtp = SmallBufferPassiveDTP
