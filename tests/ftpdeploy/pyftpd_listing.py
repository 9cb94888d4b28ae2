"""Switches of pyftpd_server.py for the tests of ftpdeploy's LIST reading:
the server lists in the DOS form of IIS-style servers, garbles the lines of
chosen names or gives them twice, answers MLST wrongly, and logs every command it reads. (pyftpdlib itself refuses
"LIST -a /path", as servers that take -a for a name do.)"""
import logging
import os
import stat
import time

from pyftpdlib.filesystems import AbstractedFS


def add_options(parser):
    parser.add_argument("--list-dos", action="store_true",
                        help='LIST in the DOS form: "12-23-26  11:07PM       1024 name"')
    parser.add_argument("--list-zone", default="",
                        help="the DOS form's times in this zone (a POSIX TZ), as servers"
                        " that list their local time; MDTM stays UTC")
    parser.add_argument("--list-garbage", action="append", default=[],
                        help="the LIST line of this name is one no client can read")
    parser.add_argument("--list-twice", action="append", default=[],
                        help="the LIST line of this name comes twice")
    parser.add_argument("--mlst-fault", choices=["size", "facts", "refused"], default=None,
                        help="MLST tells another size, leaves out size and modify, or is"
                        " refused with 502")
    parser.add_argument("--log-commands", action="store_true",
                        help='each command in the log as "COMMAND <client address> <line>",'
                        ' PASS without its argument')


def dos_line(name, status, local):
    """A line as IIS gives it: the name starts in column 39 either way."""
    stamp = time.strftime("%m-%d-%y  %I:%M%p",
                          (time.localtime if local else time.gmtime)(status.st_mtime))
    if stat.S_ISDIR(status.st_mode):
        return "%s       <DIR>          %s" % (stamp, name)
    return "%s %20d %s" % (stamp, status.st_size, name)


def garbled_line(name, dos):
    """What a server in another locale gives: a date no parser knows."""
    if dos:
        return "23.12.26  23:07                 1024 %s" % name
    return "-rw-r--r--    1 owner    group        1024 23 d\u00e9c. 23:07 %s" % name


def install(options, handler):
    """Changes the FTPHandler class handler as the switches say."""
    if options.list_zone:
        os.environ["TZ"] = options.list_zone
        time.tzset()
    if options.list_dos or options.list_garbage or options.list_twice:
        class ListingFS(AbstractedFS):
            def format_list(self, basedir, listing, ignore_err=True):
                for name in listing:
                    lines = list(self.lines_of(basedir, name, ignore_err))
                    yield from lines * (2 if name in options.list_twice else 1)

            def lines_of(self, basedir, name, ignore_err):
                if name in options.list_garbage:
                    line = garbled_line(name, options.list_dos)
                elif options.list_dos:
                    path = os.path.join(basedir, name)
                    try:
                        line = dos_line(name, self.lstat(path), bool(options.list_zone))
                    except OSError:
                        return
                else:
                    yield from super().format_list(basedir, [name], ignore_err)
                    return
                yield (line + "\r\n").encode("utf8", self.cmd_channel.unicode_errors)

        handler.abstracted_fs = ListingFS

    if options.mlst_fault:
        install_mlst_fault(options.mlst_fault, handler)

    if not options.log_commands:
        return
    pre_process_command = handler.pre_process_command

    def pre_process(self, line, cmd, arg):
        logging.info("COMMAND %s:%s %s", self.remote_ip, self.remote_port,
                     line if cmd != "PASS" else "PASS ******")
        return pre_process_command(self, line, cmd, arg)

    handler.pre_process_command = pre_process


def install_mlst_fault(fault, handler):
    """MLST's fact line changed as fault says, or MLST refused."""
    answer = handler.ftp_MLST

    def altered(facts):
        kept = []
        for fact in facts.rstrip(";").split(";"):
            key, _, value = fact.partition("=")
            if fault == "facts" and key.lower() in ("size", "modify"):
                continue
            kept.append("size=%d" % (int(value) + 1) if fault == "size" and key.lower() == "size"
                        else fact)
        return ";".join(kept) + ";"

    def ftp_MLST(self, path):
        if fault == "refused":
            self.respond("502 MLST not here.")
            return
        push = self.push

        def push_altered(text):
            if text.startswith(" "):
                facts, name = text[1:].split(" ", 1)
                text = " %s %s" % (altered(facts), name)
            push(text)

        self.push = push_altered
        try:
            answer(self, path)
        finally:
            del self.push

    handler.ftp_MLST = ftp_MLST
