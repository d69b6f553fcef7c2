"""The shell commands the docs show: every sh block of the README and docs/*.md,
and every example line of the man pages, each with the docs-test marker that
comes before it (see docs/architecture.md, "Commands in the docs")."""

import dataclasses
import glob
import os
import re

MARKDOWN_SHELLS = ("sh", "bash", "shell")
BOARDS = ("qm5810", "qm5610")


class MarkerError(ValueError):
    pass


@dataclasses.dataclass
class Command:
    where: str  # "README.md:63"
    text: str
    skip: str = ""  # why it is not run
    keeps_running: bool = False
    terminals: bool = False
    no_display: bool = False
    control: list = dataclasses.field(default_factory=list)  # (board, line) sent while it runs

    def emulators_started(self):
        """The boards whose emulator the command starts itself."""
        lines = [line for line in self.text.splitlines() if not line.lstrip().startswith("#")]
        return {b for b in BOARDS if any(re.search(rf"\b{b}-emulator\b", line) for line in lines)}


def apply_marker(command, marker):
    """marker: what follows "docs-test:", clauses separated by ';'."""
    for clause in (c.strip() for c in marker.split(";")):
        if clause.startswith("skip:") or clause == "skip":
            command.skip = clause[len("skip:"):].strip()
            if not command.skip:
                raise MarkerError(f"{command.where}: 'skip' says why: 'skip: REASON'")
        elif clause == "keeps running":
            command.keeps_running = True
        elif clause == "terminals":
            command.terminals = True
        elif clause == "no display":
            command.no_display = True
        elif m := re.fullmatch(r"(qm5810|qm5610)-emulator gets (.+)", clause):
            command.control.append((m.group(1), m.group(2)))
        else:
            raise MarkerError(f"{command.where}: unknown docs-test clause {clause!r}")
    return command


_MARKER_MD = re.compile(r"<!--\s*docs-test:(.*?)-->", re.S)


def markdown_commands(path, name):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    out = []
    i = 0
    while i < len(lines):
        fence = re.match(r"^(```+)\s*(\S*)\s*$", lines[i])
        if not fence:
            i += 1
            continue
        end = next((j for j in range(i + 1, len(lines)) if lines[j].startswith(fence.group(1))), len(lines))
        if fence.group(2) in MARKDOWN_SHELLS:
            command = Command(f"{name}:{i + 1}", "\n".join(lines[i + 1:end]) + "\n")
            before = i - 1
            while before >= 0 and not lines[before].strip():
                before -= 1
            if before >= 0 and lines[before].rstrip().endswith("-->"):
                start = before
                while start > 0 and "<!--" not in lines[start]:
                    start -= 1
                m = _MARKER_MD.search("\n".join(lines[start:before + 1]))
                if m:
                    apply_marker(command, " ".join(m.group(1).split()))
            out.append(command)
        i = end + 1
    return out


def unroff(line):
    """An example line of a man page as the reader sees it."""
    line = re.sub(r"\\f[BIRP]", "", line)
    for roff, plain in (("\\-", "-"), ("\\(aq", "'"), ("\\(dq", '"'), ("\\&", ""), ("\\e", "\\")):
        line = line.replace(roff, plain)
    return line


def man_commands(path, name):
    """Each line of the EXAMPLES section's no-fill blocks is an example of its
    own; a roff comment with a marker right before a line is for that line."""
    out = []
    in_examples = in_block = False
    marker = None
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for number, line in enumerate(text.split("\n"), 1):
        if line.startswith(".SH"):
            in_examples = "EXAMPLE" in line
            continue
        if not in_examples:
            continue
        if line.startswith(".nf"):
            in_block = True
        elif line.startswith(".fi"):
            in_block = False
        elif m := re.match(r'^\.\\"\s*docs-test:(.*)$', line):
            marker = m.group(1).strip()
        elif in_block and not line.startswith(".") and not line.startswith("#") and line.strip():
            command = Command(f"{name}:{number}", unroff(line) + "\n")
            if marker is not None:
                apply_marker(command, marker)
            out.append(command)
            marker = None
    return out


def documented_commands(source_dir):
    """Every command of the README, docs/*.md and the man pages, in order."""
    out = markdown_commands(os.path.join(source_dir, "README.md"), "README.md")
    for path in sorted(glob.glob(os.path.join(source_dir, "docs", "*.md"))):
        out += markdown_commands(path, os.path.relpath(path, source_dir))
    for path in sorted(glob.glob(os.path.join(source_dir, "packaging", "man", "*.[1-8]"))):
        out += man_commands(path, os.path.relpath(path, source_dir))
    return out
