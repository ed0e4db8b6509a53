#!/usr/bin/env python3
"""Runs clang-tidy (the checks of .clang-tidy) over the product's sources, every finding an error.

    python3 scripts/lint.py [--build build/dev] [-j N] [--exclude DIR ...] [FILE ...]

The compile database comes from the build folder; a missing one is configured with the dev
preset (configuring is enough, nothing is built). Findings in the project's headers count too,
each printed once however many sources include the header. Tests, benchmarks, fuzz targets and
generated sources are left out. Exits 1 when there is a finding or clang-tidy fails on a file.
"""
import argparse
import collections
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# The product's folders.
DIRS = ["app", "data", "devaids", "engine", "net", "platform", "resources", "script", "shell",
        "storage", "ui", "update"]

DIAG = re.compile(r"^(/[^:]+):(\d+):\d+: (?:warning|error): .*?(?: \[([^\]]+)\])?$")
NOISE = re.compile(r"^\d+ warnings?( and \d+ errors?)? generated\.$|^Suppressed \d+ warnings"
                   r"|^Use -header-filter=|^Error while processing ")


def under(path, folders):
    return any(path == f or path.startswith(f + "/") for f in folders)


def jobs_default():
    # The processors this process may run on (taskset, cgroups), as nproc counts them.
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def header_filter(dirs, skip):
    """A regex for the headers of `dirs` outside `skip`. clang-tidy's regex has no negative
    look-ahead, so it names each folder that holds headers."""
    out = subprocess.run(["git", "ls-files", "*.h"], cwd=ROOT, capture_output=True, text=True,
                         check=True).stdout.split()
    folders = sorted({os.path.dirname(h) for h in out
                      if under(os.path.dirname(h), dirs) and not under(os.path.dirname(h), skip)})
    return "^" + re.escape(ROOT) + "/(" + "|".join(re.escape(f) for f in folders) + ")/[^/]*$"


def split_diagnostics(text):
    """The output's diagnostics, each with its notes and source lines."""
    blocks, current = [], []
    for line in text.splitlines():
        if NOISE.match(line):
            continue
        if DIAG.match(line) and current:
            blocks.append("\n".join(current))
            current = []
        current.append(line)
    if current:
        blocks.append("\n".join(current))
    return blocks


def compile_database(build):
    db = os.path.join(build, "compile_commands.json")
    if not os.path.exists(db):
        if os.path.abspath(build) != os.path.join(ROOT, "build", "dev"):
            sys.exit(f"lint: no {db}; configure that build first")
        print("lint: configuring the dev preset for its compile database", file=sys.stderr)
        subprocess.run(["cmake", "--preset", "dev"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
    with open(db) as f:
        return json.load(f)


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--build", default=os.path.join(ROOT, "build", "dev"))
    p.add_argument("-j", "--jobs", type=int, default=jobs_default())
    p.add_argument("--exclude", nargs="*", default=[], metavar="DIR",
                   help="folders left out")
    p.add_argument("--clang-tidy", default="clang-tidy")
    p.add_argument("files", nargs="*", help="only these sources")
    a = p.parse_args()

    wanted = {os.path.abspath(x) for x in a.files}
    files = set()
    for e in compile_database(a.build):
        path = os.path.normpath(os.path.join(e["directory"], e["file"]))
        rel = os.path.relpath(path, ROOT)
        if wanted:
            if path in wanted:
                files.add(path)
        elif under(rel, DIRS) and not under(rel, a.exclude):
            files.add(path)
    files = sorted(files)
    if not files:
        sys.exit("lint: no sources to check")

    cmd = [a.clang_tidy, "--quiet", "-p", a.build, "--warnings-as-errors=*",
           "--header-filter=" + header_filter(DIRS, a.exclude)]
    start = time.monotonic()
    seen, failed = set(), []
    checks = collections.Counter()

    def run(path):
        r = subprocess.run(cmd + [path], cwd=ROOT, capture_output=True, text=True)
        return path, r.returncode, r.stdout + r.stderr

    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        # Longest first would need timings; sources in name order keep a folder's files together.
        for path, rc, text in pool.map(run, files):
            blocks = split_diagnostics(text)
            if rc != 0:
                failed.append(os.path.relpath(path, ROOT))
                if not blocks and text.strip():
                    print(text.strip(), flush=True)
            for block in blocks:
                if block in seen:
                    continue
                seen.add(block)
                print(block, flush=True)
                m = DIAG.match(block.split("\n", 1)[0])
                if m:
                    checks[(m.group(3) or "clang-diagnostic").split(",")[0]] += 1

    took = time.monotonic() - start
    total = sum(checks.values())
    by_check = ", ".join(f"{n} {c}" for c, n in checks.most_common())
    print(f"lint: {len(files)} files with {a.jobs} jobs in {took:.0f} s: {total} findings"
          + (f" ({by_check})" if by_check else ""), file=sys.stderr)
    if a.exclude and not wanted:
        print("lint: left out: " + " ".join(a.exclude), file=sys.stderr)
    if failed:
        print(f"lint: {len(failed)} files failed: " + " ".join(failed), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
