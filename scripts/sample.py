"""Publishes the example project to an FTP server on loopback and shows what
arrived. The server (pyftpdlib) lives in a temporary folder for the length of
the run; its account's password is the tests' throwaway one."""
import os
import shutil
import subprocess
import sys

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(REPOSITORY, "tests", "ftpdeploy"))

import ftpservers  # noqa: E402
from test_chain import prepare_example  # noqa: E402

BIN = os.path.join(REPOSITORY, "build", "bin")


def main():
    folder = ftpservers.make_temp("sample")
    try:
        server = ftpservers.Pyftpdlib(os.path.join(folder, "server"))
        try:
            base = os.path.join(folder, "shop")
            prepare_example(base, server)
            print("FTP server on %s, serving %s" % (server.host(), server.root))
            print("$ rtq-deploy %s Shop.Project" % base, flush=True)
            # build/bin/rtq-deploy starts the ftpdeploy beside it: PATH stays as it is.
            code = subprocess.call([os.path.join(BIN, "rtq-deploy"), base, "Shop.Project"],
                                   stdin=subprocess.DEVNULL)
            print("\nWhat arrived on the server:", flush=True)
            for top, folders, files in sorted(os.walk(server.root)):
                folders.sort()
                for name in sorted(files):
                    path = os.path.join(top, name)
                    print("  %-40s %6d bytes" % (os.path.relpath(path, server.root),
                                                os.path.getsize(path)), flush=True)
            return code
        finally:
            server.stop()
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
