"""The tests' pyftpdlib server (tests/ftpdeploy/pyftpd_server.py) with every
command in its log ("<- COMMAND" lines, pyftpdlib's own debug lines), and
with --no-mlsd, without MLSD and MLST, as servers that list only by LIST."""
import logging
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "tests", "ftpdeploy"))
from pyftpdlib.handlers import FTPHandler  # noqa: E402

import pyftpd_server  # noqa: E402

if __name__ == "__main__":
    if "--no-mlsd" in sys.argv:
        sys.argv.remove("--no-mlsd")
        FTPHandler.proto_cmds = {name: value for name, value in FTPHandler.proto_cmds.items()
                                 if name not in ("MLSD", "MLST")}
    logging.getLogger("pyftpdlib").setLevel(logging.DEBUG)
    sys.exit(pyftpd_server.main())
