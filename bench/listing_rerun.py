"""Unchanged re-runs that must list many folders: ftpdeploy (one build or
two, before and after a change) against rclone sync (8 checkers, its
default) and lftp mirror -R -P 4, each into a destination of its own on the
same server, the tools taking turns round by round; each time the best of
ROUNDS. Servers: the bench's pyftpdlib answering every command DELAY ms late
(counting_ftpd.py --threaded), and the tests' vsftpd without TLS.
Usage (as root): python3 bench/listing_rerun.py [--rounds N] [--delay-files N]
    [--delay-folders N] [--vsftpd-files N] [--vsftpd-folders N]
    [--skip-delay | --skip-vsftpd] [--no-lftp] NAME=FTPDEPLOY[,OPTION...] ...
(rclone and lftp from Debian: bash scripts/install-deps.sh bench)"""

import argparse
import collections
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run as bench  # noqa: E402


def rclone_environment(server, password):
    obscured = subprocess.run(["rclone", "obscure", password], stdout=subprocess.PIPE, text=True,
                              check=True).stdout.strip()
    host, port = server.host().rsplit(":", 1)
    return dict(os.environ, RCLONE_CONFIG_BENCH_TYPE="ftp", RCLONE_CONFIG_BENCH_HOST=host,
                RCLONE_CONFIG_BENCH_PORT=port, RCLONE_CONFIG_BENCH_USER=server.user,
                RCLONE_CONFIG_BENCH_PASS=obscured)


def run_ftpdeploy(ftpservers, server, source, binary, dest):
    """One run of BINARY[,OPTION...] into dest over plain FTP: its output."""
    binary, *extra = binary.split(",")
    arguments = ftpservers.tool_arguments(server, source, dest, *extra, skip="",
                                          host="ftp://" + server.host())
    arguments[0] = binary
    done = subprocess.run(arguments, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          stdin=subprocess.DEVNULL, env=ftpservers.tool_environment(), timeout=1800)
    if done.returncode != 0:
        raise RuntimeError("%s: %s" % (binary, done.stdout[-2000:]))
    return done.stdout.decode(errors="replace")


def workload(ftpservers, server, source, tools, rounds, commands, with_lftp):
    """name -> (best re-run seconds, commands of the last re-run)."""
    password = ftpservers.PASSWORD
    environment = rclone_environment(server, password)

    def ftpdeploy(binary, dest):
        return run_ftpdeploy(ftpservers, server, source, binary, dest)

    def rclone(dest):
        bench.run(["rclone", "sync", source, "bench:" + dest], env=environment)

    def lftp(dest):
        bench.run(["lftp", "-u", server.user + "," + password, "-p", server.host().rsplit(":", 1)[1], "-e",
                   "set ftp:ssl-allow no; set net:max-retries 1; mirror -R -P 4 --only-newer %s %s; quit"
                   % (source, dest), "127.0.0.1"])

    cases = {}
    for name, binary in tools:
        cases[name] = (lambda binary=binary, dest=name: ftpdeploy(binary, dest))
    cases["rclone sync"] = lambda: rclone("rclone")
    if with_lftp:
        cases["lftp mirror -R -P 4"] = lambda: lftp("lftp")
    bench.run(["rclone", "mkdir", "bench:rclone"], env=environment)
    for name, measure in cases.items():
        measure()  # the first publish
    figures = collections.defaultdict(list)
    last = {}
    for _ in range(rounds):
        for name, measure in cases.items():
            before = len(commands())
            start = time.perf_counter()
            output = measure()
            figures[name].append(time.perf_counter() - start)
            last[name] = commands()[before:]
            if output is not None and "sent 0 files" not in output:
                raise RuntimeError("%s sent files in its re-run: %s" % (name, output[-500:]))
    return {name: (min(values), last[name]) for name, values in figures.items()}


def report(title, results, first):
    print("\n" + title)
    print("| client | re-run s | commands | / %s |" % first)
    print("|---|---:|---:|---:|")
    base = results[first][0]
    for name, (seconds, verbs) in results.items():
        print("| %s | %.3f | %d | %.3f |" % (name, seconds, len(verbs), seconds / base))
    for name, (seconds, verbs) in results.items():
        counts = collections.Counter(verbs)
        print("%s: %s" % (name, ", ".join("%s %d" % item for item in counts.most_common())))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--delay", type=int, default=10)
    parser.add_argument("--delay-files", type=int, default=2000)
    parser.add_argument("--delay-folders", type=int, default=20)
    parser.add_argument("--vsftpd-files", type=int, default=20000)
    parser.add_argument("--vsftpd-folders", type=int, default=1000)
    parser.add_argument("--skip-delay", action="store_true")
    parser.add_argument("--skip-vsftpd", action="store_true")
    parser.add_argument("--no-lftp", action="store_true")
    parser.add_argument("tools", nargs="+")
    options = parser.parse_args()
    tools = [(tool.split("=", 1)[0], tool.split("=", 1)[1]) for tool in options.tools]
    bin_dir = os.path.dirname(os.path.abspath(tools[0][1].split(",")[0]))
    work = tempfile.mkdtemp(prefix="rtq-listing-")

    def measured(name, files, folders, start_server, title):
        ftpservers, folder, source = bench.source_tree(bin_dir, os.path.join(work, name), files, folders,
                                                       "html", 1024)
        # tool_arguments() wants one; each client names its own.
        os.environ["FTPDEPLOY"] = os.path.abspath(tools[0][1].split(",")[0])
        server = start_server(ftpservers, os.path.join(folder, "server"))
        try:
            results = workload(ftpservers, server, source, tools, options.rounds, server.commands,
                               not options.no_lftp)
        finally:
            server.stop()
        report("%s: %d files in %d folders, best of %d" % (title, files, folders, options.rounds),
               results, "rclone sync")

    try:
        if not options.skip_delay:
            measured("delay", options.delay_files, options.delay_folders,
                     lambda ftpservers, folder: bench.CountingPyftpdlib(ftpservers, folder, True, options.delay),
                     "pyftpdlib with MLSD, every command %d ms late" % options.delay)
        if not options.skip_vsftpd:
            measured("vsftpd", options.vsftpd_files, options.vsftpd_folders, bench.counting_vsftpd,
                     "vsftpd of the tests without TLS")
    finally:
        shutil.rmtree(work, ignore_errors=True)

if __name__ == "__main__":
    main()
