#!/usr/bin/env python3
"""Checks that every source file includes only its own folder and the folders
below it.

The order comes from the libraries' DEPS in CMakeLists.txt (the drawing in
docs/architecture.md says the same): a folder may include itself and every
folder its library depends on, directly or not. *Bind.cpp files are the
script layer's, wherever they sit. app/ may include everything.

usage: check-layers.py [SOURCE_ROOT]     exit status 1 on an upward include
"""
import os
import re
import sys

LIBRARY = re.compile(r"brio_library\(\s*brio_(\w+)\s+(\w+)((?:\s+DEPS)?[^)]*)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def read_layers(root):
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        text = f.read()
    deps = {}
    for name, folder, rest in LIBRARY.findall(text):
        words = rest.split()
        after = words[words.index("DEPS") + 1:] if "DEPS" in words else []
        deps[folder] = [w[len("brio_"):] for w in after if w.startswith("brio_")]
    allowed = {}

    def closure(folder, seen=()):
        if folder in allowed:
            return allowed[folder]
        if folder in seen:
            raise SystemExit(f"check-layers: the libraries depend on each other in a cycle at {folder}")
        out = {folder}
        for d in deps.get(folder, []):
            out |= closure(d, seen + (folder,))
        allowed[folder] = out
        return out

    for folder in deps:
        closure(folder)
    return allowed


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.getcwd())
    allowed = read_layers(root)
    if "script" not in allowed:
        raise SystemExit("check-layers: no script library in CMakeLists.txt")
    ours = set(allowed) | {"app"}
    problems = []
    for folder in sorted(allowed):
        base = os.path.join(root, folder)
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp")):
                    continue
                path = os.path.join(dirpath, name)
                layer = "script" if name.endswith("Bind.cpp") else folder
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for line_no, included in (
                    (text.count("\n", 0, m.start()) + 1, m.group(1)) for m in INCLUDE.finditer(text)
                ):
                    top = included.split("/", 1)[0]
                    if "/" not in included or top not in ours:
                        continue  # a file beside it, or not one of our folders
                    if top not in allowed[layer]:
                        rel = os.path.relpath(path, root)
                        problems.append(
                            f"{rel}:{line_no}: includes \"{included}\": {top}/ is not below "
                            f"{layer}/ (allowed: {', '.join(sorted(allowed[layer]))})"
                        )
    for p in problems:
        print(p)
    if problems:
        print(f"check-layers: {len(problems)} upward include(s)")
        return 1
    print(f"check-layers: {len(allowed)} folders, every include goes down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
