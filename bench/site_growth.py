"""How a first publish, and an unchanged re-run after it, grow with the site:
ftpdeploy's wall time, processor time and peak resident memory (GNU time's,
from wait4: a child of this script would start from the script's own
resident size, which then hides a smaller peak) for sites of each size given, on the tests' vsftpd without TLS on loopback,
with its passive ports left to the system's whole range (a real server's;
the tests hold them to 50). Files of 1 KiB, 100 a folder.
Each of ROUNDS rounds (RTQ_GROWTH_ROUNDS, default 2) publishes into a folder
of its own, then re-runs unchanged there, once by FTPDEPLOY and once by each
build given with --rerun-with, taking turns; each figure is the best of the
rounds. A re-run that sends a file is an error.
Usage (as root): python3 bench/site_growth.py FTPDEPLOY [FILES ...] [--rerun-with NAME=FTPDEPLOY ...]"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "ftpdeploy"))
import run as bench  # noqa: E402

TIME = "/usr/bin/time"


def measured(ftpservers, server, tool, source, dest, output):
    """Seconds, processor seconds and peak resident KiB of one run of tool,
    its output in the file output."""
    os.environ["FTPDEPLOY"] = tool
    arguments = ftpservers.tool_arguments(server, source, dest, skip="", host="ftp://" + server.host())
    usage = output + ".usage"
    with open(output, "wb") as stream:
        started = time.monotonic()
        status = subprocess.run([TIME, "-f", "%U %S %M", "-o", usage] + arguments, stdout=stream,
                                stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                env=ftpservers.tool_environment()).returncode
        taken = time.monotonic() - started
    if status != 0:
        raise RuntimeError("%s ended with %d; its output is in %s" % (tool, status, output))
    with open(usage) as stream:
        user, system, peak = stream.read().split()[-3:]
    return taken, float(user) + float(system), int(peak)


def unchanged(output, files):
    """That the run's output says it sent nothing and kept every file."""
    with open(output, encoding="utf-8", errors="replace") as stream:
        text = stream.read()
    if "sent 0 files" not in text or " %d unchanged," % files not in text:
        raise RuntimeError("the re-run was not unchanged: " + text[-400:])


def best(rounds):
    return tuple(min(values) for values in zip(*rounds))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("ftpdeploy")
    parser.add_argument("files", nargs="*", type=int)
    parser.add_argument("--rerun-with", action="append", default=[], metavar="NAME=FTPDEPLOY",
                        help="another build that re-runs each published site too, in turn")
    options = parser.parse_args()
    tool = os.path.abspath(options.ftpdeploy)
    rerunners = [("this", tool)] + [(name, os.path.abspath(path)) for name, path in
                                    (entry.split("=", 1) for entry in options.rerun_with)]
    sizes = options.files or [20000, 100000]
    count = int(os.environ.get("RTQ_GROWTH_ROUNDS", "2"))
    work = tempfile.mkdtemp(prefix="rtq-growth-")
    try:
        figures = []
        for files in sizes:
            ftpservers, folder, source = bench.source_tree(os.path.dirname(tool), os.path.join(work, "s%d" % files),
                                                           files, max(1, files // 100), "html", 1024)
            output = os.path.join(work, "output")
            server = bench.plain_vsftpd(ftpservers, os.path.join(folder, "server"), wide_ports=True)
            try:
                publishes, reruns = [], {name: [] for name, _ in rerunners}
                for index in range(count):
                    publishes.append(measured(ftpservers, server, tool, source, "site%d" % index, output))
                    for name, rerunner in rerunners:
                        reruns[name].append(measured(ftpservers, server, rerunner, source, "site%d" % index, output))
                        unchanged(output, files)
            finally:
                server.stop()
            seconds, cpu, peak = best(publishes)
            rerun = {name: best(values) for name, values in reruns.items()}
            figures.append((files, seconds, peak, rerun))
            print("%d files: %.2f s, %.3f ms a file (ftpdeploy's processor %.3f ms a file), peak %.1f MiB"
                  % (files, seconds, 1000 * seconds / files, 1000 * cpu / files, peak / 1024.0), flush=True)
            for name, (r_seconds, r_cpu, r_peak) in rerun.items():
                print("  unchanged re-run (%s): %.2f s (processor %.2f s), peak %.1f MiB; rounds: %s"
                      % (name, r_seconds, r_cpu, r_peak / 1024.0,
                         ", ".join("%.2f s %.1f MiB" % (taken, peak / 1024.0) for taken, _, peak in reruns[name])),
                      flush=True)
            shutil.rmtree(folder, ignore_errors=True)
        if len(figures) >= 2:
            (small, small_s, small_peak, small_rerun), (large, large_s, large_peak, large_rerun) = figures[0], figures[-1]
            print("%d / %d files: time x %.2f, memory %.2f KiB a file more" % (
                large, small, large_s / small_s, (large_peak - small_peak) / float(large - small)))
            for name, _ in rerunners:
                print("  unchanged re-run (%s): time x %.2f, memory %.2f KiB a file more" % (
                    name, large_rerun[name][0] / small_rerun[name][0],
                    (large_rerun[name][2] - small_rerun[name][2]) / float(large - small)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
