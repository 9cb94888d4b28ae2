"""An unchanged re-run's wall and processor time on the tests' vsftpd without
TLS on loopback (passive ports the system's whole range): FILES files of
1 KiB in FOLDERS folders, published once by the first build, then re-run
unchanged by each build given and by rclone sync, taking turns round by
round; user and system seconds from GNU time (those of the best round,
and the median of their sum). With --perf FILE, one more
re-run of the first build under `perf record --call-graph dwarf` into FILE.
Usage (as root): python3 bench/rerun_cpu.py [--rounds N] [--files N] [--folders N]
    [--perf FILE] [--no-rclone] NAME=FTPDEPLOY ..."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import listing_rerun  # noqa: E402
import run as bench  # noqa: E402

TIME = "/usr/bin/time"


def timed(arguments, environment, prefix=()):
    """Wall, user and system seconds of one run that must send nothing."""
    usage = tempfile.NamedTemporaryFile(delete=False)
    usage.close()
    try:
        started = time.monotonic()
        done = subprocess.run(list(prefix) + [TIME, "-f", "%U %S", "-o", usage.name] + arguments,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                              env=environment, timeout=1800)
        taken = time.monotonic() - started
        with open(usage.name) as stream:
            user, system = stream.read().split()[-2:]
    finally:
        os.unlink(usage.name)
    output = done.stdout.decode(errors="replace")
    if done.returncode != 0 or (arguments[0] != "rclone" and "sent 0 files" not in output):
        raise RuntimeError("%s: not an unchanged re-run: %s" % (arguments[0], output[-800:]))
    return taken, float(user), float(system)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--files", type=int, default=100000)
    parser.add_argument("--folders", type=int, default=1000)
    parser.add_argument("--perf")
    parser.add_argument("--no-rclone", action="store_true")
    parser.add_argument("tools", nargs="+")
    options = parser.parse_args()
    tools = [(tool.split("=", 1)[0], os.path.abspath(tool.split("=", 1)[1])) for tool in options.tools]
    work = tempfile.mkdtemp(prefix="rtq-rerun-cpu-")
    try:
        ftpservers, folder, source = bench.source_tree(os.path.dirname(tools[0][1]), os.path.join(work, "site"),
                                                       options.files, options.folders, "html", 1024)
        os.environ["FTPDEPLOY"] = tools[0][1]
        server = bench.plain_vsftpd(ftpservers, os.path.join(folder, "server"), wide_ports=True)
        try:
            environment = ftpservers.tool_environment()
            arguments = ftpservers.tool_arguments(server, source, "site", skip="", host="ftp://" + server.host())
            cases = [(name, [tool] + arguments[1:], environment) for name, tool in tools]
            if not options.no_rclone:
                rclone = listing_rerun.rclone_environment(server, ftpservers.PASSWORD)
                subprocess.run(["rclone", "mkdir", "bench:rclone"], env=rclone, check=True)
                cases.append(("rclone sync", ["rclone", "sync", source, "bench:rclone"], rclone))
            # The first publish: ftpdeploy's builds share one destination.
            subprocess.run(cases[0][1], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT,
                           stdin=subprocess.DEVNULL, env=environment, check=True, timeout=1800)
            if not options.no_rclone:
                subprocess.run(cases[-1][1], env=cases[-1][2], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               check=True, timeout=1800)
            figures = {name: [] for name, _, _ in cases}
            for _ in range(options.rounds):
                for name, command, env in cases:
                    figures[name].append(timed(command, env))
            print("| client | re-run s (best) | rounds s | user s | sys s | user+sys s (median) |")
            print("|---|---:|---|---:|---:|---:|")
            for name, values in figures.items():
                wall, user, system = min(values)
                print("| %s | %.3f | %s | %.2f | %.2f | %.2f |" % (
                    name, wall, " ".join("%.2f" % v[0] for v in values), user, system,
                    statistics.median(v[1] + v[2] for v in values)))
            if options.perf:
                timed(cases[0][1], environment,
                      ("perf", "record", "--call-graph", "dwarf,16384", "-F", "4000", "-o", options.perf, "--"))
        finally:
            server.stop()
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
