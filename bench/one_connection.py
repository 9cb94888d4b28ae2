#!/usr/bin/env python3
"""A first publish over one connection to the tests' servers on loopback,
plain FTP (vsftpd, ProFTPD, Pure-FTPd): ftpdeploy -parallel=1 (one build or
more) against lftp mirror -R, plain and with xfer:use-temp-file (which
renames into place as ftpdeploy does), taking turns round by round, each into
a destination of its own. Seconds: the best of ROUNDS.
Usage (as root): bench/one_connection.py [--rounds N] [--files N] [--folders N] [--kib N]
    [--servers vsftpd,proftpd,pureftpd] NAME=FTPDEPLOY ..."""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "ftpdeploy"))
import ftpservers  # noqa: E402


def start(kind, folder, certificates):
    os.makedirs(folder)
    if kind == "vsftpd":
        return ftpservers.Vsftpd(folder, certificates, force_tls=False, tls=False)
    if kind == "proftpd":
        return ftpservers.Proftpd(folder, certificates, tls=False)
    return ftpservers.PureFtpd(folder, certificates, tls=False)


def count_files(top):
    return sum(len(names) for _, _, names in os.walk(top))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--folders", type=int, default=10)
    parser.add_argument("--kib", type=int, default=8)
    parser.add_argument("--servers", default="vsftpd,proftpd,pureftpd")
    parser.add_argument("builds", nargs="+", help="NAME=path of an ftpdeploy")
    arguments = parser.parse_args()
    builds = [build.split("=", 1) for build in arguments.builds]
    work = tempfile.mkdtemp(prefix="rtq-one-connection-")
    os.chmod(work, 0o755)
    try:
        source = os.path.join(work, "source")
        for index in range(arguments.files):
            folder = os.path.join(source, "d%03d" % (index % arguments.folders))
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "f%05d.bin" % index), "wb") as stream:
                stream.write(os.urandom(arguments.kib << 10))
        for parent, _, _ in os.walk(source):
            os.chmod(parent, 0o755)
        certificates = ftpservers.Certificates(work)
        for kind in arguments.servers.split(","):
            server = start(kind, os.path.join(work, kind), certificates)
            taken = {}

            def timed(name, command, dest):
                started = time.perf_counter()
                done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                      stdin=subprocess.DEVNULL, timeout=900,
                                      env=ftpservers.tool_environment())
                seconds = time.perf_counter() - started
                if done.returncode != 0:
                    raise RuntimeError("%s: %s" % (name, done.stdout.decode(errors="replace")))
                sent = count_files(server.remote(dest))
                # ftpdeploy's state file is one more.
                if sent < arguments.files:
                    raise RuntimeError("%s sent %d of %d files" % (name, sent, arguments.files))
                taken.setdefault(name, []).append(seconds)
                shutil.rmtree(server.remote(dest), ignore_errors=True)

            def lftp(name, dest, temp):
                settings = "set ftp:ssl-allow no; set net:max-retries 1; "
                if temp:
                    settings += "set xfer:use-temp-file yes; "
                timed(name, ["lftp", "-u", server.user + "," + ftpservers.PASSWORD,
                             "-p", str(server.port), "-e",
                             settings + "mirror -R %s %s; quit" % (source, dest), "127.0.0.1"],
                      dest)

            try:
                for round_ in range(arguments.rounds):
                    for name, path in builds:
                        os.environ["FTPDEPLOY"] = path
                        dest = "%s-%d" % (name, round_)
                        timed(name, ftpservers.tool_arguments(
                            server, source, dest, "-parallel=1", skip="",
                            host="ftp://" + server.host()), dest)
                    lftp("lftp mirror -R", "lftp-%d" % round_, False)
                    lftp("lftp, temp files", "lftpt-%d" % round_, True)
            finally:
                server.stop()
            lftp_best = min(taken["lftp mirror -R"])
            print("\n%s plain, %d files of %d KiB in %d folders, one connection, best of %d"
                  % (kind, arguments.files, arguments.kib, arguments.folders, arguments.rounds))
            print("| client | seconds | / lftp | / lftp with temp files |")
            print("|---|---:|---:|---:|")
            for name, values in taken.items():
                print("| %s | %.3f | %.2f | %.2f |" % (name, min(values), min(values) / lftp_best,
                                                     min(values) / min(taken["lftp, temp files"])),
                      flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
