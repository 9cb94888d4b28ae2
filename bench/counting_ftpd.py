"""The tests' pyftpdlib server (tests/ftpdeploy/pyftpd_server.py) with every
command in its log ("<- COMMAND" lines, pyftpdlib's own debug lines); with
--no-mlsd, without MLSD and MLST, as servers that list only by LIST; with
--threaded, a thread for each connection (pyftpdlib's ThreadedFTPServer);
with --delay MS, each command answered that long after it came, as over a
link of that round trip (only that connection waits when threaded)."""
import logging
import os
import sys
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "ftpdeploy"))
from pyftpdlib.handlers import FTPHandler  # noqa: E402
from pyftpdlib.servers import ThreadedFTPServer  # noqa: E402

import pyftpd_server  # noqa: E402


def take_switch(name, has_value=False):
    """Removes the switch from the command line: its value, or whether it was there."""
    if name not in sys.argv:
        return None if has_value else False
    at = sys.argv.index(name)
    value = sys.argv[at + 1] if has_value else True
    del sys.argv[at:at + (2 if has_value else 1)]
    return value


def change_folders_one_at_a_time():
    """pyftpdlib's CWD tries the folder with a chdir of the whole process and
    goes back to where the process was: threads running it at once leave the
    process in one another's folders, and once such a folder is removed, every
    later CWD fails. One at a time, from a folder that stays."""
    change = FTPHandler.ftp_CWD
    lock = threading.Lock()

    def ftp_CWD(self, path):
        with lock:
            os.chdir("/")
            return change(self, path)

    FTPHandler.ftp_CWD = ftp_CWD


def delay_every_command(seconds):
    pre_process_command = FTPHandler.pre_process_command

    def delayed(self, line, cmd, arg):
        time.sleep(seconds)
        return pre_process_command(self, line, cmd, arg)

    FTPHandler.pre_process_command = delayed


if __name__ == "__main__":
    if take_switch("--no-mlsd"):
        FTPHandler.proto_cmds = {name: value for name, value in FTPHandler.proto_cmds.items()
                                 if name not in ("MLSD", "MLST")}
    if take_switch("--threaded"):
        pyftpd_server.FTPServer = ThreadedFTPServer
        change_folders_one_at_a_time()
    delay = take_switch("--delay", has_value=True)
    if delay:
        delay_every_command(float(delay) / 1000.0)
    logging.getLogger("pyftpdlib").setLevel(logging.DEBUG)
    sys.exit(pyftpd_server.main())
