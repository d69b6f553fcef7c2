"""Makes a throwaway root in which dpkg installs our packages as on a machine of
their own: it holds only the packages they depend on (with the essential ones,
which dpkg and maintainer scripts need), their files copied from this machine
and their entries from its dpkg database, so that dpkg checks the Depends and
runs the maintainer scripts in the root. Nothing outside ROOT is written.
    package_root.py ROOT DEB_OR_PACKAGE...
A .deb stands for its Depends and Pre-Depends, a name for an installed package."""

import os
import re
import shutil
import subprocess
import sys

STATUS = "/var/lib/dpkg/status"
INFO = "/var/lib/dpkg/info"


def paragraphs(text: str) -> list[dict[str, str]]:
    entries = []
    for block in re.split(r"\n\s*\n", text.strip()):
        fields: dict[str, str] = {}
        name = ""
        for line in block.splitlines():
            if line[:1] in (" ", "\t") and name:
                fields[name] += "\n" + line
            elif ":" in line:
                name, _, value = line.partition(":")
                fields[name] = value.strip()
        fields["_raw"] = block
        entries.append(fields)
    return entries


def installed() -> dict[str, dict[str, str]]:
    with open(STATUS, encoding="utf-8") as f:
        entries = paragraphs(f.read())
    return {e["Package"]: e for e in entries if e.get("Status", "").endswith(" installed")}


def alternatives(relation: str) -> list[list[str]]:
    """Each clause of a Depends field as its alternatives' names, without versions or arch qualifiers."""
    clauses = []
    for clause in relation.split(","):
        names = [re.sub(r"[\s(\[<].*", "", a.strip()).split(":")[0] for a in clause.split("|")]
        names = [n for n in names if n]
        if names:
            clauses.append(names)
    return clauses


def closure(wanted: list[str], packages: dict[str, dict[str, str]]) -> set[str]:
    providers: dict[str, list[str]] = {}
    for name, entry in packages.items():
        for clause in alternatives(entry.get("Provides", "")):
            providers.setdefault(clause[0], []).append(name)
    chosen: set[str] = set()
    queue = list(wanted)
    while queue:
        relation = queue.pop()
        for clause in alternatives(relation):
            candidates = [n for a in clause for n in ([a] if a in packages else providers.get(a, []))]
            if not candidates:
                raise SystemExit(f"package_root.py: nothing installed here satisfies '{' | '.join(clause)}'")
            name = candidates[0]
            if name not in chosen:
                chosen.add(name)
                entry = packages[name]
                queue += [entry.get("Depends", ""), entry.get("Pre-Depends", "")]
    return chosen


def info_files(package: str, entry: dict[str, str]) -> list[str]:
    stems = {package, f"{package}:{entry.get('Architecture', '')}"}
    return [n for n in os.listdir(INFO) if n.rsplit(".", 1)[0] in stems]


def copy_into(root: str, path: str) -> None:
    target = root + path
    if os.path.lexists(target) or not os.path.lexists(path):
        return
    # A link copied into the root may point out of it: nothing goes through one.
    parent = os.path.realpath(os.path.dirname(target))
    if parent != root and not parent.startswith(root + "/"):
        return
    if os.path.isdir(path) and not os.path.islink(path):
        os.makedirs(target, exist_ok=True)
        return
    os.makedirs(os.path.dirname(target), exist_ok=True)
    if os.path.islink(path):
        os.symlink(os.readlink(path), target)
    elif os.access(path, os.R_OK):
        shutil.copy2(path, target)


def main(root: str, wanted: list[str]) -> int:
    root = os.path.realpath(root)
    relations = []
    for w in wanted:
        if w.endswith(".deb"):
            fields = subprocess.run(["dpkg-deb", "-f", w, "Depends", "Pre-Depends"], check=True,
                                    capture_output=True, text=True).stdout
            relations += [v.strip() for v in re.sub(r"\n\s+", " ", fields).replace("Pre-Depends:", ",")
                          .replace("Depends:", ",").split("\n")]
        else:
            relations.append(w)
    packages = installed()
    own = {subprocess.run(["dpkg-deb", "-f", w, "Package"], check=True, capture_output=True,
                          text=True).stdout.strip() for w in wanted if w.endswith(".deb")}
    essential = [n for n, e in packages.items() if e.get("Essential") == "yes"]
    # Our own packages come from the .debs, never from this machine.
    relations = [", ".join(c[0] if len(c) == 1 else " | ".join(c) for c in alternatives(r)
                           if not set(c) & own) for r in relations]
    chosen = closure(relations + essential, packages)

    # The merged /usr of this machine, so that /bin/sh and /lib64's loader are where programs look.
    os.makedirs(root, exist_ok=True)
    for top in ("bin", "sbin", "lib", "lib32", "lib64", "libx32"):
        if os.path.islink("/" + top):
            os.makedirs(os.path.join(root, "usr", top), exist_ok=True)
            os.symlink(os.readlink("/" + top), os.path.join(root, top))
    admin = os.path.join(root, "var/lib/dpkg")
    for d in ("info", "updates", "triggers"):
        os.makedirs(os.path.join(admin, d), exist_ok=True)
    for d in ("tmp", "dev", "proc", "root"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    os.chmod(os.path.join(root, "tmp"), 0o1777)
    open(os.path.join(admin, "available"), "w").close()
    with open(os.path.join(admin, "status"), "w", encoding="utf-8") as status:
        for name in sorted(chosen):
            status.write(packages[name]["_raw"] + "\n\n")
            for n in info_files(name, packages[name]):
                shutil.copy2(os.path.join(INFO, n), os.path.join(admin, "info", n))
                if n.endswith(".list"):
                    with open(os.path.join(INFO, n), encoding="utf-8", errors="surrogateescape") as f:
                        for path in f.read().splitlines():
                            copy_into(root, path)
    print(" ".join(sorted(chosen)))
    return 0


if __name__ == "__main__":
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1], sys.argv[2:]))
