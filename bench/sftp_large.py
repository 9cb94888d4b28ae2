#!/usr/bin/env python3
"""One large file to the tests' sshd on loopback: ftpdeploy builds (by name)
and scp taking turns round by round; the best wall time of each with its
client processor seconds, then one traced run of each build that counts
its poll(2) calls that came back at once, ready only to write.
Usage: bench/sftp_large.py [--rounds N] [--mib M] NAME=FTPDEPLOY..."""
import argparse
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "ftpdeploy"))
import ftpservers  # noqa: E402
import sshservers  # noqa: E402

AT_ONCE_TO_WRITE = re.compile(r"poll\(.*, [1-9]\d*\) = \d+ \(\[\{fd=\d+, revents=POLLOUT\}\]\)")


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--mib", type=int, default=512)
    parser.add_argument("builds", nargs="+", help="NAME=path of an ftpdeploy")
    arguments = parser.parse_args()
    builds = [build.split("=", 1) for build in arguments.builds]
    work = tempfile.mkdtemp(prefix="rtq-sftp-large-")
    os.chmod(work, 0o755)
    try:
        source = os.path.join(work, "large")
        os.makedirs(source)
        os.chmod(source, 0o755)
        block = os.urandom(1 << 20)
        with open(os.path.join(source, "large.bin"), "wb") as stream:
            for _ in range(arguments.mib):
                stream.write(block)
        os.makedirs(os.path.join(work, "server"))
        server = sshservers.Sshd(os.path.join(work, "server"), client_key=True)
        known_hosts = server.known_hosts(os.path.join(work, "known_hosts"))
        taken = {}

        def timed(name, command, dest):
            cpu, started = children_cpu(), time.monotonic()
            done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  stdin=subprocess.DEVNULL, timeout=900, env=ftpservers.tool_environment())
            figures = (time.monotonic() - started, children_cpu() - cpu)
            if done.returncode != 0:
                raise RuntimeError("%s: %s" % (name, done.stdout.decode(errors="replace")))
            if os.path.getsize(server.remote(dest)) != arguments.mib << 20:
                raise RuntimeError("%s did not send the whole file" % name)
            taken.setdefault(name, []).append(figures)

        def tool(path, dest):
            os.environ["FTPDEPLOY"] = path
            return ftpservers.tool_arguments(server, source, dest, "-knownhosts=" + known_hosts, skip="")

        try:
            for round_ in range(arguments.rounds):
                for name, path in builds:
                    dest = "%s-%d" % (name, round_)
                    timed(name, tool(path, dest), dest + "/large.bin")
                    shutil.rmtree(server.remote(dest))
                timed("scp", ["scp", "-q", "-i", server.client_key, "-o", "IdentitiesOnly=yes", "-o",
                              "BatchMode=yes", "-o", "UserKnownHostsFile=" + known_hosts, "-o",
                              "StrictHostKeyChecking=yes", "-P", str(server.port),
                              os.path.join(source, "large.bin"), "%s@127.0.0.1:scp.bin" % server.user],
                      "scp.bin")
                os.remove(server.remote("scp.bin"))
                print("round %d: %s" % (round_ + 1, ", ".join("%s %.2f s" % (name, values[-1][0])
                                                              for name, values in taken.items())), flush=True)
            at_once = {}
            for name, path in builds:
                trace = os.path.join(work, "trace-" + name)
                subprocess.run(["strace", "-f", "-qq", "-e", "trace=poll", "-o", trace]
                               + tool(path, "traced-" + name), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=900, env=ftpservers.tool_environment(),
                               check=True)
                with open(trace) as stream:
                    at_once[name] = sum(1 for line in stream if AT_ONCE_TO_WRITE.search(line))
        finally:
            server.stop()
        scp = min(taken["scp"])[0]
        print("| client | seconds (best of %d) | MiB/s | client cpu s | time / scp's | "
              "waits back at once, ready only to write |" % arguments.rounds)
        print("|---|---:|---:|---:|---:|---:|")
        for name in [name for name, _ in builds] + ["scp"]:
            seconds, cpu = min(taken[name])
            print("| %s | %.2f | %.0f | %.2f | %.2f | %s |" % (name, seconds, arguments.mib / seconds, cpu,
                                                           seconds / scp, at_once.get(name, "")))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
