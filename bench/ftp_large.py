#!/usr/bin/env python3
"""One large file over FTP to the tests' servers on loopback (vsftpd plain and
over TLS, each also without its lock on uploaded files, "-nolock"; ProFTPD
and Pure-FTPd over TLS, Pure-FTPd plain): ftpdeploy builds or settings (by name) and
curl -T taking turns round by round; the best wall time of each with its
client processor seconds.
Usage: bench/ftp_large.py [--rounds N] [--mib M] [--servers ...] NAME=FTPDEPLOY[,VAR=VALUE]..."""
import argparse
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "ftpdeploy"))
import ftpservers  # noqa: E402


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def start(kind, folder, certificates):
    """The server, the -Host the tool takes, curl's URL base and switches."""
    os.makedirs(folder)
    lock = not kind.endswith("-nolock")
    if kind.startswith("vsftpd-plain"):
        server = ftpservers.Vsftpd(folder, certificates, force_tls=False, tls=False,
                                   lock_uploads=lock)
        return server, "ftp://" + server.host(), "ftp://%s/" % server.host(), []
    tls = ["--ssl-reqd", "--cacert", certificates.ca, "--tls-max", "1.2"]
    if kind.startswith("vsftpd-tls"):
        server = ftpservers.Vsftpd(folder, certificates, force_tls=True, lock_uploads=lock)
        return server, server.host(), "ftp://%s/" % server.host(), tls
    if kind.startswith("pureftpd-plain"):
        server = ftpservers.PureFtpd(folder, certificates, tls=False)
        return server, "ftp://" + server.host(), "ftp://%s/" % server.host(), []
    if kind.startswith("pureftpd-tls"):
        server = ftpservers.PureFtpd(folder, certificates)
        return server, server.host(), "ftp://%s/" % server.host(), tls
    server = ftpservers.Proftpd(folder, certificates)
    return server, server.host(), "ftp://%s/" % server.host(), tls


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--mib", type=int, default=512)
    parser.add_argument("--servers", default="vsftpd-plain,vsftpd-tls,proftpd-tls,"
                        "vsftpd-plain-nolock,vsftpd-tls-nolock")
    parser.add_argument("builds", nargs="+", help="NAME=path of an ftpdeploy[,VAR=VALUE]")
    arguments = parser.parse_args()
    builds = []
    for build in arguments.builds:
        name, rest = build.split("=", 1)
        path, *settings = rest.split(",")
        builds.append((name, path, dict(setting.split("=", 1) for setting in settings)))
    work = tempfile.mkdtemp(prefix="rtq-ftp-large-")
    os.chmod(work, 0o755)
    try:
        source = os.path.join(work, "large")
        os.makedirs(source)
        os.chmod(source, 0o755)
        local = os.path.join(source, "large.bin")
        block = os.urandom(1 << 20)
        with open(local, "wb") as stream:
            for _ in range(arguments.mib):
                stream.write(block)
        certificates = ftpservers.Certificates(work)
        for kind in arguments.servers.split(","):
            server, host, base, switches = start(kind, os.path.join(work, kind), certificates)
            taken = {}

            def timed(name, command, target, environment=None):
                cpu, started = children_cpu(), time.monotonic()
                done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                      stdin=subprocess.DEVNULL, timeout=900,
                                      env=ftpservers.tool_environment(extra=environment))
                figures = (time.monotonic() - started, children_cpu() - cpu)
                if done.returncode != 0:
                    raise RuntimeError("%s: %s" % (name, done.stdout.decode(errors="replace")))
                if os.path.getsize(target) != arguments.mib << 20:
                    raise RuntimeError("%s did not send the whole file" % name)
                taken.setdefault(name, []).append(figures)
                os.remove(target)

            try:
                for round_ in range(arguments.rounds):
                    for name, path, environment in builds:
                        os.environ["FTPDEPLOY"] = path
                        dest = "%s-%d" % (name, round_)
                        command = ftpservers.tool_arguments(
                            server, source, dest, "-cacert=" + certificates.ca, skip="", host=host)
                        timed(name, command, server.remote(dest, "large.bin"), environment)
                    timed("curl -T", ["curl", "-sS", "-T", local, "--user",
                                      server.user + ":" + ftpservers.PASSWORD] + switches
                          + [base + "curl.bin"], server.remote("curl.bin"))
                    print("%s round %d: %s" % (kind, round_ + 1, ", ".join(
                        "%s %.2f s" % (name, values[-1][0]) for name, values in taken.items())),
                        flush=True)
            finally:
                server.stop()
            curl = min(taken["curl -T"])[0]
            print("| server | client | seconds (best of %d) | MiB/s | client cpu s | time / curl's |"
                  % arguments.rounds)
            print("|---|---|---:|---:|---:|---:|")
            for name in [name for name, _, _ in builds] + ["curl -T"]:
                seconds, cpu = min(taken[name])
                print("| %s | %s | %.2f | %.0f | %.2f | %.2f |" % (
                    kind, name, seconds, arguments.mib / seconds, cpu, seconds / curl), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
