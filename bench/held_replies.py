"""ftpdeploy against inetutils-ftpd, a server that writes its 226 behind
Nagle. Unpacks Debian's inetutils-ftpd (apt-get download, dpkg -x) into the
work folder, starts it per connection from a small acceptor on a free
loopback port (as inetd would), with a local account of its own, and times
the first publish of FILES files of 8 KiB, best of ROUNDS.
Usage (as root): python3 bench/held_replies.py FTPDEPLOY [FILES] [ROUNDS]"""

import glob
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "ftpdeploy"))


def unpack(work):
    subprocess.run(["apt-get", "download", "-q", "-o", "APT::Sandbox::User=root", "inetutils-ftpd"],
                   cwd=work, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["dpkg", "-x", glob.glob(os.path.join(work, "inetutils-ftpd_*.deb"))[0],
                    os.path.join(work, "root")], check=True)
    return os.path.join(work, "root", "usr", "sbin", "ftpd")


def accept(listener, ftpd, stopped):
    """Each connection goes to a fresh ftpd on its standard input and output."""
    while not stopped.is_set():
        try:
            connection, _ = listener.accept()
        except OSError:
            return
        subprocess.Popen([ftpd], stdin=connection, stdout=connection, stderr=subprocess.DEVNULL)
        connection.close()


def main():
    os.environ.setdefault("FTPDEPLOY", sys.argv[1])
    import ftpservers
    files = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 3
    work = tempfile.mkdtemp(prefix="rtq-held-")
    user = "heldftp%d" % (os.getpid() % 100000)
    home = os.path.join(work, "home")
    stopped = threading.Event()
    try:
        ftpd = unpack(work)
        os.chmod(work, 0o755)
        subprocess.run(["useradd", "-M", "-d", home, "-s", "/bin/sh", user], check=True)
        os.makedirs(home)
        ftpservers.set_password(user, home)
        source = os.path.join(work, "source")
        for index in range(files):
            ftpservers.write(os.path.join(source, "d%02d" % (index % 20), "f%05d.bin" % index), os.urandom(8192))
        listener = socket.socket()
        listener.bind(("127.0.0.1", 0))
        listener.listen(64)
        threading.Thread(target=accept, args=(listener, ftpd, stopped), daemon=True).start()

        class Server(ftpservers.Server):
            pass
        server = Server()
        server.port = listener.getsockname()[1]
        server.user = user
        times = []
        for index in range(rounds):
            started = time.monotonic()
            result = ftpservers.run_tool(server, source, "site%d" % index, skip="", host="ftp://" + server.host(),
                                         timeout=600)
            times.append(time.monotonic() - started)
            if result.code != 0:
                raise RuntimeError(repr(result))
        print("%d files of 8 KiB to inetutils-ftpd, -parallel 4: best %.2f s, all %s"
              % (files, min(times), " ".join("%.2f" % t for t in times)))
    finally:
        stopped.set()
        ftpservers.remove_account(user)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
