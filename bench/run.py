"""Runs the benchmarks and writes their figures into bench/RESULTS.md.

Every figure is a ratio of two things measured in this one run, each the
best of several rounds that take turns: the machines are shared, and what
others do only ever adds time, so the best round is the steadiest measure,
and a machine that slows down for a while slows both sides alike.
"""
import argparse
import collections
import concurrent.futures
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RESULTS = os.path.join(HERE, "RESULTS.md")
BEGIN = "<!-- figures: written by bench/run.sh -->"
END = "<!-- end of figures -->"
MIB = 1024 * 1024

PYTHON_READER = r"""
import resource, subprocess, sys, time
start = time.perf_counter()
child = subprocess.Popen([sys.argv[1], "bytes", sys.argv[2]], stdout=subprocess.PIPE, bufsize=0)
total = 0
while True:
    chunk = child.stdout.read(1024)
    if not chunk:
        break
    total += len(chunk)
child.wait()
usage = resource.getrusage(resource.RUSAGE_SELF)
print("%.6f %.6f %d" % (time.perf_counter() - start, usage.ru_utime + usage.ru_stime, total))
"""


def run(command, **kwargs):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kwargs)
    if done.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(command), done.returncode, done.stderr))
    return done.stdout


def timed(command, **kwargs):
    start = time.perf_counter()
    run(command, **kwargs)
    return time.perf_counter() - start


def take_turns(rounds, cases):
    """cases: name -> function giving one time; the best by name."""
    taken = {name: [] for name in cases}
    for _ in range(rounds):
        for name, measure in cases.items():
            taken[name].append(measure())
    return {name: min(values) for name, values in taken.items()}, taken


def relay_throughput(bin_dir, rounds, size):
    writer = os.path.join(bin_dir, "bench_writer")
    relay = os.path.join(bin_dir, "bench_relay")

    processor = {}

    def measured(name, command):
        def once():
            wall, cpu, _ = run(command).split()
            processor.setdefault(name, []).append(float(cpu))
            return float(wall)
        return once

    best, _ = take_turns(rounds, {
        "runner": measured("runner", [relay, "throughput", "runner", writer, str(size)]),
        "bare1k": measured("bare1k", [relay, "throughput", "bare:1024", writer, str(size)]),
        "bare64k": measured("bare64k", [relay, "throughput", "bare:65536", writer, str(size)]),
        "python": measured("python", ["/usr/bin/python3", "-c", PYTHON_READER, writer, str(size)]),
    })
    speed = {name: size / seconds / MIB for name, seconds in best.items()}
    reader = {name: size / min(values) / MIB for name, values in processor.items()}
    return speed, reader


def relay_instructions(bin_dir, size=16 * MIB):
    """Instructions that the reading process executes per 1024-byte chunk
    (callgrind counts them the same on a busy machine as on a quiet one)."""
    if not shutil.which("valgrind"):
        return None
    writer = os.path.join(bin_dir, "bench_writer")
    relay = os.path.join(bin_dir, "bench_relay")
    counts = {}
    with tempfile.TemporaryDirectory() as folder:
        for mode in ("runner", "bare:1024"):
            out = os.path.join(folder, "callgrind.out")
            done = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + out,
                                   relay, "throughput", mode, writer, str(size)],
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            collected = [line for line in done.stderr.splitlines() if "Collected :" in line]
            if done.returncode != 0 or not collected:
                return None
            counts[mode] = int(collected[-1].split()[-1]) / (size / 1024)
    return counts


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def relay_latency(bin_dir, lines):
    writer = os.path.join(bin_dir, "bench_writer")
    relay = os.path.join(bin_dir, "bench_relay")
    figures = {}
    for mode in ("runner", "bare:1024"):
        delays = [int(line) / 1000.0 for line in run([relay, "latency", mode, writer, str(lines), "10"]).split()]
        figures[mode] = (statistics.median(delays), percentile(delays, 0.99), max(delays))
    return figures


def platform_overhead(bin_dir, work, rounds, count):
    project = os.path.join(work, "overhead")
    tools = os.path.join(project, "bin")
    os.makedirs(tools)
    tool = os.path.join(tools, "ftpdeploy")
    shutil.copy(os.path.join(bin_dir, "bench_exit"), tool)
    with open(os.path.join(project, "shop.deploy"), "w") as deploy:
        deploy.write("<Deploy>\n")
        for index in range(count):
            deploy.write('  <Platform Name="p%04d.platform" Role="web" Provider="ftpdeploy" path="/site" skip="App_Data"/>\n'
                         % index)
        deploy.write("</Deploy>\n")
    for index in range(count):
        with open(os.path.join(project, "p%04d.platform" % index), "w") as platform:
            platform.write('<Platform>\n  <Host Role="web" name="ftp%04d.example.com" user="deployer" password="pw"/>\n'
                           '</Platform>\n' % index)
    environment = dict(os.environ, PATH=tools + os.pathsep + os.environ.get("PATH", ""))
    # rtq-deploy and its library beside the stand-in: a bare tool name is
    # looked for beside the running program first, and bin_dir holds the
    # real ftpdeploy.
    for name in ("rtq-deploy", "veltrane.rtq.deployment-provider.so"):
        shutil.copy2(os.path.join(bin_dir, name), tools)
    deploy_command = [os.path.join(tools, "rtq-deploy"), project + "/", "Shop.Project"]
    loop_command = [os.path.join(bin_dir, "bench_spawn_loop"), tool, str(count)]
    with open(os.devnull, "w") as sink:
        def deploy():
            start = time.perf_counter()
            subprocess.run(deploy_command, env=environment, stdout=sink, stderr=sink, check=True)
            return time.perf_counter() - start

        def loop():
            start = time.perf_counter()
            subprocess.run(loop_command, env=environment, stdout=sink, stderr=sink, check=True)
            return time.perf_counter() - start

        medians, _ = take_turns(rounds, {"rtq-deploy": deploy, "spawn loop": loop})
    return medians


def descriptor_loading(bin_dir, work, rounds, hosts):
    path = os.path.join(work, "big.platform")
    with open(path, "w") as platform:
        platform.write("<Platform>\n")
        for index in range(1, hosts + 1):
            platform.write('  <Host Role="role%06d" name="host%06d.example.com" port="8172" sitename="Site%06d" '
                           'user="deployer" password="secret%06d" requires-secure-connect="yes"/>\n'
                           % (index, index, index, index))
        platform.write("</Platform>\n")
    size = os.path.getsize(path)
    program = os.path.join(bin_dir, "bench_descriptor")
    wanted = "host%06d.example.com" % hosts
    peaks = {}
    selections = {}

    def measure(name, command):
        def once():
            seconds, selection, growth, peak, found = run(command).split()
            if found != wanted:
                raise RuntimeError("%s found %s, not %s" % (name, found, wanted))
            peaks.setdefault(name, []).append((int(growth), int(peak)))
            selections.setdefault(name, []).append(float(selection))
            return float(seconds)
        return once

    medians, _ = take_turns(rounds, {
        "provider": measure("provider", [program, "provider", path, "role%06d" % hosts]),
        "pugixml": measure("pugixml", [program, "pugixml", path]),
        "pugixml-inplace": measure("pugixml-inplace", [program, "pugixml-inplace", path]),
    })
    memory = {name: (statistics.median(g for g, _ in values), statistics.median(p for _, p in values))
              for name, values in peaks.items()}
    return size, medians, memory, min(selections["provider"])


def plain_vsftpd(ftpservers, folder, log_commands=False, certificates=None, wide_ports=False):
    """The tests' vsftpd, started again with TLS switched off, so that all
    three clients speak plain FTP to a server that is not the bottleneck;
    with log_commands, each command in its log. With certificates, TLS stays
    required as in the tests, and the log tells each TLS handshake too. With
    wide_ports, its passive ports are the system's whole range, as a real
    server's are (the tests hold them to 50)."""
    os.makedirs(folder)
    server = ftpservers.Vsftpd(folder, certificates or ftpservers.Certificates(folder),
                               force_tls=certificates is not None)
    server.process.terminate()
    server.process.wait()
    config = os.path.join(folder, "vsftpd.conf")
    with open(config) as stream:
        text = stream.read()
    if certificates is None:
        text = text.replace("ssl_enable=YES", "ssl_enable=NO")
    else:
        text += "debug_ssl=YES\n"
    if log_commands:
        text = text.replace("log_ftp_protocol=NO", "log_ftp_protocol=YES")
    if wide_ports:
        text = "".join(line for line in text.splitlines(True) if not line.startswith(("pasv_min_port=",
                                                                                        "pasv_max_port=")))
    with open(config, "w") as stream:
        stream.write(text)
    with open(server.output, "w") as output:
        server.process = subprocess.Popen(["vsftpd", config], stdout=output, stderr=subprocess.STDOUT,
                                          stdin=subprocess.DEVNULL)
    ftpservers.wait_for_port(server.port, server.process, server.output)
    return server


def ftp_tools(bin_dir, work, rounds, files, big_mib, kind):
    """ftpdeploy against lftp and curl on one of the tests' loopback FTP servers."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "ftpdeploy"))
    import ftpservers
    os.environ["FTPDEPLOY"] = os.path.join(bin_dir, "ftpdeploy")
    work = os.path.join(work, kind)
    os.makedirs(work)
    # The server's account must reach its home below here.
    os.chmod(os.path.dirname(work), 0o755)
    os.chmod(work, 0o755)
    small = os.path.join(work, "small")
    for index in range(files):
        folder = os.path.join(small, "d%02d" % (index // 100))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%04d.bin" % index), "wb") as stream:
            stream.write(os.urandom(8192))
    big = os.path.join(work, "big")
    os.makedirs(big)
    block = os.urandom(MIB)
    with open(os.path.join(big, "big.bin"), "wb") as stream:
        for _ in range(big_mib):
            stream.write(block)
    if kind == "vsftpd":
        server = plain_vsftpd(ftpservers, os.path.join(work, "server"))
    else:
        server = ftpservers.Pyftpdlib(os.path.join(work, "server"))
    password = ftpservers.PASSWORD
    server_seconds = []

    def server_cpu():
        """Processor seconds of the server and its session processes so far."""
        total = 0.0
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as stream:
                    fields = stream.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if entry == str(server.process.pid) or fields[1] == str(server.process.pid):
                total += (int(fields[11]) + int(fields[12]) + int(fields[13]) + int(fields[14])) / os.sysconf("SC_CLK_TCK")
        return total

    def sent_files(dest):
        # Without ftpdeploy's state file, which a server without MFMT gets.
        return sum(len([name for name in names if name != ".ftpdeploy-state"])
                   for _, _, names in os.walk(server.remote(dest)))

    def ftpdeploy(source, dest):
        start = time.perf_counter()
        # Relative to the login folder: vsftpd's "/" is the machine's own.
        result = ftpservers.run_tool(server, source, dest, timeout=600)
        seconds = time.perf_counter() - start
        if result.code != 0:
            raise RuntimeError("ftpdeploy: %r" % result)
        return seconds, result

    def lftp(dest, *options):
        command = ["lftp", "-u", server.user + "," + password, "-p", str(server.port), "-e",
                   "set ftp:ssl-allow no; set net:max-retries 1; mirror -R %s %s %s; quit"
                   % (" ".join(options), small, dest), "127.0.0.1"]
        seconds = timed(command)
        if sent_files(dest) != files:
            raise RuntimeError("lftp sent %d of %d files" % (sent_files(dest), files))
        return seconds

    def curl(path, dest):
        return timed(["curl", "-sS", "--ftp-create-dirs", "--user", server.user + ":" + password,
                      "-T", path, "ftp://127.0.0.1:%d/%s/" % (server.port, dest)])

    taken = {"ftpdeploy": [], "lftp": [], "lftp -P 4": [], "re-run": [], "ftpdeploy 1 GiB": [], "curl 1 GiB": []}
    rerun_uploads = []
    try:
        for round_ in range(rounds):
            cpu = server_cpu()
            seconds, _ = ftpdeploy(small, "fd%d" % round_)
            server_seconds.append(server_cpu() - cpu)
            taken["ftpdeploy"].append(seconds)
            if sent_files("fd%d" % round_) != files:
                raise RuntimeError("ftpdeploy sent %d of %d files" % (sent_files("fd%d" % round_), files))
            taken["lftp"].append(lftp("l%d" % round_))
            taken["lftp -P 4"].append(lftp("p%d" % round_, "-P", "4"))
            before = server.uploads()
            seconds, result = ftpdeploy(small, "fd%d" % round_)
            taken["re-run"].append(seconds)
            rerun_uploads.append(server.uploads() - before)
            for dest in ("fd%d" % round_, "l%d" % round_, "p%d" % round_):
                shutil.rmtree(server.remote(dest))
        for round_ in range(rounds):
            taken["ftpdeploy 1 GiB"].append(ftpdeploy(big, "bf")[0])
            shutil.rmtree(server.remote("bf"))
            taken["curl 1 GiB"].append(curl(os.path.join(big, "big.bin"), "bc"))
            shutil.rmtree(server.remote("bc"))
        start = time.perf_counter()
        for index in range(files):
            name = "d%02d/f%04d.bin" % (index // 100, index)
            curl(os.path.join(small, name), "c/" + os.path.dirname(name))
        curl_each = time.perf_counter() - start
    finally:
        server.stop()
    medians = {name: min(values) for name, values in taken.items()}
    medians["curl each"] = curl_each
    return medians, rerun_uploads, result.lines[-3:], min(server_seconds)


class CountingPyftpdlib:
    """pyftpdlib of the tests, through bench/counting_ftpd.py: each command
    in its log; with delay_ms, each connection in a thread of its own, and
    every command answered that long after it came."""

    def __init__(self, ftpservers, folder, mlsd, delay_ms=0):
        self.root = os.path.join(folder, "root")
        os.makedirs(self.root)
        self.user = "deployer"
        self.log = os.path.join(folder, "pyftpdlib.log")
        self.port = ftpservers.free_port()
        output = os.path.join(folder, "pyftpdlib.out")
        command = ["/usr/bin/python3", os.path.join(HERE, "counting_ftpd.py"), "--port", str(self.port),
                   "--root", self.root, "--user", self.user, "--log", self.log]
        if not mlsd:
            command.append("--no-mlsd")
        if delay_ms:
            # A thread per connection: the others go on while one waits.
            command += ["--threaded", "--delay", str(delay_ms)]
        with open(output, "w") as stream:
            self.process = subprocess.Popen(command, stdout=stream, stderr=subprocess.STDOUT,
                                            stdin=subprocess.DEVNULL,
                                            env=dict(os.environ, FTP_TEST_PASSWORD=ftpservers.PASSWORD))
        ftpservers.wait_for_port(self.port, self.process, output)
        self.stop = lambda: ftpservers.end_process(self.process)

    def host(self):
        return "127.0.0.1:%d" % self.port

    def remote(self, *parts):
        return os.path.join(self.root, *parts)

    def commands(self):
        """The verbs of the commands logged so far, in order."""
        with open(self.log, errors="replace") as stream:
            return [line.split(" <- ", 1)[1].split()[0].upper() for line in stream if " <- " in line]


def counting_vsftpd(ftpservers, folder, certificates=None):
    """plain_vsftpd that tells the verbs of the commands it logged."""
    server = plain_vsftpd(ftpservers, folder, log_commands=True, certificates=certificates)

    def commands():
        # FTP command: Client "127.0.0.1", "SIZE /fd/d00/f0000.html"
        with open(server.log, errors="replace") as stream:
            return [line.split('", "', 1)[1].split()[0].strip('"').upper()
                    for line in stream if "FTP command:" in line]
    server.commands = commands
    return server


def source_tree(bin_dir, work, files, folders, extension, size):
    """The tests' server module, and a folder work with a source of files of
    size random bytes spread over folders, both readable by the servers'
    accounts (their homes are below work)."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "ftpdeploy"))
    import ftpservers
    os.environ["FTPDEPLOY"] = os.path.join(bin_dir, "ftpdeploy")
    os.makedirs(work)
    os.chmod(os.path.dirname(work), 0o755)
    os.chmod(work, 0o755)
    source = os.path.join(work, "source")
    os.makedirs(source)
    for index in range(files):
        folder = os.path.join(source, "d%02d" % (index % folders))
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "f%04d.%s" % (index, extension)), "wb") as stream:
            stream.write(os.urandom(size))
    os.chmod(source, 0o755)
    return ftpservers, work, source


def rerun_commands(bin_dir, work, rounds, files, folders, stale, kind):
    """An unchanged re-run of ftpdeploy against lftp mirror -R --only-newer,
    in commands the server logged and in wall time; the first publish and
    the removal of stale files in commands per file."""
    ftpservers, work, source = source_tree(bin_dir, os.path.join(work, "rerun-" + kind.replace(" ", "-")),
                                           files, folders, "html", 1024)
    if kind == "vsftpd":
        server = counting_vsftpd(ftpservers, os.path.join(work, "server"))
    else:
        server = CountingPyftpdlib(ftpservers, os.path.join(work, "server"), kind == "pyftpdlib, MLSD")
    removes = "-keep" in run([os.path.join(bin_dir, "ftpdeploy"), "--help"])
    figures = {"ftpdeploy": [], "lftp": [], "ftpdeploy commands": [], "lftp commands": []}

    def counted(measure):
        before = len(server.commands())
        start = time.perf_counter()
        output = measure()
        seconds = time.perf_counter() - start
        verbs = server.commands()[before:]
        figures["verbs"] = verbs
        return seconds, len(verbs), output

    def ftpdeploy(folder):
        result = ftpservers.run_tool(server, folder, "fd", skip="", timeout=600)
        if result.code != 0:
            raise RuntimeError("ftpdeploy: %r" % result)
        return result

    def lftp():
        return run(["lftp", "-u", server.user + "," + ftpservers.PASSWORD, "-p", str(server.port), "-e",
                    "set ftp:ssl-allow no; set net:max-retries 1; mirror -R --only-newer %s lf; quit"
                    % source, "127.0.0.1"])

    try:
        _, first, _ = counted(lambda: ftpdeploy(source))
        figures["first"] = first
        _, figures["lftp first"], _ = counted(lftp)
        for _ in range(rounds):
            seconds, commands, result = counted(lambda: ftpdeploy(source))
            figures["ftpdeploy"].append(seconds)
            figures["ftpdeploy commands"].append(commands)
            figures["last lines"] = result.lines[-2:]
            figures["re-run verbs"] = figures["verbs"]
            seconds, commands, _ = counted(lftp)
            figures["lftp"].append(seconds)
            figures["lftp commands"].append(commands)
        if removes:
            for index in range(stale):
                os.remove(os.path.join(source, "d%02d" % (index % folders), "f%04d.html" % index))
            _, commands, result = counted(lambda: ftpdeploy(source))
            removed = sum(1 for line in result.lines if line.startswith("removed "))
            # What the removals cost: the run less an unchanged run of what is left.
            _, unchanged, _ = counted(lambda: ftpdeploy(source))
            figures["removal"] = (commands - unchanged, removed)
    finally:
        server.stop()
    return figures


def rerun_section(bin_dir, work, rounds, files, folders, stale):
    lines = ["", "## 6. Unchanged re-run: commands the server logged, and wall time against lftp", "",
             "%d files of 1 KiB in %d folders, on loopback, plain FTP; ftpdeploy with its default -parallel 4, "
             "`lftp mirror -R --only-newer` with one connection. Commands: as counted in the server's log "
             "(logins included), the same on any machine; seconds: the best of %d rounds taking turns."
             % (files, folders, rounds), "",
             "| server | ftpdeploy re-run commands | lftp re-run commands | ftpdeploy s | lftp s | ftpdeploy / lftp "
             "| first publish commands per file | removal of %d stale files: commands per file (the run less "
             "an unchanged run of the rest) |" % stale,
             "|---|---:|---:|---:|---:|---:|---:|---|"]
    notes = []
    for kind in ("pyftpdlib, MLSD", "pyftpdlib, no MLSD", "vsftpd"):
        figures = rerun_commands(bin_dir, work, rounds, files, folders, stale, kind)
        commands = max(figures["ftpdeploy commands"])
        ratio = min(figures["ftpdeploy"]) / min(figures["lftp"])
        if "removal" in figures:
            removal = "%.2f (%d removed)" % (figures["removal"][0] / stale, figures["removal"][1])
        else:
            removal = "not measured: this ftpdeploy has no removal"
        lines.append("| %s | %d | %d | %.2f | %.2f | %.3f | %.2f | %s |"
                     % (kind, commands, max(figures["lftp commands"]), min(figures["ftpdeploy"]),
                        min(figures["lftp"]), ratio, figures["first"] / files, removal))
        verbs = collections.Counter(figures["re-run verbs"]).most_common()
        notes.append("%s: re-run commands under 60: %s; wall time <= 0.5 x lftp: %s. The re-run's commands: %s. "
                     "Its last lines: `%s`."
                     % (kind, verdict(commands < 60), verdict(ratio <= 0.5),
                        ", ".join("%s %d" % verb for verb in verbs), "` / `".join(figures["last lines"])))
    return lines + [""] + notes


RTT_CLIENTS = (
    ("ftpdeploy", "ftpdeploy (defaults: -parallel 4)", None, ""),
    ("lftp", "lftp mirror -R", "", ""),
    ("lftp -P 4", "lftp mirror -R -P 4", "-P 4", ""),
    ("lftp -P 4 temp", "lftp mirror -R -P 4, xfer:use-temp-file yes", "-P 4", "set xfer:use-temp-file yes; "),
)


def rtt_publish(bin_dir, work, rounds, files, folders, delay_ms, mlsd, large_mib=0):
    """Each client's first publish and its unchanged re-run against a server
    that answers every command after delay_ms, in rounds that take turns:
    the best time and the commands of each, from the server's log. With
    large_mib, the first publish of one file of that size alone."""
    place = os.path.join(work, "rtt-%d-%s%s" % (delay_ms, "mlsd" if mlsd else "list", "-large" if large_mib else ""))
    ftpservers, work, source = source_tree(bin_dir, place, 0 if large_mib else files, folders, "bin", 8192)
    steps = (False, True)
    if large_mib:
        source, files, steps = large_file(work, large_mib), 1, (False,)
    server = CountingPyftpdlib(ftpservers, os.path.join(work, "server"), mlsd, delay_ms)
    # Generous: lftp alone on one connection needs some 5 round trips a file.
    timeout = 60 + files * delay_ms / 100.0
    taken = {(name, "re-run" if again else "first"): [] for name, _, _, _ in RTT_CLIENTS for again in steps}
    verbs = {}

    def sent_files(dest):
        return sum(len([name for name in names if name != ".ftpdeploy-state"])
                   for _, _, names in os.walk(server.remote(dest)))

    def publish(name, options, settings, dest, again):
        if options is None:
            result = ftpservers.run_tool(server, source, dest, skip="", timeout=timeout)
            if result.code != 0:
                raise RuntimeError("ftpdeploy: %r" % result)
            return
        run(["lftp", "-u", server.user + "," + ftpservers.PASSWORD, "-p", str(server.port), "-e",
             "set ftp:ssl-allow no; set net:max-retries 1; %smirror -R %s%s %s %s; quit"
             % (settings, options, " --only-newer" if again else "", source, dest), "127.0.0.1"],
            timeout=timeout)

    def once(name, options, settings, dest, again):
        before = len(server.commands())
        start = time.perf_counter()
        publish(name, options, settings, dest, again)
        seconds = time.perf_counter() - start
        if sent_files(dest) != files:
            raise RuntimeError("%s left %d of %d files" % (name, sent_files(dest), files))
        taken[name, "re-run" if again else "first"].append(seconds)
        verbs[name, "re-run" if again else "first"] = collections.Counter(server.commands()[before:])

    try:
        for round_ in range(rounds):
            for again in steps:
                for index, (name, _, options, settings) in enumerate(RTT_CLIENTS):
                    once(name, options, settings, "c%d-%d" % (index, round_), again)
            for index in range(len(RTT_CLIENTS)):
                shutil.rmtree(server.remote("c%d-%d" % (index, round_)))
    finally:
        server.stop()
    return {key: min(values) for key, values in taken.items()}, verbs


def per_file(counter, files):
    """The verbs of a run, those of about every file as a count per file."""
    return ", ".join(("%s %.2f/file" % (verb, count / files)) if count >= files / 2 else "%s %d" % (verb, count)
                     for verb, count in counter.most_common())


def rtt_section(bin_dir, work, rounds, cases, folders):
    """cases: (delay in ms, files) pairs; the targets are set at 10 ms."""
    lines = ["", "## 7. Round trips: a server that answers every command after a fixed delay", "",
             "pyftpdlib of the tests as a ThreadedFTPServer (bench/counting_ftpd.py --threaded --delay MS), "
             "each command answered that long after the server read it, on loopback, plain FTP; files of "
             "8 KiB in %d folders. The four server set-ups ran side by side, each client run after run on its own "
             "server. Opening a connection (control or data) costs no delay here, so a real "
             "link of that round trip costs each client one more for every data connection. Seconds: the "
             "best of %d rounds in which the clients take turns; commands: as the server logged them "
             "(logins included), the same on any machine. Re-runs: nothing changed, lftp with "
             "`--only-newer` and its options of the first run." % (folders, rounds), "",
             "| delay | files | server | client | first publish s | commands per file | ftpdeploy / it "
             "| re-run s | re-run commands | ftpdeploy / it |",
             "|---:|---:|---|---|---:|---:|---:|---:|---:|---:|"]
    notes = []
    runs = [(delay_ms, files, mlsd) for delay_ms, files in cases for mlsd in (True, False)]
    # Side by side, each against a server of its own: the clients mostly
    # wait for the delayed answers, and one after another took 15 minutes.
    with concurrent.futures.ThreadPoolExecutor(len(runs)) as pool:
        measured = list(pool.map(lambda case: rtt_publish(bin_dir, work, rounds, case[1], folders, case[0], case[2]),
                                 runs))
    for (delay_ms, files, mlsd), (best, verbs) in zip(runs, measured):
        kind = "MLSD" if mlsd else "no MLSD"
        for name, label, _, _ in RTT_CLIENTS:
            lines.append("| %d ms | %d | %s | %s | %.2f | %.2f | %.3f | %.2f | %d | %.3f |"
                         % (delay_ms, files, kind, label, best[name, "first"],
                            sum(verbs[name, "first"].values()) / files,
                            best["ftpdeploy", "first"] / best[name, "first"], best[name, "re-run"],
                            sum(verbs[name, "re-run"].values()),
                            best["ftpdeploy", "re-run"] / best[name, "re-run"]))
        single = best["ftpdeploy", "first"] / best["lftp", "first"]
        atomic = best["ftpdeploy", "first"] / best["lftp -P 4 temp", "first"]
        again = best["ftpdeploy", "re-run"] / best["lftp", "re-run"]
        stored = {name: verbs[name, "re-run"]["STOR"] for name, _, _, _ in RTT_CLIENTS}
        targets = ("first publish <= 0.35 x lftp mirror -R: %.3f, %s; <= 0.8 x lftp -P 4 with temp files: "
                   "%.3f, %s; re-run <= 0.5 x lftp's re-run: %.3f, %s"
                   % (single, verdict(single <= 0.35), atomic, verdict(atomic <= 0.8),
                      again, verdict(again <= 0.5)))
        notes.append("%d ms, %s: %s. STOR in the re-runs (ftpdeploy's one is its lock's owner file): %s. "
                     "Commands of the first publish: %s."
                     % (delay_ms, kind, targets if delay_ms == 10 else "(targets set at 10 ms) " + targets,
                        ", ".join("%s %d" % item for item in stored.items()),
                        "; ".join("%s: %s" % (name, per_file(verbs[name, "first"], files))
                                  for name, _, _, _ in RTT_CLIENTS)))
        notes.append("%d ms, %s, commands of the re-run: %s."
                     % (delay_ms, kind, "; ".join("%s: %s" % (name, per_file(verbs[name, "re-run"], files))
                                                   for name, _, _, _ in RTT_CLIENTS)))
        print("\n".join(lines[-len(RTT_CLIENTS):] + notes[-2:]), flush=True)
    return lines + [""] + notes


class TreeCpu:
    """Processor seconds of a server process and of every process below it,
    sampled every 50 ms from /proc while a run goes on: sshd's session
    processes end without their time reaching the listener's counters, so
    the living processes are read instead (a process's last 50 ms or less
    can be missed)."""

    def __init__(self, pid):
        self.pid = pid
        self.ticks = {}
        self._lock = threading.Lock()
        self._running = True
        self._thread = threading.Thread(target=self._sample, daemon=True)
        self._thread.start()

    def _tree(self):
        waiting, found = [self.pid], []
        while waiting:
            process = waiting.pop()
            found.append(process)
            try:
                for task in os.listdir("/proc/%d/task" % process):
                    with open("/proc/%d/task/%s/children" % (process, task)) as stream:
                        waiting += [int(child) for child in stream.read().split()]
            except OSError:
                pass
        return found

    def sample(self):
        for process in self._tree():
            try:
                with open("/proc/%d/stat" % process) as stream:
                    fields = stream.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            with self._lock:
                # By start time too: a number can come again.
                self.ticks[process, fields[19]] = int(fields[11]) + int(fields[12])

    def _sample(self):
        while self._running:
            self.sample()
            time.sleep(0.05)

    def seconds(self):
        self.sample()
        with self._lock:
            return sum(self.ticks.values()) / os.sysconf("SC_CLK_TCK")

    def stop(self):
        self._running = False
        self._thread.join()


def client_cpu():
    """Processor seconds of this process's children that ended so far: the
    clients, each waited for before the next starts."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def with_cpu(server_cpu, work):
    """Runs work(); its wall seconds, the client's processor seconds and the
    server's (a TreeCpu), and what work returned."""
    client, server = client_cpu(), server_cpu.seconds()
    start = time.perf_counter()
    returned = work()
    seconds = time.perf_counter() - start
    # The server's sessions may still be closing.
    time.sleep(0.1)
    return (seconds, client_cpu() - client, server_cpu.seconds() - server), returned


def large_file(work, mib):
    """A folder holding one file of mib MiB of random bytes."""
    folder = os.path.join(work, "large")
    os.makedirs(folder)
    block = os.urandom(MIB)
    with open(os.path.join(folder, "large.bin"), "wb") as stream:
        for _ in range(mib):
            stream.write(block)
    os.chmod(folder, 0o755)
    return folder


def file_states(root):
    """Each file's inode and change time: a file written again changes it."""
    states = {}
    for folder, _, names in os.walk(root):
        for name in names:
            facts = os.stat(os.path.join(folder, name))
            states[os.path.relpath(os.path.join(folder, name), root)] = (facts.st_ino, facts.st_ctime_ns)
    return states


def count_sent(root, files):
    """The files of a published folder, without ftpdeploy's state file."""
    sent = sum(len([name for name in names if name != ".ftpdeploy-state"]) for _, _, names in os.walk(root))
    if sent != files:
        raise RuntimeError("%s holds %d of %d files" % (root, sent, files))


def touched(before, after):
    """How many files a re-run wrote, made or removed."""
    return sum(1 for path in set(before) | set(after) if before.get(path) != after.get(path))


SFTP_CASES = (
    ("ftpdeploy", "ftpdeploy (defaults: -parallel 4)"),
    ("lftp", "lftp mirror -R"),
    ("lftp -P 4", "lftp mirror -R -P 4"),
)


def sftp_measure(bin_dir, work, rounds, files, folders, large_mib):
    """ftpdeploy against lftp over sftp:// and scp, on the tests' loopback
    sshd: each time the best of rounds taking turns, with the client's and
    the server's processor time of that round."""
    ftpservers, work, source = source_tree(bin_dir, os.path.join(work, "sftp"), files, folders, "bin", 8192)
    import sshservers
    large = large_file(work, large_mib)
    os.makedirs(os.path.join(work, "server"))
    server = sshservers.Sshd(os.path.join(work, "server"), client_key=True)
    known_hosts = server.known_hosts(os.path.join(work, "known_hosts"))
    checks = "-o UserKnownHostsFile=%s -o StrictHostKeyChecking=yes" % known_hosts
    taken = collections.defaultdict(list)
    rewritten = collections.Counter()
    timeout = 900
    server_cpu = TreeCpu(server.process.pid)

    def ftpdeploy(folder, dest):
        result = ftpservers.run_tool(server, folder, dest, "-knownhosts=" + known_hosts, skip="", timeout=timeout)
        if result.code != 0:
            raise RuntimeError("ftpdeploy: %r" % result)

    def lftp(options, dest):
        run(["lftp", "-u", server.user + "," + ftpservers.PASSWORD, "-e",
             'set sftp:connect-program "ssh -a -x %s"; set net:max-retries 1; mirror -R %s %s %s; quit'
             % (checks, options, source, dest), "sftp://127.0.0.1:%d" % server.port], timeout=timeout)

    def scp(dest):
        run(["scp", "-q", "-i", server.client_key, "-o", "IdentitiesOnly=yes", "-o", "BatchMode=yes"]
            + checks.split() + ["-P", str(server.port), os.path.join(large, "large.bin"),
                                "%s@127.0.0.1:%s" % (server.user, dest)], timeout=timeout)

    def timed_case(key, work):
        figures, _ = with_cpu(server_cpu, work)
        taken[key].append(figures)

    try:
        for round_ in range(rounds):
            dests = {name: "%s-%d" % (name.replace(" ", "").replace("-", ""), round_) for name, _ in SFTP_CASES}
            for name, _ in SFTP_CASES:
                options = name[len("lftp "):] if name.startswith("lftp ") else ""
                timed_case((name, "first"), (lambda: ftpdeploy(source, dests[name])) if name == "ftpdeploy"
                           else (lambda: lftp(options, dests[name])))
                count_sent(server.remote(dests[name]), files)
            for name, _ in SFTP_CASES:
                options = (name[len("lftp "):] + " " if name.startswith("lftp ") else "") + "--only-newer"
                before = file_states(server.remote(dests[name]))
                timed_case((name, "re-run"), (lambda: ftpdeploy(source, dests[name])) if name == "ftpdeploy"
                           else (lambda: lftp(options, dests[name])))
                rewritten[name] += touched(before, file_states(server.remote(dests[name])))
            timed_case(("ftpdeploy", "large"), lambda: ftpdeploy(large, "large-%d" % round_))
            timed_case(("scp", "large"), lambda: scp("scp-%d.bin" % round_))
            for path in ("large-%d/large.bin" % round_, "scp-%d.bin" % round_):
                if os.path.getsize(server.remote(path)) != large_mib * MIB:
                    raise RuntimeError("%s is not the whole file" % path)
            for dest in list(dests.values()) + ["large-%d" % round_]:
                shutil.rmtree(server.remote(dest))
            os.remove(server.remote("scp-%d.bin" % round_))
            print("sftp round %d: %s" % (round_ + 1, ", ".join("%s %s %.2f" % (key + (values[-1][0],))
                                                                for key, values in taken.items())), flush=True)
    finally:
        server_cpu.stop()
        server.stop()
    # The round of the best wall time, with its processor times.
    return {key: min(values) for key, values in taken.items()}, rewritten


def sftp_section(bin_dir, work, rounds, files, folders, large_mib):
    best, rewritten = sftp_measure(bin_dir, work, rounds, files, folders, large_mib)
    lines = ["", "## 8. SFTP: ftpdeploy against lftp over sftp:// and scp, the tests' sshd on loopback", "",
             "OpenSSH's sshd of the tests (tests/ftpdeploy/sshservers.py: internal-sftp, password logins, and "
             "for scp a key pair of the account's), on loopback; %d files of 8 KiB in %d folders, and one file "
             "of %d MiB. lftp runs ssh with the throwaway known_hosts and types the password; scp logs in with "
             "the key. Seconds: the best of %d rounds in which the clients take turns, with the processor "
             "seconds of that round of the client (its children included) and of the server (sshd and its "
             "session processes). Re-runs: nothing changed, lftp with `--only-newer` and its options of the "
             "first run." % (files, folders, large_mib, rounds), "",
             "| run | client | seconds | client cpu s | server cpu s | ftpdeploy / it |",
             "|---|---|---:|---:|---:|---:|"]
    for step, title in (("first", "first publish"), ("re-run", "unchanged re-run")):
        for name, label in SFTP_CASES:
            seconds, client, server = best[name, step]
            lines.append("| %s | %s | %.2f | %.2f | %.2f | %.3f |"
                         % (title, label, seconds, client, server, best["ftpdeploy", step][0] / seconds))
    for name, label in (("ftpdeploy", "ftpdeploy"), ("scp", "scp")):
        seconds, client, server = best[name, "large"]
        lines.append("| one file of %d MiB | %s | %.2f (%.0f MiB/s) | %.2f | %.2f | %.3f |"
                     % (large_mib, label, seconds, large_mib / seconds, client, server,
                        best["ftpdeploy", "large"][0] / seconds))
    first = best["ftpdeploy", "first"][0] / best["lftp -P 4", "first"][0]
    again = best["ftpdeploy", "re-run"][0] / best["lftp", "re-run"][0]
    rate = best["scp", "large"][0] / best["ftpdeploy", "large"][0]
    lines += ["", "Targets: first publish <= 1.0 x lftp mirror -R -P 4: %.3f, %s; unchanged re-run <= 0.5 x "
              "lftp mirror -R --only-newer: %.3f, %s; the large file's rate >= 0.8 x scp's: %.3f, %s. "
              "Files written again by the re-runs (inode or change time): %s."
              % (first, verdict(first <= 1.0), again, verdict(again <= 0.5), rate, verdict(rate >= 0.8),
                 ", ".join("%s %d" % (name, rewritten[name]) for name, _ in SFTP_CASES))]
    return lines


def proftpd_commands(server):
    # 127.0.0.1 UNKNOWN user [date] "STOR /fd/d00/f0000.bin" 226 8192
    return [line.split('"', 2)[1].split()[0].upper() for line in read_text(server.log).splitlines()
            if line.count('"') >= 2]


def pure_ftpd_commands(server):
    # pure-ftpd: (user@127.0.0.1) [DEBUG] Command [stor] [/fd/d00/f0000.bin]
    return [line.split("[DEBUG] Command [", 1)[1].split("]", 1)[0].upper()
            for line in server.commands_log().splitlines() if "[DEBUG] Command [" in line]


def read_text(path):
    with open(path, errors="replace") as stream:
        return stream.read()


# What each server's log says of a TLS handshake: (lines of every handshake,
# lines of those of data connections that resumed the control's session).
TLS_LOG = {
    # debug_ssl: "DEBUG: Client ..., "SSL version: TLSv1.3, SSL cipher: ..., reused, no cert"
    "vsftpd": (lambda server: read_text(server.log),
               lambda line: "SSL version:" in line, lambda line: ", reused," in line),
    # mod_tls: "TLS/TLS-C requested, starting TLS handshake" for a control
    # connection; for each data connection "client reused TLS session for
    # data connection" or "client did not reuse TLS session, rejecting".
    "proftpd": (lambda server: read_text(server.tls_log),
                lambda line: "starting TLS handshake" in line or "reuse" in line,
                lambda line: "client reused TLS session for data connection" in line),
    "pure-ftpd": (lambda server: server.commands_log(), lambda line: "TLS: Enabled" in line, None),
}


def tls_server(ftpservers, kind, folder, certificates):
    """One of the tests' TLS servers, its commands() the verbs it logged."""
    if kind == "vsftpd":
        return counting_vsftpd(ftpservers, folder, certificates)
    os.makedirs(folder)
    if kind == "proftpd":
        server = ftpservers.Proftpd(folder, certificates)
        server.commands = lambda: proftpd_commands(server)
    else:
        server = ftpservers.PureFtpd(folder, certificates)
        server.commands = lambda: pure_ftpd_commands(server)
    return server


def settled(read):
    """What read() gives once it stopped growing: Pure-FTPd's log comes
    through a socket, a moment after the client ended."""
    seen = read()
    while True:
        time.sleep(0.2)
        again = read()
        if len(again) == len(seen):
            return again
        seen = again


def tls_publish(bin_dir, work, rounds, files, folders, large_mib, kind):
    """The clients of section 7 on one of the tests' TLS servers: each
    client's first publish, its unchanged re-run and the large file, in
    rounds that take turns; the best round of each, and the commands and
    TLS handshakes of its last round from the server's logs."""
    ftpservers, work, source = source_tree(bin_dir, os.path.join(work, "tls-" + kind), files, folders, "bin", 8192)
    large = large_file(work, large_mib)
    certificates = ftpservers.Certificates(work)
    server = tls_server(ftpservers, kind, os.path.join(work, "server"), certificates)
    read_log, handshake, resumed = TLS_LOG[kind]
    timeout = 900
    taken = collections.defaultdict(list)
    counted = {}
    rewritten = collections.Counter()
    failures = {}
    server_cpu = TreeCpu(server.process.pid)

    def publish(options, settings, folder, dest, again):
        if options is None:
            result = ftpservers.run_tool(server, folder, dest, "-cacert=" + certificates.ca, skip="",
                                         timeout=timeout)
            if result.code != 0:
                raise RuntimeError("ftpdeploy: %r" % result)
            return
        run(["lftp", "-u", server.user + "," + ftpservers.PASSWORD, "-p", str(server.port), "-e",
             "set ftp:ssl-force yes; set ftp:ssl-protect-data yes; set ssl:ca-file %s; set net:max-retries 1; "
             "%smirror -R %s%s %s %s; quit" % (certificates.ca, settings, options, " --only-newer" if again else "",
                                                folder, dest), "127.0.0.1"], timeout=timeout)

    def once(name, options, settings, step, folder, dest):
        if name in failures:
            return
        verbs = len(server.commands())
        log = len(settled(lambda: read_log(server)))
        before = file_states(server.remote(dest)) if step == "re-run" else None
        try:
            figures, _ = with_cpu(server_cpu,
                                  lambda: publish(options, settings, folder, dest, step == "re-run"))
            count_sent(server.remote(dest), 1 if step == "large" else files)
        except (RuntimeError, subprocess.TimeoutExpired) as error:
            failures[name] = "%s, %s: %s" % (step, dest, str(error).strip().splitlines()[-1][:300])
            return
        if before is not None:
            rewritten[name] += touched(before, file_states(server.remote(dest)))
        taken[name, step].append(figures)
        lines = settled(lambda: read_log(server))[log:].splitlines()
        counted[name, step] = (collections.Counter(server.commands()[verbs:]),
                               sum(1 for line in lines if handshake(line)),
                               None if resumed is None else sum(1 for line in lines if resumed(line)))

    try:
        for round_ in range(rounds):
            for step in ("first", "re-run", "large"):
                for index, (name, _, options, settings) in enumerate(RTT_CLIENTS):
                    once(name, options, settings, step, large if step == "large" else source,
                         "%s%d-%d" % ("b" if step == "large" else "c", index, round_))
            for index in range(len(RTT_CLIENTS)):
                for prefix in "bc":
                    shutil.rmtree(server.remote("%s%d-%d" % (prefix, index, round_)), ignore_errors=True)
            print("%s round %d: %s" % (kind, round_ + 1, ", ".join("%s %s %.2f" % (key + (values[-1][0],))
                                                                  for key, values in taken.items())), flush=True)
    finally:
        server_cpu.stop()
        server.stop()
    return {key: min(values) for key, values in taken.items()}, counted, rewritten, failures


def tls_section(bin_dir, work, rounds, files, folders, large_mib, kinds):
    lines = ["", "## 9. The tests' TLS servers on loopback: vsftpd, ProFTPD and Pure-FTPd with explicit FTPS", "",
             "Each server as the tests start it (tests/ftpdeploy/ftpservers.py: TLS required on the control "
             "and data connections, a certificate of the tests' CA; vsftpd started again with "
             "`log_ftp_protocol` and `debug_ssl`), on loopback; %d files of 8 KiB in %d folders, then one of "
             "%d MiB. lftp with `ftp:ssl-force`, `ftp:ssl-protect-data` and the CA in `ssl:ca-file`. Seconds: "
             "the best of %d rounds in which the clients take turns, with the client's and the server's "
             "processor seconds of that round; commands and TLS handshakes: as the server logged them "
             "(logins included), the same on any machine. Re-runs: nothing changed, lftp with `--only-newer` "
             "and its options of the first run." % (files, folders, large_mib, rounds), "",
             "| server | client | first publish s | client cpu s | server cpu s | commands per file | TLS handshakes "
             "(of them resumed) | ftpdeploy / it | re-run s | re-run commands | ftpdeploy / it | %d MiB s | "
             "ftpdeploy / it |" % large_mib,
             "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    notes = []
    for kind in kinds:
        best, counted, rewritten, failures = tls_publish(bin_dir, work, rounds, files, folders, large_mib, kind)
        for name, label, _, _ in RTT_CLIENTS:
            if name in failures or (name, "large") not in best:
                lines.append("| %s | %s | failed | | | | | | | | | | |" % (kind, label))
                continue
            seconds, client, server = best[name, "first"]
            verbs, handshakes, resumed = counted[name, "first"]
            lines.append("| %s | %s | %.2f | %.2f | %.2f | %.2f | %d%s | %.3f | %.2f | %d | %.3f | %.2f | %.3f |"
                         % (kind, label, seconds, client, server, sum(verbs.values()) / files, handshakes,
                            "" if resumed is None else " (%d)" % resumed,
                            best["ftpdeploy", "first"][0] / seconds if ("ftpdeploy", "first") in best else 0,
                            best[name, "re-run"][0], sum(counted[name, "re-run"][0].values()),
                            best["ftpdeploy", "re-run"][0] / best[name, "re-run"][0]
                            if ("ftpdeploy", "re-run") in best else 0,
                            best[name, "large"][0],
                            best["ftpdeploy", "large"][0] / best[name, "large"][0]
                            if ("ftpdeploy", "large") in best else 0))
        if not failures:
            single = best["ftpdeploy", "first"][0] / best["lftp", "first"][0]
            atomic = best["ftpdeploy", "first"][0] / best["lftp -P 4 temp", "first"][0]
            again = best["ftpdeploy", "re-run"][0] / best["lftp", "re-run"][0]
            notes.append("%s, with the targets of section 7 (set at 10 ms): first publish <= 0.35 x lftp mirror -R: "
                         "%.3f, %s; <= 0.8 x lftp -P 4 with temp files: %.3f, %s; re-run <= 0.5 x lftp's re-run: "
                         "%.3f, %s." % (kind, single, verdict(single <= 0.35), atomic, verdict(atomic <= 0.8),
                                        again, verdict(again <= 0.5)))
        notes.append("%s: commands of the first publish: %s. Of the re-run: %s. Files written again by the "
                     "re-runs: %s.%s"
                     % (kind, "; ".join("%s: %s" % (name, per_file(counted[name, "first"][0], files))
                                        for name, _, _, _ in RTT_CLIENTS if (name, "first") in counted),
                        "; ".join("%s: %s" % (name, per_file(counted[name, "re-run"][0], files))
                                  for name, _, _, _ in RTT_CLIENTS if (name, "re-run") in counted),
                        ", ".join("%s %d" % (name, rewritten[name]) for name, _, _, _ in RTT_CLIENTS),
                        "".join(" %s failed (%s)." % item for item in failures.items())))
        print("\n".join(lines[-len(RTT_CLIENTS):] + notes[-2:]), flush=True)
    return lines + [""] + notes


def rtt_large_section(bin_dir, work, rounds, large_mib, delay_ms=10):
    """One large file through the delayed server of section 7, MLSD or not."""
    lines = ["", "## 7b. Round trips: one file of %d MiB, every command answered %d ms late" % (large_mib, delay_ms), "",
             "The servers of section 7 (one with MLSD, one without, side by side), one file of %d MiB of random "
             "bytes; the data itself is not delayed. Seconds: the best of %d rounds in which the clients take "
             "turns; commands: as the server logged them." % (large_mib, rounds), "",
             "| server | client | seconds | MiB/s | commands | ftpdeploy / it |", "|---|---|---:|---:|---:|---:|"]
    with concurrent.futures.ThreadPoolExecutor(2) as pool:
        measured = list(pool.map(lambda mlsd: rtt_publish(bin_dir, work, rounds, 1, 1, delay_ms, mlsd, large_mib),
                                 (True, False)))
    notes = []
    for mlsd, (best, verbs) in zip((True, False), measured):
        kind = "MLSD" if mlsd else "no MLSD"
        for name, label, _, _ in RTT_CLIENTS:
            lines.append("| %s | %s | %.2f | %.0f | %d | %.3f |"
                         % (kind, label, best[name, "first"], large_mib / best[name, "first"],
                            sum(verbs[name, "first"].values()), best["ftpdeploy", "first"] / best[name, "first"]))
        notes.append("%s, the commands: %s." % (kind, "; ".join("%s: %s" % (name, per_file(verbs[name, "first"], 10 ** 9))
                                                                 for name, _, _, _ in RTT_CLIENTS)))
    return lines + [""] + notes

STALL_SERVERS = (("pure-ftpd", "Pure-FTPd over TLS"), ("vsftpd", "vsftpd over TLS"),
                 ("pyftpdlib", "pyftpdlib, plain FTP"))


def stall_runs(bin_dir, work, runs, files, kind):
    """Seconds of each of runs publishes of files small files over one
    connection, each to a folder of its own."""
    ftpservers, work, source = source_tree(bin_dir, os.path.join(work, "stalls-" + kind), files, 5, "html", 512)
    extra = ()
    if kind == "pyftpdlib":
        os.makedirs(os.path.join(work, "server"))
        server = ftpservers.Pyftpdlib(os.path.join(work, "server"))
    else:
        certificates = ftpservers.Certificates(work)
        server = tls_server(ftpservers, kind, os.path.join(work, "server"), certificates)
        extra = ("-cacert=" + certificates.ca,)
    seconds = []
    try:
        for index in range(runs):
            started = time.monotonic()
            result = ftpservers.run_tool(server, source, "s%d" % index, "-parallel=1", *extra, skip="")
            seconds.append(time.monotonic() - started)
            if result.code != 0:
                raise RuntimeError("ftpdeploy on %s: %r" % (kind, result))
    finally:
        server.stop()
    return seconds


def stalls_section(bin_dir, work, runs, files):
    """Runs of one connection that a one-second wait of libcurl would show."""
    lines = ["", "## 10. Stalls: %d runs of `-parallel=1` with %d small files each" % (runs, files), "",
             "ftpdeploy alone, one run after another, each to a folder of its own; files of 512 bytes in 5 "
             "folders. Debian's libcurl can hold a transfer until its one-second timer (an EPSV reply read in "
             "the same call; a TLS data handshake while the TYPE reply waits), which shows as runs about a second "
             "slower than the rest.", "",
             "| server | median s | slowest s | slowest / median | runs over 1.5 x the median |",
             "|---|---:|---:|---:|---:|"]
    notes = []
    for kind, label in STALL_SERVERS:
        seconds = stall_runs(bin_dir, work, runs, files, kind)
        median = statistics.median(seconds)
        slow = [value for value in seconds if value > 1.5 * median]
        lines.append("| %s | %.3f | %.3f | %.2f | %d |" % (label, median, max(seconds), max(seconds) / median,
                                                          len(slow)))
        notes.append("%s: none slower than 1.5 x the median: %s." % (label, verdict(not slow)))
    return lines + [""] + notes


def verdict(holds):
    return "met" if holds else "**missed**"


def write_results(lines):
    text = open(RESULTS).read() if os.path.exists(RESULTS) else "# Benchmark results\n\n%s\n%s\n" % (BEGIN, END)
    head, _, rest = text.partition(BEGIN)
    _, _, tail = rest.partition(END)
    with open(RESULTS, "w") as out:
        out.write(head + BEGIN + "\n" + "\n".join(lines) + "\n" + END + tail)


def write_section(section):
    """Replaces the section of the same heading in the figures, or adds it
    at their end: a section run alone leaves the others as they were."""
    text = open(RESULTS).read()
    head, _, rest = text.partition(BEGIN)
    block, _, tail = rest.partition(END)
    heading = section[1].split(". ")[0] + ". "
    at = block.find("\n" + heading)
    if at >= 0:
        after = block.find("\n## ", at + 1)
        block = block[:at] + "\n".join(section) + "\n" + (block[after:] if after >= 0 else "")
    else:
        block = block.rstrip("\n") + "\n" + "\n".join(section) + "\n"
    with open(RESULTS, "w") as out:
        out.write(head + BEGIN + block + END + tail)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bin", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--relay-mib", type=int, default=256)
    parser.add_argument("--latency-lines", type=int, default=500)
    parser.add_argument("--platforms", type=int, default=1000)
    parser.add_argument("--hosts", type=int, default=200000)
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--big-mib", type=int, default=1024)
    parser.add_argument("--ftp-rounds", type=int, default=3)
    parser.add_argument("--no-ftp", action="store_true", help="leave out the FTP tools")
    parser.add_argument("--no-write", action="store_true", help="print the figures only")
    parser.add_argument("--rerun-only", action="store_true",
                        help="only the unchanged re-run (section 6), written in place of its old figures")
    parser.add_argument("--rerun-files", type=int, default=2000)
    parser.add_argument("--rerun-folders", type=int, default=20)
    parser.add_argument("--rerun-stale", type=int, default=500)
    parser.add_argument("--rtt-only", action="store_true",
                        help="only the round trips (section 7), written in place of their old figures")
    parser.add_argument("--rtt-rounds", type=int, default=2)
    parser.add_argument("--rtt-files", type=int, default=2000, help="files of the 10 ms runs")
    parser.add_argument("--rtt-slow-files", type=int, default=200, help="files of the 50 ms runs")
    parser.add_argument("--rtt-folders", type=int, default=20)
    parser.add_argument("--rtt-large-only", action="store_true",
                        help="only one large file (of --tls-large-mib) at 10 ms (section 7b)")
    parser.add_argument("--sftp-only", action="store_true",
                        help="only SFTP against the loopback sshd (section 8), written in place of its old figures")
    parser.add_argument("--sftp-rounds", type=int, default=5)
    parser.add_argument("--sftp-files", type=int, default=2000)
    parser.add_argument("--sftp-large-mib", type=int, default=512)
    parser.add_argument("--tls-only", action="store_true",
                        help="only the TLS servers (section 9), written in place of their old figures")
    parser.add_argument("--tls-rounds", type=int, default=2)
    parser.add_argument("--tls-files", type=int, default=2000)
    parser.add_argument("--tls-large-mib", type=int, default=50)
    parser.add_argument("--tls-servers", default="vsftpd,proftpd,pure-ftpd",
                        help="a comma-separated choice of vsftpd, proftpd and pure-ftpd")
    parser.add_argument("--stalls-only", action="store_true",
                        help="only the runs of one connection (section 10), written in place of their old figures")
    parser.add_argument("--stall-runs", type=int, default=50)
    parser.add_argument("--stall-files", type=int, default=100)
    arguments = parser.parse_args()
    bin_dir = os.path.abspath(arguments.bin)
    rounds = arguments.rounds
    rtt_cases = ((10, arguments.rtt_files), (50, arguments.rtt_slow_files))
    alone = None
    if arguments.rerun_only:
        alone = lambda work: rerun_section(bin_dir, work, arguments.ftp_rounds, arguments.rerun_files,
                                           arguments.rerun_folders, arguments.rerun_stale)
    elif arguments.rtt_only:
        alone = lambda work: rtt_section(bin_dir, work, arguments.rtt_rounds, rtt_cases, arguments.rtt_folders)
    elif arguments.rtt_large_only:
        alone = lambda work: rtt_large_section(bin_dir, work, arguments.rtt_rounds + 1, arguments.tls_large_mib)
    elif arguments.sftp_only:
        alone = lambda work: sftp_section(bin_dir, work, arguments.sftp_rounds, arguments.sftp_files, 20,
                                          arguments.sftp_large_mib)
    elif arguments.tls_only:
        alone = lambda work: tls_section(bin_dir, work, arguments.tls_rounds, arguments.tls_files, 20,
                                         arguments.tls_large_mib, arguments.tls_servers.split(","))
    elif arguments.stalls_only:
        alone = lambda work: stalls_section(bin_dir, work, arguments.stall_runs, arguments.stall_files)
    if alone:
        work = tempfile.mkdtemp(prefix="rtq-bench-")
        try:
            section = alone(work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        section[2:2] = ["", "Run of %s on %s (%d cores): `bench/run.sh%s`."
                        % (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), os.uname().nodename,
                           os.cpu_count(), " ".join([""] + sys.argv[3:]))]
        print("\n".join(section), flush=True)
        if not arguments.no_write:
            write_section(section)
        return 0
    lines = ["", "Run of %s on %s (%d cores): `bench/run.sh%s`, each time the best of %d rounds taking turns (of twice as many for the relay)."
             % (time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()), os.uname().nodename, os.cpu_count(),
                " ".join([""] + sys.argv[3:]), rounds), ""]

    # The relay is the noisiest figure (the pipe's mutex decides it): twice the rounds.
    speed, reader = relay_throughput(bin_dir, 2 * rounds, arguments.relay_mib * MIB)
    lines += ["## 1. Output relay throughput (%d MiB through one pipe)" % arguments.relay_mib, "",
              "MiB/s of the whole run (spawn to exit), and MiB per processor second of the reading process alone.",
              "", "| reader | MiB/s | runner / it | MiB per reader cpu s | runner / it | target |",
              "|---|---:|---:|---:|---:|---|"]
    for name, label, target in (("runner", "the runner, counting callback", None),
                                ("bare1k", "bare loop, 1024-byte reads", 0.95),
                                ("bare64k", "bare loop, 64 KiB reads", None),
                                ("python", "Python subprocess, read(1024)", None)):
        ratio = speed["runner"] / speed[name]
        lines.append("| %s | %.0f | %.3f | %.0f | %.3f | %s |"
                     % (label, speed[name], ratio, reader[name], reader["runner"] / reader[name],
                        "" if target is None else ">= %.2f: %s" % (target, verdict(ratio >= target))))
    instructions = relay_instructions(bin_dir)
    if instructions:
        lines += ["", "Instructions of the reading process per 1024-byte chunk (callgrind, 16 MiB, one run "
                  "each): the runner %.0f, the bare loop %.0f." % (instructions["runner"], instructions["bare:1024"])]
    print("\n".join(lines), flush=True)

    latency = relay_latency(bin_dir, arguments.latency_lines)
    start = len(lines)
    lines += ["", "## 2. Relay latency (%d lines, one every 10 ms)" % arguments.latency_lines, "",
              "| reader | median µs | 99th percentile µs | worst µs |", "|---|---:|---:|---:|"]
    for mode, label in (("runner", "the runner"), ("bare:1024", "bare loop, 1024-byte reads")):
        lines.append("| %s | %.1f | %.1f | %.1f |" % ((label,) + latency[mode]))
    median, p99, _ = latency["runner"]
    lines += ["", "Targets: median under 100 µs: %s; 99th percentile under 1 ms: %s."
              % (verdict(median < 100), verdict(p99 < 1000))]
    print("\n".join(lines[start:]), flush=True)

    work = tempfile.mkdtemp(prefix="rtq-bench-")
    try:
        overhead = platform_overhead(bin_dir, work, rounds, arguments.platforms)
        ratio = overhead["rtq-deploy"] / overhead["spawn loop"]
        start = len(lines)
        lines += ["", "## 3. Per-platform overhead (%d FTP platforms, a tool that exits at once)" % arguments.platforms,
                  "", "| run | seconds | per platform µs |", "|---|---:|---:|"]
        for name in ("rtq-deploy", "spawn loop"):
            lines.append("| %s | %.3f | %.0f |" % (name, overhead[name], overhead[name] / arguments.platforms * 1e6))
        lines += ["", "rtq-deploy / spawn loop: %.3f (target <= 1.10: %s)." % (ratio, verdict(ratio <= 1.10))]
        print("\n".join(lines[start:]), flush=True)

        size, medians, memory, selection = descriptor_loading(bin_dir, work, rounds, arguments.hosts)
        start = len(lines)
        lines += ["", "## 4. Descriptor loading (%d hosts, %.1f MiB, the matching host last)" % (arguments.hosts, size / MIB),
                  "", "| work | ms | provider / it | peak growth / file size |", "|---|---:|---:|---:|"]
        for name, label in (("provider", "loadFile and host selection"), ("pugixml", "pugixml load_file"),
                            ("pugixml-inplace", "pugixml, bytes already in memory")):
            lines.append("| %s | %.1f | %.3f | %.2f |" % (label, medians[name] * 1000, medians["provider"] / medians[name],
                                                         memory[name][0] / size))
        ratio = medians["provider"] / medians["pugixml"]
        growth = memory["provider"][0] / size
        lines += ["", "Of the provider's time, the host selection took %.1f ms (best round)." % (selection * 1000)]
        lines += ["", "Targets: provider / pugixml load_file <= 1.3: %.3f, %s; peak memory <= 3 x file size: %.2f, %s."
                  % (ratio, verdict(ratio <= 1.3), growth, verdict(growth <= 3.0))]
        print("\n".join(lines[start:]), flush=True)
        for kind, title in (() if arguments.no_ftp else
                            (("pyftpdlib", "pyftpdlib of the tests, one Python thread"),
                             ("vsftpd", "vsftpd of the tests, started without TLS"))):
            medians, rerun_uploads, last_lines, server_seconds = ftp_tools(
                bin_dir, work, arguments.ftp_rounds, arguments.files, arguments.big_mib, kind)
            start = len(lines)
            big = arguments.big_mib * MIB
            lines += ["", "## 5%s. ftpdeploy against lftp and curl: %s, on loopback, plain FTP"
                      % ("a" if kind == "pyftpdlib" else "b", title), "",
                      "Best of %d rounds; curl once per file ran once. The server's own processor time for "
                      "ftpdeploy's %d files: %.2f s." % (arguments.ftp_rounds, arguments.files, server_seconds), "",
                      "| run | seconds | ftpdeploy / it |", "|---|---:|---:|"]
            for name, label in (("ftpdeploy", "ftpdeploy, %d files of 8 KiB (-parallel 4, its default)" % arguments.files),
                                ("lftp", "lftp mirror -R (one connection)"), ("lftp -P 4", "lftp mirror -R -P 4"),
                                ("curl each", "curl -T, one run per file")):
                lines.append("| %s | %.2f | %.3f |" % (label, medians[name], medians["ftpdeploy"] / medians[name]))
            lines.append("| ftpdeploy again, nothing changed | %.2f | %.3f of its first run |"
                         % (medians["re-run"], medians["re-run"] / medians["ftpdeploy"]))
            for name, label in (("ftpdeploy 1 GiB", "ftpdeploy, one file of %d MiB" % arguments.big_mib),
                                ("curl 1 GiB", "curl -T, the same file")):
                lines.append("| %s | %.2f (%.0f MiB/s) | |" % (label, medians[name], big / medians[name] / MIB))
            small_ratio = medians["ftpdeploy"] / medians["lftp"]
            parallel_ratio = medians["ftpdeploy"] / medians["lftp -P 4"]
            big_ratio = medians["curl 1 GiB"] / medians["ftpdeploy 1 GiB"]
            rerun_ratio = medians["re-run"] / medians["ftpdeploy"]
            lines += ["", "Targets: small files <= 0.5 x lftp: %.3f, %s; <= lftp -P 4: %.3f, %s; "
                      "large file >= 0.9 x curl's throughput: %.3f, %s; unchanged re-run < 1/5 of the first run: "
                      "%.3f, %s, with %s files stored by the server during the re-runs (%s)."
                      % (small_ratio, verdict(small_ratio <= 0.5), parallel_ratio, verdict(parallel_ratio <= 1.0),
                         big_ratio, verdict(big_ratio >= 0.9), rerun_ratio, verdict(rerun_ratio < 0.2),
                         sum(rerun_uploads), verdict(sum(rerun_uploads) == 0)),
                      "", "Last lines of the re-run: `%s`" % "` / `".join(last_lines)]
            print("\n".join(lines[start:]), flush=True)
        if not arguments.no_ftp:
            start = len(lines)
            lines += rerun_section(bin_dir, work, arguments.ftp_rounds, arguments.rerun_files,
                                   arguments.rerun_folders, arguments.rerun_stale)
            print("\n".join(lines[start:]), flush=True)
            lines += rtt_section(bin_dir, work, arguments.rtt_rounds, rtt_cases, arguments.rtt_folders)
            lines += rtt_large_section(bin_dir, work, arguments.rtt_rounds + 1, arguments.tls_large_mib)
            lines += sftp_section(bin_dir, work, arguments.sftp_rounds, arguments.sftp_files, 20,
                                  arguments.sftp_large_mib)
            lines += tls_section(bin_dir, work, arguments.tls_rounds, arguments.tls_files, 20,
                                 arguments.tls_large_mib, arguments.tls_servers.split(","))
            lines += stalls_section(bin_dir, work, arguments.stall_runs, arguments.stall_files)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if not arguments.no_write:
        write_results(lines)


if __name__ == "__main__":
    sys.exit(main())
