"""What a program's --help, its manual page and its README section say, in
forms that can be compared: the usage line, the option names and the exit
statuses."""
import os
import re
import subprocess

# An option where it stands in running text: at a line's start, after a
# blank or an opening bracket (so "rtq-deploy" holds none).
OPTION = re.compile(r"(?:(?<=^)|(?<=[\s\[(]))(--?[A-Za-z][A-Za-z0-9_:-]*)", re.MULTILINE)


def normalise(text):
    return " ".join(text.split())


def render(page):
    """The page as man shows it, in plain ASCII, wide and unhyphenated."""
    environment = dict(os.environ, MANWIDTH="200", MANROFFOPT="-rHY=0", LC_ALL="C.UTF-8")
    done = subprocess.run(["man", "--warnings", "-E", "ascii", "-l", page], stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=environment, stdin=subprocess.DEVNULL,
                          check=False)
    if done.returncode != 0:
        raise AssertionError("man -l %s failed: %s" % (page, done.stderr.decode()))
    text = re.sub(r".\x08", "", done.stdout.decode("ascii"))
    return text, done.stderr.decode()


def sections(text):
    """Section name -> its lines, from a rendered page."""
    found = {}
    current = None
    for line in text.splitlines():
        if line and not line[0].isspace():
            current = line.strip()
            found.setdefault(current, [])
        elif current is not None:
            found[current].append(line)
    return found


class Page:
    def __init__(self, page):
        self.text, self.warnings = render(page)
        self.sections = sections(self.text)

    def synopsis(self):
        """The first form of the SYNOPSIS, its lines joined."""
        lines = self.sections.get("SYNOPSIS", [])
        first = []
        for line in lines:
            if not line.strip():
                break
            # A second form starts again with the program's name.
            if first and line.split()[0] == first[0].split()[0]:
                break
            first.append(line)
        return normalise(" ".join(first))

    def tags(self, section):
        """The tags of a section's tagged paragraphs (.TP), the section's text
        being at 7 columns and a paragraph's at 14: a tag stands alone with
        its text below it, or when shorter than 7 columns beside it."""
        tags = []
        lines = self.sections.get(section, [])
        for index, line in enumerate(lines):
            if not line.startswith(" " * 7) or line[7:8].isspace():
                continue
            following = lines[index + 1] if index + 1 < len(lines) else ""
            if following.startswith(" " * 14) and not following[14:15].isspace():
                tags.append(line.strip())
            elif line[13:14] == " " and line[14:15].strip():
                tags.append(line[7:13].strip())
        return tags

    def options(self):
        names = set()
        for tag in self.tags("OPTIONS"):
            match = OPTION.match(tag)
            if match:
                names.add(match.group(1).split("=")[0])
        return names

    def exit_statuses(self):
        statuses = set()
        for tag in self.tags("EXIT STATUS"):
            match = re.match(r"(\d+)\b", tag)
            if match:
                statuses.add(int(match.group(1)))
        return statuses


class Help:
    """What a program says about itself: --help when it has one, else the
    usage line it gives when started without arguments."""

    def __init__(self, program):
        done = run([program, "--help"])
        self.full = done.returncode == 0 and bool(done.stdout.strip())
        if self.full:
            self.text = done.stdout
        else:
            done = run([program])
            self.text = done.stderr
        match = re.search(r"(?im)^usage:\s*(.*(?:\n[ \t]+\S.*)*)", self.text)
        self.usage = normalise(match.group(1)) if match else ""

    def options(self):
        return {name.split("=")[0] for name in OPTION.findall(self.text)}

    def exit_statuses(self):
        """The numbers of the paragraph that starts with "Exit status"."""
        match = re.search(r"(?is)exit status(?:es)?:?(.*?)(?:\n\s*\n|\Z)", self.text)
        if not match:
            return set()
        return {int(number) for number in re.findall(r"(?:^|[:,;.]|\n)\s*(\d+)\s+\S", match.group(1))}


def run(command):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=60, check=False)
    done.stdout = done.stdout.decode("utf-8", errors="replace")
    done.stderr = done.stderr.decode("utf-8", errors="replace")
    return done


def readme_tables(path, heading=None):
    """The option names and the exit statuses in the Markdown tables of a
    README (below the heading given, up to the next heading of its level)."""
    with open(path, encoding="utf-8") as stream:
        text = stream.read()
    if heading:
        level = re.match(r"#+", heading).group(0)
        start = text.index(heading + "\n")
        end = re.search(r"(?m)^%s [^#]" % level, text[start + len(heading):])
        text = text[start:start + len(heading) + end.start()] if end else text[start:]
    options = {name.split("=")[0] for name in re.findall(r"(?m)^\| `(-[^`]+)`", text)}
    statuses = {int(number) for number in re.findall(r"(?m)^\| (\d+) \|", text)}
    return options, statuses
