"""One large file to a server that answers every command DELAY ms late
(bench/counting_ftpd.py --threaded, with MLSD and without): ftpdeploy (one
build or more, before and after a change) against curl -T, the clients taking
turns round by round; each ftpdeploy run publishes into a destination of its
own that does not exist yet, curl -T writes the file under a new name in the
server's root. Seconds: the best of ROUNDS; commands: as the server logged
them in the last round.
Usage (as root): python3 bench/large_rtt.py [--rounds N] [--mib N] [--delay MS]
    NAME=FTPDEPLOY[,OPTION...] ..."""

import argparse
import collections
import os
import shutil
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import listing_rerun  # noqa: E402
import run as bench  # noqa: E402


def measure(ftpservers, server, source, tools, rounds):
    """name -> (best seconds, the commands of the last round)."""
    local = os.path.join(source, "large.bin")
    size = os.path.getsize(local)

    def ftpdeploy(binary, dest):
        listing_rerun.run_ftpdeploy(ftpservers, server, source, binary, dest)
        return server.remote(dest, "large.bin")

    def curl(dest):
        bench.run(["curl", "-sS", "-T", local, "--user", server.user + ":" + ftpservers.PASSWORD,
                   "ftp://%s/%s.bin" % (server.host(), dest)])
        return server.remote(dest + ".bin")

    cases = {name: (lambda round_, binary=binary, name=name: ftpdeploy(binary, "%s-%d" % (name, round_)))
             for name, binary in tools}
    cases["curl -T"] = lambda round_: curl("curl-%d" % round_)
    figures = collections.defaultdict(list)
    last = {}
    for round_ in range(rounds):
        for name, run_once in cases.items():
            before = len(server.commands())
            start = time.perf_counter()
            written = run_once(round_)
            figures[name].append(time.perf_counter() - start)
            last[name] = server.commands()[before:]
            if os.path.getsize(written) != size:
                raise RuntimeError("%s left %d of %d bytes" % (name, os.path.getsize(written), size))
            os.remove(written)
    return {name: (min(values), last[name]) for name, values in figures.items()}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--mib", type=int, default=512)
    parser.add_argument("--delay", type=int, default=10)
    parser.add_argument("tools", nargs="+")
    options = parser.parse_args()
    tools = [(tool.split("=", 1)[0], tool.split("=", 1)[1]) for tool in options.tools]
    bin_dir = os.path.dirname(os.path.abspath(tools[0][1].split(",")[0]))
    work = tempfile.mkdtemp(prefix="rtq-large-rtt-")
    try:
        for mlsd in (True, False):
            kind = "MLSD" if mlsd else "no MLSD"
            ftpservers, folder, _ = bench.source_tree(bin_dir, os.path.join(work, kind.replace(" ", "-")),
                                                      0, 1, "bin", 0)
            source = bench.large_file(folder, options.mib)
            server = bench.CountingPyftpdlib(ftpservers, os.path.join(folder, "server"), mlsd, options.delay)
            try:
                results = measure(ftpservers, server, source, tools, options.rounds)
            finally:
                server.stop()
            print("\npyftpdlib, %s, every command %d ms late: one file of %d MiB, best of %d"
                  % (kind, options.delay, options.mib, options.rounds))
            print("| client | seconds | MiB/s | commands | / curl -T |")
            print("|---|---:|---:|---:|---:|")
            base = results["curl -T"][0]
            for name, (seconds, verbs) in results.items():
                print("| %s | %.3f | %.0f | %d | %.3f |" % (name, seconds, options.mib / seconds, len(verbs),
                                                           seconds / base))
            for name, (seconds, verbs) in results.items():
                print("%s: %s" % (name, ", ".join("%s %d" % item for item in collections.Counter(verbs).most_common())))
            sys.stdout.flush()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
