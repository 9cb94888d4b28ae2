"""How a first publish grows with the site: ftpdeploy's wall time and peak
resident memory for sites of each size given, on the tests' vsftpd without
TLS on loopback, with its passive ports left to the system's whole range (a
real server's; the tests hold them to 50). Files of 1 KiB, 100 a folder.
Each figure is the best of ROUNDS publishes (RTQ_GROWTH_ROUNDS, default 2),
each into a folder of its own.
Usage (as root): python3 bench/site_growth.py FTPDEPLOY [FILES ...]"""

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


def publish(ftpservers, server, source, dest):
    """Seconds, processor seconds and peak resident KiB of one first publish."""
    arguments = ftpservers.tool_arguments(server, source, dest, skip="", host="ftp://" + server.host())
    started = time.monotonic()
    process = subprocess.Popen(arguments, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               stdin=subprocess.DEVNULL, env=ftpservers.tool_environment())
    _, status, usage = os.wait4(process.pid, 0)
    taken = time.monotonic() - started
    if status != 0:
        raise RuntimeError("ftpdeploy ended with %d" % status)
    return taken, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def main():
    tool = os.path.abspath(sys.argv[1])
    sizes = [int(value) for value in sys.argv[2:]] or [20000, 100000]
    work = tempfile.mkdtemp(prefix="rtq-growth-")
    try:
        figures = []
        for files in sizes:
            ftpservers, folder, source = bench.source_tree(os.path.dirname(tool), os.path.join(work, "s%d" % files),
                                                           files, max(1, files // 100), "html", 1024)
            os.environ["FTPDEPLOY"] = tool
            server = bench.plain_vsftpd(ftpservers, os.path.join(folder, "server"), wide_ports=True)
            try:
                rounds = [publish(ftpservers, server, source, "site%d" % index)
                          for index in range(int(os.environ.get("RTQ_GROWTH_ROUNDS", "2")))]
                seconds, cpu, peak = (min(values) for values in zip(*rounds))
            finally:
                server.stop()
            figures.append((files, seconds, peak))
            print("%d files: %.2f s, %.3f ms a file (ftpdeploy's processor %.3f ms a file), peak %.1f MiB"
                  % (files, seconds, 1000 * seconds / files, 1000 * cpu / files, peak / 1024.0), flush=True)
            shutil.rmtree(folder, ignore_errors=True)
        if len(figures) >= 2:
            (small, small_s, small_peak), (large, large_s, large_peak) = figures[0], figures[-1]
            print("%d / %d files: time x %.2f, memory %.2f KiB a file more" % (
                large, small, large_s / small_s, (large_peak - small_peak) / float(large - small)))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
