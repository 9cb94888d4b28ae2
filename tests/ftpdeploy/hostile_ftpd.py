"""A pyftpdlib server that misbehaves about TLS or the password, started by
the tests: it may speak TLS (AUTH TLS) and refuse to protect the data
connections (PROT P), echo a wrong password in its reply, take its time
over the login, or count logins that are gone for a while, as ProFTPD does
with its limit of clients, close a session after some uploads, hold back the final reply to an upload
or the reply to a rename, or put control bytes in its texts. It logs each
login and whether it came over TLS. The set-up shared with the other
pyftpdlib servers is pyftpd_server.py's. The password comes from the
environment, never from the command line."""
import argparse
import logging
import os
import sys
import time

from pyftpdlib.handlers import FTPHandler, TLS_FTPHandler

import pyftpd_server


# Texts that would erase the line, ring, and print a fake one on a terminal.
FAKE_BANNER = "hostile \x1b[2J\x07ready\rftpdeploy: published to the banner"
FAKE_REPLY = "550 \x1b[2K\x1b]0;title\x07\rftpdeploy: published to the reply"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", default="", help="offer AUTH TLS with this certificate (PEM)")
    parser.add_argument("--key", default="")
    parser.add_argument("--refuse-prot", action="store_true",
                        help="refuse PROT P: data connections could only go in the clear")
    parser.add_argument("--echo-password", action="store_true",
                        help="quote a wrong password in the reply that refuses it")
    parser.add_argument("--stall-login", type=float, default=0,
                        help="seconds the whole server waits before it answers PASS")
    parser.add_argument("--max-logins", type=int, default=0,
                        help="refuse a login with 530 while this many are counted")
    parser.add_argument("--login-linger", type=float, default=0,
                        help="seconds a closed session still counts against --max-logins")
    parser.add_argument("--control-bytes", action="store_true",
                        help="ESC, BEL and CR in the greeting and in the refusal of every MKD"
                        " but the lock's")
    parser.add_argument("--hold-final-reply", type=float, default=0,
                        help="seconds to hold back the 226 after the data of an upload to a"
                        " temporary name")
    parser.add_argument("--hold-rename-reply", type=float, default=0,
                        help="seconds to hold back the reply to a rename onto a name that is"
                        " not one of the tool's own, once the rename is done")
    parser.add_argument("--close-after-uploads", type=int, default=0,
                        help="close a session's control connection after this many uploads")
    options = pyftpd_server.parse_options(parser)
    password = pyftpd_server.password()

    base = TLS_FTPHandler if options.cert else FTPHandler
    # When each counted login ended; None while its session is open.
    logins = {}

    def counted():
        now = time.monotonic()
        return sum(1 for ended in logins.values()
                   if ended is None or now - ended < options.login_linger)

    class Handler(base):
        uploads = 0

        def secure(self):
            return type(self.socket).__module__.startswith("OpenSSL")

        def ftp_PASS(self, line):
            logging.info("PASS over %s", "TLS" if self.secure() else "plain FTP")
            time.sleep(options.stall_login)
            if options.echo_password and line != password:
                self.respond("530 Login incorrect: %s is not the password." % line)
                return
            if options.max_logins and counted() >= options.max_logins:
                logging.info("login refused: %d counted", counted())
                self.respond("530 Sorry, the maximum number of clients (%d) from your host are"
                             " already connected." % options.max_logins)
                return
            super().ftp_PASS(line)
            if self.authenticated:
                logins[id(self)] = None

        def on_file_received(self, file):
            self.uploads += 1

        def process_command(self, cmd, *args, **kwargs):
            if options.close_after_uploads and self.uploads >= options.close_after_uploads:
                logging.info("closing the session after %d uploads", self.uploads)
                self.respond("421 Closing the session.")
                self.close_when_done()
                return
            super().process_command(cmd, *args, **kwargs)

        def close(self):
            if id(self) in logins and logins[id(self)] is None:
                logins[id(self)] = time.monotonic()
            super().close()

        # The reply code to hold back next, and for how long.
        held = None
        held_for = 0

        def ftp_STOR(self, file, mode="w"):
            if options.hold_final_reply and os.path.basename(file).startswith(".ftpdeploy-tmp-"):
                self.held, self.held_for = "226", options.hold_final_reply
            return super().ftp_STOR(file, mode)

        def ftp_RNTO(self, path):
            if options.hold_rename_reply and not os.path.basename(path).startswith(".ftpdeploy"):
                self.held, self.held_for = "250", options.hold_rename_reply
            return super().ftp_RNTO(path)

        def respond(self, resp, logfun=logging.debug):
            if self.held is not None and resp.startswith(self.held):
                self.held = None
                logging.info("holding back the reply %s", resp[:3])

                def later():
                    try:
                        FTPHandler.respond(self, resp, logfun)
                    except Exception:
                        # The client gave up and closed the connection.
                        pass

                self.ioloop.call_later(self.held_for, later)
                return
            super().respond(resp, logfun)

        def ftp_MKD(self, path):
            if options.control_bytes and not path.endswith(".ftpdeploy-lock"):
                self.respond(FAKE_REPLY)
                return
            super().ftp_MKD(path)

        def ftp_PROT(self, line):
            if options.refuse_prot and line.upper() == "P":
                logging.info("PROT P refused")
                self.respond("534 PROT P refused by policy.")
                return
            super().ftp_PROT(line)

    if options.control_bytes:
        Handler.banner = FAKE_BANNER
    if options.cert:
        Handler.certfile = options.cert
        Handler.keyfile = options.key
    pyftpd_server.serve(options, Handler, pyftpd_server.user_authorizer(options))


if __name__ == "__main__":
    sys.exit(main())
