#!/usr/bin/env python3
"""Checks that every source file includes only its own library's folder and the
folders of the libraries below it.

The order comes from the libraries' DEPS in CMakeLists.txt (the drawing in
docs/architecture.md says the same): a library may include itself and every
library it depends on, directly or not. A library's folder may sit inside
another's (engine/ui inside engine): a file belongs to the innermost library
folder holding it, and an include to the innermost one its path names, so
the Lua glue in script/bind/ is the script layer's like the rest of script/.
app/ may include everything.

usage: check-layers.py [SOURCE_ROOT]     exit status 1 on an upward include
"""
import os
import re
import sys

LIBRARY = re.compile(r"brio_library\(\s*(brio_\w+)\s+([\w/]+)([^)]*)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_layers(root):
    """Folder -> the set of folders it may include."""
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    folder_of, deps = {}, {}
    for name, folder, rest in LIBRARY.findall(text):
        words = rest.split()
        after = words[words.index("DEPS") + 1:] if "DEPS" in words else []
        folder_of[name] = folder.rstrip("/")
        deps[name] = [w for w in after if w.startswith("brio_")]
    allowed = {}

    def closure(name, seen=()):
        if name in allowed:
            return allowed[name]
        if name in seen:
            raise SystemExit(f"check-layers: the libraries depend on each other in a cycle at {name}")
        out = {folder_of[name]}
        for d in deps[name]:
            if d in folder_of:  # ours; the rest are outside libraries
                out |= closure(d, seen + (name,))
        allowed[name] = out
        return out

    return {folder_of[name]: closure(name) for name in folder_of}


def owner(path, folders):
    """The innermost library folder holding `path` (a '/'-separated relative path)."""
    best = None
    for folder in folders:
        if path.startswith(folder + "/") and (best is None or len(folder) > len(best)):
            best = folder
    return best


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.getcwd())
    allowed = read_layers(root)
    folders = set(allowed)
    ours = folders | {"app"}
    problems = []
    for folder in sorted(folders):
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root).replace(os.sep, "/")
                if owner(rel, folders) != folder:
                    continue  # a library folder inside this one: checked as its own
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for m in INCLUDE.finditer(text):
                    included = m.group(1)
                    if "/" not in included or included.split("/", 1)[0] not in ours:
                        continue  # a file beside it, or not one of our folders
                    target = owner(included, ours)
                    if target in allowed[folder]:
                        continue
                    line_no = text.count("\n", 0, m.start()) + 1
                    problems.append(
                        f"{rel}:{line_no}: includes \"{included}\": {target}/ is not below "
                        f"{folder}/ (allowed: {', '.join(sorted(allowed[folder]))})"
                    )
    nested = sorted(f for f in folders if "/" in f)
    tops = {f.split("/", 1)[0] for f in nested}
    summary = f"{len(folders)} libraries" + "".join(
        f", {sum(1 for f in folders if f == t or f.startswith(t + '/'))} of them in {t}/"
        for t in sorted(tops)
    )
    for p in problems:
        print(p)
    if problems:
        print(f"check-layers: {summary}: {len(problems)} upward include(s)")
        return 1
    print(f"check-layers: {summary}; every include goes down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
