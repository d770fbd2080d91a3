#!/usr/bin/env python3
"""Runs clang-tidy with the checks in .clang-tidy over Pelinor's sources.

    tidy.py BUILD_DIR FILES_REGEX HEADERS_REGEX

FILES_REGEX picks the sources to check from the build tree's compile
database; HEADERS_REGEX is clang-tidy's header filter. Any finding fails it.

A file is checked only when it has changed since its last clean run on this
machine: the cache (PELINOR_TIDY_CACHE) keeps one mark per clean run, keyed
by the checks, clang-tidy's version, the compile command and the contents of
the file and of every header of the project it includes (from the build
tree's dependency records). A file without such records is always checked.
Paths in the key are relative to the source and build folders, so another
clone of the same sources finds the same marks.
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys


def dependencies(build):
    """The project files each object was built from (absolute paths), by object path."""
    deps = {}
    out = subprocess.run(["ninja", "-C", build, "-t", "deps"], capture_output=True, text=True).stdout
    current = None
    for line in out.splitlines():
        if line and not line[0].isspace():
            current = line.split(":", 1)[0] if "(VALID)" in line else None
            if current:
                deps[current] = []
        elif current and line.strip():
            path = line.strip()
            if not path.startswith("/usr/"):
                deps[current].append(os.path.normpath(os.path.join(build, path)))
    return deps


def relative(text, root, build):
    """text with the build and source folders named by placeholders."""
    return text.replace(build, "@BUILD@").replace(root, "@ROOT@")


def digest(paths, root, build):
    h = hashlib.sha256()
    for path in sorted(set(paths)):
        h.update(relative(path, root, build).encode() + b"\0")
        try:
            with open(path, "rb") as f:
                h.update(f.read())
        except OSError:
            h.update(b"<missing>")
    return h.hexdigest()


def main():
    build, files_regex, headers_regex = sys.argv[1:4]
    build = os.path.realpath(build)
    root = os.path.dirname(os.path.dirname(os.path.realpath(__file__)))
    cache = os.environ.get("PELINOR_TIDY_CACHE", os.path.expanduser("~/.cache/pelinor-tidy"))
    jobs = int(os.environ.get("PELINOR_JOBS", str(os.cpu_count() or 2)))
    os.makedirs(cache, exist_ok=True)

    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, text=True).stdout
    with open(os.path.join(root, ".clang-tidy"), "rb") as f:
        config = hashlib.sha256(f.read() + version.encode() + relative(headers_regex, root, build).encode()).hexdigest()

    deps = dependencies(build)
    pattern = re.compile(files_regex)
    todo = []
    with open(os.path.join(build, "compile_commands.json")) as f:
        entries = json.load(f)
    for entry in entries:
        source = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        if not pattern.search(source):
            continue
        args = shlex.split(entry["command"])
        obj = args[args.index("-o") + 1] if "-o" in args else None
        if obj not in deps:
            todo.append((source, None))
            continue
        command = relative(entry["command"], root, build)
        key = hashlib.sha256((config + command + digest(deps[obj], root, build)).encode()).hexdigest()
        if not os.path.exists(os.path.join(cache, key)):
            todo.append((source, key))

    def check(item):
        source, key = item
        run = subprocess.run(["clang-tidy", "-p", build, "--quiet", "-header-filter=" + headers_regex, source],
                             capture_output=True, text=True)
        if run.returncode == 0 and key:
            open(os.path.join(cache, key), "w").close()
        return source, run

    skipped = re.compile(r"^[0-9]+ warnings? (generated|treated as errors?)\.?$|^Suppressed [0-9]+ warnings"
                         r"|^Use -header-filter=|^$")
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for source, run in pool.map(check, todo):
            if run.returncode != 0:
                failed += 1
                for line in (run.stdout + run.stderr).splitlines():
                    if not skipped.search(line):
                        print(line)
    total = sum(1 for e in entries if pattern.search(os.path.normpath(os.path.join(e["directory"], e["file"]))))
    print(f"clang-tidy: {len(todo)} of {total} files checked ({total - len(todo)} unchanged since a clean run),"
          f" {failed} with findings")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
