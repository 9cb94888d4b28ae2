"""ftpdeploy lists each folder once on servers without MLSD (LIST in the Unix
and the DOS form) and decides from the listing: an unchanged re-run asks
nothing per file and sends nothing, a file changed on the server is sent
again, and a line it cannot read leaves only that file (or the files of an
unread folder) to SIZE and MDTM. The servers log every command they read."""
import collections
import ftplib
import os
import re
import shutil
import subprocess
import time
import unittest

import ftpservers
from ftpservers import TempFolder, run_tool, write, read_bytes

# Names with blanks (doubled too), a dot file vsftpd lists only with -a.
FILES = ["index.html", "name with blanks.html", ".htaccess", "docs/page  two.html",
         "docs/guide.txt", "my folder/deep/style.css"]
# Enough files that a command per file would show in the counts.
FILLERS = ["docs/f%02d.html" % index for index in range(10)] + [
    "my folder/deep/f%02d.css" % index for index in range(10)]
# The destination and each folder of the source.
FOLDERS = 4
PER_FILE = ("SIZE", "MDTM", "REST")
STATE = ".ftpdeploy-state"
LOCK = ".ftpdeploy-lock/"
TEMPORARY = "/.ftpdeploy-tmp-"


class CommandLoggingVsftpd(ftpservers.Vsftpd):
    """vsftpd with TLS, started again with every command in its log."""

    def _start(self, *arguments):
        super()._start(*arguments)
        ftpservers.end_process(self.process)
        config = os.path.join(self.folder, "vsftpd.conf")
        with open(config) as stream:
            text = stream.read().replace("log_ftp_protocol=NO", "log_ftp_protocol=YES")
        with open(config, "w") as stream:
            stream.write(text)
        with open(self.output, "w") as output:
            self.process = subprocess.Popen(["vsftpd", config], stdout=output,
                                            stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        ftpservers.wait_for_port(self.port, self.process, self.output)

    def commands(self):
        # FTP command: Client "127.0.0.1", "SIZE /fd/d00/f0000.html"
        return [line.split('", "', 1)[1].rstrip('"')
                for line in ftpservers.read(self.log).splitlines() if "FTP command:" in line]


class CommandLoggingPyftpdlib(ftpservers.Pyftpdlib):
    """pyftpdlib without MLSD, further switches of pyftpd_server.py, every
    command in its log."""

    def __init__(self, folder, *switches, mlsd=False):
        super().__init__(folder, arguments=([] if mlsd else ["--no-mlsd"]) + ["--log-commands"] +
                         list(switches))

    def commands(self):
        return re.findall(r" COMMAND \S+ (.*)", ftpservers.read(self.log))

    def sessions(self):
        """The commands of each connection, by the client's address."""
        found = {}
        for client, command in re.findall(r" COMMAND (\S+) (.*)", ftpservers.read(self.log)):
            found.setdefault(client, []).append(command)
        return found


def verb(command):
    return command.split(" ", 1)[0].upper()


def below_site(command):
    """The path a command names, relative to the destination."""
    return command.split(" ", 1)[1].split("/site/", 1)[1]


def asked(commands):
    """The paths that SIZE and MDTM asked about."""
    return sorted({below_site(command) for command in commands
                   if verb(command) in ("SIZE", "MDTM")})


def published(commands):
    """The final names the run wrote, in order, but the state file."""
    names = []
    for command in commands:
        if verb(command) == "RNTO" or (verb(command) == "STOR" and TEMPORARY not in command):
            names.append(below_site(command))
    return [name for name in names if name != STATE and not name.startswith(LOCK)]


class ListingCase(TempFolder):
    server = None
    extra = ()

    def make_source(self):
        for name in FILES + FILLERS:
            write(os.path.join(self.source, name), ("%s\n" % name).encode())

    def publish(self):
        self.make_source()
        result = self.run_tool()
        self.assertEqual(result.code, 0, result)
        self.assertEqual(sorted(self.server_files()), sorted(FILES + FILLERS), result)
        return result

    def server_files(self):
        site = self.server.remote("site")
        found = []
        for parent, _, names in os.walk(site):
            found += [os.path.relpath(os.path.join(parent, name), site) for name in names
                      if name != STATE]
        return found

    def list_by_hand(self, folder):
        """The server's LIST lines of a folder below its root."""
        with ftplib.FTP() as client:
            client.connect("127.0.0.1", self.server.port, timeout=10)
            client.login(self.server.user, ftpservers.PASSWORD)
            lines = []
            client.retrlines("LIST /" + folder, lines.append)
            return lines

    def run_tool(self):
        return run_tool(self.server, self.source, "site", *self.extra)

    def counted_run(self):
        """A run, the commands the server read during it and the uploads it made."""
        before, uploads = len(self.server.commands()), self.server.uploads()
        result = self.run_tool()
        self.assertEqual(result.code, 0, result)
        return result, self.server.commands()[before:], self.server.uploads() - uploads

    def rerun_without_sending(self):
        """The commands of an unchanged re-run, which sends and asks about no file."""
        self.publish()
        result, commands, uploads = self.counted_run()
        self.assertEqual(uploads, 0, result)
        self.assertIn("%d files unchanged on the server, not sent" % len(FILES + FILLERS),
                      result.output)
        self.assertEqual([command for command in commands if verb(command) in PER_FILE], [],
                         result)
        return commands

    def check_unchanged_rerun(self):
        commands = self.rerun_without_sending()
        listings = [command for command in commands if verb(command) == "LIST"]
        # "LIST -a" refused once on the listing connection at most.
        self.assertLessEqual(len(listings), FOLDERS + 1, commands)
        self.assertGreaterEqual(len(listings), FOLDERS, commands)
        # A data connection per listing, the rest a constant: the lock, the state file and
        # the logins (two on vsftpd, where the first data connection finds that TLS 1.3
        # cannot reuse the session). A command per file would be 26 more.
        self.assertLessEqual(len(commands), 2 * FOLDERS + 30, commands)
        return commands

    def change_on_server(self, name, content):
        """Same size, other content, the time an hour earlier: as another
        tool that keeps times would leave it."""
        path = self.server.remote("site", name)
        status = os.stat(path)
        self.assertEqual(len(content), status.st_size)
        write(path, content)
        os.utime(path, (status.st_atime - 3600, status.st_mtime - 3600))

    def check_changed_on_server(self, name):
        self.publish()
        self.change_on_server(name, ("%s\n" % name).upper().encode())
        result, commands, _ = self.counted_run()
        self.check_sent_alone(result, commands, name)
        self.assertEqual(read_bytes(self.server.remote("site", name)), ("%s\n" % name).encode())

    def check_sent_alone(self, result, commands, name):
        sent = [line for line in result.lines if line.startswith("[")]
        self.assertEqual(sent, ["[1/1] %s %d B" % (name, os.path.getsize(
            os.path.join(self.source, name)))], result)
        self.assertEqual(published(commands), [name], commands)

    def check_changed_in_source(self, name):
        self.publish()
        write(os.path.join(self.source, name), b"a longer text than before\n")
        result, commands, _ = self.counted_run()
        self.check_sent_alone(result, commands, name)
        self.assertEqual(read_bytes(self.server.remote("site", name)),
                         b"a longer text than before\n")
        # The listing told the new size: no check, only the time after the upload.
        self.assertLessEqual(set(asked(commands)), {name, STATE}, commands)


class OnPyftpdlib(ListingCase):
    def setUp(self):
        super().setUp()
        self.server = self.start(CommandLoggingPyftpdlib(self.folder))

    def test_a_first_publish_makes_each_folder_with_one_command(self):
        # A folder the listing showed missing is made by MKD alone: its 257 says
        # it is there, so no CWD follows. The new destination too: the lock's
        # refused MKD is followed by the destination's own, with no CWD to look
        # for the lock or for the destination.
        self.make_source()
        result, commands, _ = self.counted_run()
        made = [command for command in commands if verb(command) == "MKD"]
        entered = [command for command in commands if verb(command) == "CWD"]
        self.assertEqual(len([command for command in made if LOCK.rstrip("/") not in command]),
                         FOLDERS, commands)
        self.assertEqual(entered, [], commands)
        lock = "MKD /site/" + LOCK.rstrip("/")
        self.assertEqual(made[:3], [lock, "MKD /site", lock], commands)
        self.assertIn("created folder /site", result.lines)
        self.assertIn("created folder my folder/deep/", result.lines)

    def test_an_unchanged_rerun_lists_each_folder_once_and_sends_nothing(self):
        commands = self.check_unchanged_rerun()
        # pyftpdlib takes -a for a path: once refused, plain LIST for the rest.
        self.assertEqual(len([command for command in commands
                              if command.upper().startswith("LIST -A")]), 1, commands)

    def test_a_file_changed_on_the_server_is_sent_again(self):
        self.check_changed_on_server("docs/page  two.html")

    def test_a_file_changed_in_the_source_is_sent_without_asking(self):
        self.check_changed_in_source("name with blanks.html")

    def test_list_a_is_given_up_once_per_connection(self):
        self.publish()
        earlier = set(self.server.sessions())
        for name in FILES:
            write(os.path.join(self.source, name), b"new content, new size\n")
        result = run_tool(self.server, self.source, "site", "-parallel=4")
        self.assertEqual(result.code, 0, result)
        listed = []
        for client, commands in self.server.sessions().items():
            if client in earlier:
                continue
            listings = [command for command in commands if verb(command) == "LIST"]
            tried = [command for command in listings if command.upper().startswith("LIST -A")]
            # Refused once, then plain LIST for every further folder.
            self.assertLessEqual(len(tried), 1, (client, commands))
            self.assertEqual(tried, listings[:len(tried)], (client, commands))
            listed += listings[len(tried):]
        self.assertEqual(sorted(listed), ["LIST /site", "LIST /site/docs", "LIST /site/my folder",
                                          "LIST /site/my folder/deep"], self.server.sessions())


class WithMlsd(ListingCase):
    """pyftpdlib with MLSD, MLST and MFMT: the server's own times instead of
    setting each file's, read back with MLST right after the rename of a
    file whose folder receives few files, from one listing after the sends
    for a folder that receives many."""

    def setUp(self):
        super().setUp()
        self.server = self.start(CommandLoggingPyftpdlib(self.folder, mlsd=True))

    def recorded(self):
        """The state file's entries: path -> (server size, server time)."""
        entries = {}
        for line in ftpservers.read(self.server.remote("site", STATE)).splitlines():
            if line.startswith("file "):
                _, _, _, size, stamp, path = line.split(" ", 5)
                entries[path] = (size, stamp)
        return entries

    def listed_by_hand(self, folder):
        """name -> (size, modify) as the server's MLSD gives them."""
        with ftplib.FTP() as client:
            client.connect("127.0.0.1", self.server.port, timeout=10)
            client.login(self.server.user, ftpservers.PASSWORD)
            return {name: (facts.get("size"), facts.get("modify"))
                    for name, facts in client.mlsd("/" + folder) if facts["type"] == "file"}

    def check_asked_alone(self, commands, names):
        """Each of names asked for by MLST on its own connection right after its rename."""
        for name in names:
            found = [mine for mine in self.server.sessions().values()
                     if "MLST /site/" + name in mine]
            self.assertEqual(len(found), 1, (name, commands))
            at = found[0].index("MLST /site/" + name)
            self.assertEqual(found[0][at - 1], "RNTO /site/" + name, found[0])

    def test_a_first_publish_sets_no_time_and_reads_it_alone_or_from_one_listing(self):
        self.make_source()
        result, commands, _ = self.counted_run()
        self.assertEqual(sorted(self.server_files()), sorted(FILES + FILLERS), result)
        self.assertEqual([command for command in commands
                          if verb(command) in ("MFMT", "MDTM", "SIZE", "REST")], [], commands)
        # Three files in the destination: each asked for alone; the two folders of
        # ten files and more: one listing each.
        listed = sorted(command for command in commands if verb(command) == "MLSD")
        self.assertEqual(listed, ["MLSD /site/docs", "MLSD /site/my folder/deep"], commands)
        alone = ["index.html", "name with blanks.html", ".htaccess"]
        self.assertEqual(sorted(below_site(command) for command in commands
                                if verb(command) == "MLST"), sorted(alone), commands)
        self.check_asked_alone(commands, alone)
        self.assertIn("the server lists exact times (MLSD): its sizes and times are kept in "
                      "/site/" + STATE, result.lines)
        # What is recorded is what a listing shows, byte for byte.
        recorded = self.recorded()
        for folder in ("", "docs", "my folder/deep"):
            for name, facts in self.listed_by_hand(os.path.join("site", folder)).items():
                if name != STATE:
                    self.assertEqual(recorded[os.path.join(folder, name)], facts, name)
        for name in ("index.html", "docs/guide.txt", ".htaccess"):
            status = os.stat(self.server.remote("site", name))
            self.assertEqual(recorded[name], (str(status.st_size), time.strftime(
                "%Y%m%d%H%M%S", time.gmtime(int(status.st_mtime)))), name)

    def test_one_file_sent_into_a_folder_is_asked_for_alone_and_not_listed_again(self):
        self.publish()
        name = "my folder/deep/style.css"
        write(os.path.join(self.source, name), b"a longer text than before\n")
        result, commands, _ = self.counted_run()
        self.assertEqual(published(commands), [name], result)
        self.check_asked_alone(commands, [name])
        renamed = commands.index("RNTO /site/" + name)
        self.assertEqual([command for command in commands[renamed:] if verb(command) == "MLSD"],
                         [], commands)
        # What MLST told matches the next run's listing exactly.
        self.assertEqual(self.recorded()[name], self.listed_by_hand("site/my folder/deep")[
            "style.css"])
        result, commands, uploads = self.counted_run()
        self.assertEqual(uploads, 0, result)
        self.assertIn("sent 0 files", result.output)

    def test_an_unchanged_rerun_lists_each_folder_once_and_sends_nothing(self):
        commands = self.rerun_without_sending()
        self.assertEqual(len([command for command in commands if verb(command) == "MLSD"]),
                         FOLDERS, commands)
        self.assertEqual([command for command in commands if verb(command) == "MLST"], [],
                         commands)

    def test_an_mlst_reply_without_the_sent_size_and_a_time_leaves_the_file_to_the_listing(self):
        for fault in ("size", "facts", "refused"):
            with self.subTest(fault=fault):
                folder = os.path.join(self.folder, fault)
                self.server = self.start(CommandLoggingPyftpdlib(folder, "--mlst-fault", fault,
                                                                 mlsd=True))
                self.source = os.path.join(folder, "source")
                write(os.path.join(self.source, "index.html"), b"index\n")
                result, commands, _ = self.counted_run()
                renamed = commands.index("RNTO /site/index.html")
                self.assertEqual(commands[renamed + 1], "MLST /site/index.html", commands)
                self.assertIn("MLSD /site", commands[renamed:], commands)
                self.assertEqual(self.recorded()["index.html"],
                                 self.listed_by_hand("site")["index.html"])
                result, commands, _ = self.counted_run()
                self.assertIn("sent 0 files", result.output)

    def test_a_file_changed_on_the_server_is_sent_again(self):
        # Its time read back from the listing, then alone.
        for name in ("docs/guide.txt", "index.html"):
            with self.subTest(name=name):
                self.check_changed_on_server(name)

    def test_a_file_changed_in_the_source_is_sent_without_asking(self):
        self.check_changed_in_source("my folder/deep/style.css")


class MlstBehaviour:
    """ProFTPD and Pure-FTPd (MLSD, MLST): a file whose folder receives few
    files is asked for by MLST after its rename, a folder that receives many
    is listed once after the sends, and what is recorded makes the next run
    send nothing but a file changed on the server. The commands as -verbose
    shows them."""
    ALONE = ["index.html", "docs/a b;c.txt", "docs/b.txt"]
    LISTED = ["many/f%02d.html" % index for index in range(6)]

    def setUp(self):
        super().setUp()
        certificates = ftpservers.Certificates(self.folder)
        self.server = self.start(self.make_server(self.folder, certificates))
        self.extra = ("-cacert=" + certificates.ca, "-verbose")
        for name in self.ALONE + self.LISTED:
            write(os.path.join(self.source, name), ("%s\n" % name).encode())

    def run_verbose(self):
        result = run_tool(self.server, self.source, "site", *self.extra, skip="")
        self.assertEqual(result.code, 0, result)
        return result, [line[2:] for line in result.lines if line.startswith("> ")]

    def recorded_time(self, name):
        for line in ftpservers.read(self.server.remote("site", STATE)).splitlines():
            if line.startswith("file ") and line.split(" ", 5)[5] == name:
                return line.split(" ", 5)[4]
        return None

    def test_few_files_are_asked_for_alone_and_many_listed_once(self):
        result, commands = self.run_verbose()
        asked_alone = [command for command in commands if verb(command) == "MLST"]
        self.assertEqual(sorted(asked_alone), sorted("MLST /site/" + name for name in self.ALONE),
                         result)
        for name in self.ALONE:
            self.assertGreater(commands.index("MLST /site/" + name),
                               commands.index("RNTO /site/" + name), result)
        last_rename = max(at for at, command in enumerate(commands)
                          if verb(command) == "RNTO" and STATE not in command)
        self.assertEqual([command for command in commands[last_rename:] if verb(command) == "MLSD"],
                         ["MLSD /site/many"], result)
        for name in self.ALONE + self.LISTED:
            mtime = os.stat(self.server.remote("site", name)).st_mtime
            self.assertEqual(self.recorded_time(name),
                             time.strftime("%Y%m%d%H%M%S", time.gmtime(int(mtime))), name)
        # Recorded as the listing shows it: nothing to send.
        result, commands = self.run_verbose()
        self.assertIn("sent 0 files", result.output)
        self.assertEqual([command for command in commands if verb(command) in ("STOR", "MLST")
                          and LOCK not in command], [], result)
        # Changed on the server since: sent again, and asked for again.
        path = self.server.remote("site", "index.html")
        status = os.stat(path)
        write(path, b"INDEX.HTML\n")
        os.utime(path, (status.st_atime - 3600, status.st_mtime - 3600))
        result, commands = self.run_verbose()
        self.assertIn("[1/1] index.html 11 B", result.lines)
        self.assertIn("MLST /site/index.html", commands)
        self.assertEqual(read_bytes(path), b"index.html\n")


@unittest.skipIf(ftpservers.unpacked_servers_missing(), ftpservers.unpacked_servers_missing())
class MlstOnProftpd(MlstBehaviour, TempFolder):
    @staticmethod
    def make_server(folder, certificates):
        return ftpservers.Proftpd(folder, certificates)


@unittest.skipIf(ftpservers.unpacked_servers_missing(), ftpservers.unpacked_servers_missing())
class MlstOnPureFtpd(MlstBehaviour, TempFolder):
    @staticmethod
    def make_server(folder, certificates):
        return ftpservers.PureFtpd(folder, certificates)


class OnVsftpd(ListingCase):
    def setUp(self):
        super().setUp()
        certificates = ftpservers.Certificates(self.folder)
        self.server = self.start(CommandLoggingVsftpd(self.folder, certificates))
        self.extra = ("-cacert=" + certificates.ca,)

    def test_an_unchanged_rerun_lists_each_folder_once_and_sends_nothing(self):
        commands = self.check_unchanged_rerun()
        # vsftpd shows .htaccess only to "LIST -a".
        listings = [command for command in commands if verb(command) == "LIST"]
        self.assertEqual([command for command in listings if not command.startswith("LIST -a ")],
                         [], commands)

    def test_a_file_changed_on_the_server_is_sent_again(self):
        for name in ("index.html", "my folder/deep/style.css"):
            with self.subTest(name=name):
                self.check_changed_on_server(name)

    def test_a_file_changed_in_the_source_is_sent_without_asking(self):
        self.check_changed_in_source(".htaccess")


class DosListing(ListingCase):
    """An IIS-style server: "12-23-26  11:07PM       1024 name", folders as
    <DIR>, minutes only."""

    def setUp(self):
        super().setUp()
        self.server = self.start(CommandLoggingPyftpdlib(self.folder, "--list-dos"))

    def test_the_server_lists_in_the_dos_form(self):
        write(self.server.remote("a folder", "a  file.txt"), b"12345")
        lines = self.list_by_hand("a folder") + self.list_by_hand("")
        self.assertEqual([line[39:] for line in lines], ["a  file.txt", "a folder"])
        self.assertRegex(lines[0], r"^\d\d-\d\d-\d\d  \d\d:\d\d[AP]M +5 a  file\.txt$")
        self.assertRegex(lines[1], r"^\d\d-\d\d-\d\d  \d\d:\d\d[AP]M {7}<DIR> {10}a folder$")

    def test_an_unchanged_rerun_lists_each_folder_once_and_sends_nothing(self):
        self.check_unchanged_rerun()

    def test_a_file_changed_on_the_server_is_sent_again(self):
        self.check_changed_on_server("my folder/deep/style.css")

    def test_a_file_changed_in_the_source_is_sent_without_asking(self):
        self.check_changed_in_source("docs/page  two.html")


class LocalTimeListing(ListingCase):
    """An IIS-style server that lists its local time, an hour ahead of UTC,
    and answers MDTM in UTC, as IIS does."""

    def setUp(self):
        super().setUp()
        self.server = self.start(CommandLoggingPyftpdlib(self.folder, "--list-dos",
                                                         "--list-zone", "CET-1"))

    def test_the_server_lists_an_hour_ahead(self):
        write(self.server.remote("page.html"), b"x")
        os.utime(self.server.remote("page.html"), (1800000000, 1800000000))
        # 2027-01-15 08:00 UTC.
        self.assertEqual(self.list_by_hand(""),
                         ["01-15-27  09:00AM                    1 page.html"])

    # Every listed time is an hour off: the tool reads the zone from the
    # listings, where every file shows the same hour, and asks about none.
    def test_an_unchanged_rerun_lists_each_folder_once_and_sends_nothing(self):
        self.check_unchanged_rerun()

    # The changed file shows no hour against the others: the zone comes from
    # the first file checked, and the changed one is still found.
    def test_a_file_changed_on_the_server_is_sent_again(self):
        self.check_changed_on_server("docs/page  two.html")


class GarbledLines(ListingCase):
    """Lines in a date form no parser knows, as servers in other locales
    give them, and a name listed twice: the file is asked about alone,
    never guessed."""

    def garbled(self, name, *switches):
        self.server = self.start(CommandLoggingPyftpdlib(
            self.folder, "--list-garbage", os.path.basename(name), *switches))

    def test_only_the_garbled_file_is_asked_about(self):
        for switches in ((), ("--list-dos",)):
            with self.subTest(switches=switches):
                self.folder = ftpservers.make_temp("garbled")
                self.addCleanup(shutil.rmtree, self.folder, True)
                self.source = os.path.join(self.folder, "source")
                self.garbled("docs/page  two.html", *switches)
                self.publish()
                result, commands, uploads = self.counted_run()
                self.assertEqual(uploads, 0, result)
                self.assertEqual(asked(commands), ["docs/page  two.html"], commands)

    def test_a_name_listed_twice_is_asked_about_alone(self):
        self.server = self.start(CommandLoggingPyftpdlib(self.folder, "--list-twice",
                                                         "name with blanks.html"))
        self.publish()
        result, commands, uploads = self.counted_run()
        self.assertEqual(uploads, 0, result)
        self.assertEqual(asked(commands), ["name with blanks.html"], commands)

    def test_a_garbled_file_changed_on_the_server_is_sent_again(self):
        self.garbled("docs/page  two.html")
        self.check_changed_on_server("docs/page  two.html")

    def test_a_garbled_folder_is_listed_after_it_was_ensured(self):
        self.garbled("deep")
        self.publish()
        result, commands, uploads = self.counted_run()
        self.assertEqual(uploads, 0, result)
        self.assertIn("LIST /site/my folder/deep", commands)
        # Not shown as a folder: its files may be asked about, no other.
        for name in asked(commands):
            self.assertTrue(name.startswith("my folder/deep/"), commands)
        self.assertEqual(sorted(self.server_files()), sorted(FILES + FILLERS))


class LockBesideLogins(TempFolder):
    """The further connections log in while the first takes the lock; the
    destination is read only once the lock's folder is made, and nothing is
    written before its owner file is in place."""

    def setUp(self):
        super().setUp()
        self.server = self.start(CommandLoggingPyftpdlib(self.folder, mlsd=True))
        for folder in range(12):
            write(os.path.join(self.source, "d%02d" % folder, "page.html"), b"page\n")

    def events(self, since):
        """(client, command) in the server's order; a finished upload as ("client", "STORED path")."""
        found = []
        for line in ftpservers.read(self.server.log).splitlines()[since:]:
            command = re.search(r" COMMAND (\S+) (.*)", line)
            stored = re.search(r" (\S+)-\[[^]]*\] STOR \S*?(/site/\S*) completed=1", line)
            if command:
                found.append(command.groups())
            elif stored:
                found.append((stored.group(1), "STORED " + stored.group(2)))
        return found

    def test_logins_go_beside_the_lock_and_nothing_is_read_or_written_before_it(self):
        for again in (False, True):
            source_lines = len(ftpservers.read(self.server.log).splitlines())
            result = run_tool(self.server, self.source, "site", skip="")
            self.assertEqual(result.code, 0, result)
            events = self.events(source_lines)
            commands = [command for _, command in events]
            owner = commands.index("STOR /site/.ftpdeploy-lock/owner")
            # The lock's folder made (a first try fails where the destination is missing).
            made = owner - commands[owner::-1].index("MKD /site/.ftpdeploy-lock")
            first = events[made][0]
            self.assertEqual(events[owner][0], first)
            stored = commands.index("STORED /site/.ftpdeploy-lock/owner")
            # Others logged in before the owner file went out.
            early = {client for client, command in events[:owner]
                     if client != first and command.startswith("USER ")}
            self.assertGreaterEqual(len(early), 1, events)
            for at, (client, command) in enumerate(events):
                if verb(command) in ("MLSD", "RETR"):
                    self.assertGreater(at, made, events)
                # The destination itself is made before it can hold a lock.
                if (verb(command) in ("STOR", "MKD", "RNFR", "DELE", "RMD") and ".ftpdeploy-lock" not in command
                        and command != "MKD /site"):
                    self.assertGreater(at, stored, events)
            if again:
                self.assertIn("sent 0 files", result.output)


class ManyFolders(TempFolder):
    """An unchanged re-run of a site of many folders lists them over several
    connections at once: each folder once, and the commands the same for
    one file a folder as for three."""
    folders = 24

    def setUp(self):
        super().setUp()
        self.server = self.start(CommandLoggingPyftpdlib(self.folder, mlsd=True))

    def rerun(self, dest, per_folder):
        """The commands of an unchanged re-run, and those of each connection it made."""
        source = os.path.join(self.folder, dest)
        for folder in range(self.folders):
            for index in range(per_folder):
                write(os.path.join(source, "d%02d" % folder, "f%d.html" % index), b"page\n")
        result = run_tool(self.server, source, dest)
        self.assertEqual(result.code, 0, result)
        before, earlier = len(self.server.commands()), set(self.server.sessions())
        result = run_tool(self.server, source, dest)
        self.assertEqual(result.code, 0, result)
        self.assertIn("sent 0 files", result.output)
        sessions = {client: commands for client, commands in self.server.sessions().items()
                    if client not in earlier}
        return self.server.commands()[before:], sessions

    def test_the_listings_spread_over_connections_and_the_commands_do_not_grow_with_the_files(self):
        counts = {}
        for dest, per_folder in (("one", 1), ("three", 3)):
            commands, sessions = self.rerun(dest, per_folder)
            listed = sorted(command for command in commands if verb(command) == "MLSD")
            self.assertEqual(listed, ["MLSD /" + dest] + ["MLSD /%s/d%02d" % (dest, folder)
                                                          for folder in range(self.folders)])
            listing = [client for client, mine in sessions.items()
                       if any(verb(command) == "MLSD" for command in mine)]
            self.assertGreaterEqual(len(listing), 2, sessions)
            logins = [client for client, mine in sessions.items() if "USER " + self.server.user in mine]
            self.assertLessEqual(len(logins), 4, sessions)
            self.assertEqual([command for command in commands if verb(command) in PER_FILE], [])
            # Two a listing, the lock, the state file and the logins of four connections.
            self.assertLessEqual(len(commands), 2 * (self.folders + 1) + 40, commands)
            counts[dest] = collections.Counter(verb(command) for command in commands)
            # A TYPE goes with each switch between listings and the state file's
            # download, which depends on which connection happens to take what.
            self.assertLessEqual(counts[dest].pop("TYPE", 0), 2 * len(logins), sessions)
        self.assertEqual(counts["one"], counts["three"])


if __name__ == "__main__":
    unittest.main()
