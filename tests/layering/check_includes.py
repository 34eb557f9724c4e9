#!/usr/bin/env python3
"""Checks that every #include "..." of the library's sources runs along a
declared dependency.

The build writes the map (component-deps.txt): for each component its folder,
the components it links publicly (its users see them too) and privately, and
which component owns each header the build generates. A file may include a
header of its own folder, or of a component that one of its folder's
components can see: a direct dependency, or anything a direct dependency
exposes through its public dependencies. The declared graph itself must have
no cycle, and every source file must lie in some component's folder.

    check_includes.py MAP SOURCE_ROOT

Prints one line per fault and exits with 1 when there is any.
"""

import os
import re
import sys

# Folders at the top of the tree that hold no library sources.
NOT_LIBRARY = {"tests", "fuzz", "bench", "samples", "tools", "build", "cmake", "scripts"}
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_map(path):
    folders = {}  # component -> folder ("" for one without sources)
    public = {}
    private = {}
    generated = {}  # header name -> component
    absent = set()  # folders this build leaves out
    with open(path, encoding="utf-8") as lines:
        for number, line in enumerate(lines, 1):
            fields = line.rstrip("\n").split("|")
            if fields == [""]:
                continue
            if fields[0] == "component" and len(fields) == 5:
                name = fields[1]
                folders[name] = fields[2]
                public[name] = [d for d in fields[3].split(",") if d]
                private[name] = [d for d in fields[4].split(",") if d]
            elif fields[0] == "header" and len(fields) == 3:
                generated[fields[1]] = fields[2]
            elif fields[0] == "absent" and len(fields) == 2:
                absent.add(fields[1])
            else:
                raise SystemExit(f"{path}:{number}: unreadable line: {line.rstrip()}")
    # Dependencies on targets that are no components (system libraries,
    # third-party code) say nothing about the library's own includes.
    for deps in (public, private):
        for name in deps:
            deps[name] = [d for d in deps[name] if d in folders]
    return folders, public, private, generated, absent


def find_cycle(public, private):
    """One cycle of the declared graph as a list of names, or None."""
    state = {}  # name -> 1 on the current path, 2 finished
    path = []

    def visit(name):
        state[name] = 1
        path.append(name)
        for dep in public[name] + private[name]:
            if state.get(dep) == 1:
                return path[path.index(dep):] + [dep]
            if dep not in state:
                found = visit(dep)
                if found:
                    return found
        path.pop()
        state[name] = 2
        return None

    for name in sorted(public):
        if name not in state:
            found = visit(name)
            if found:
                return found
    return None


def visible_components(public, private):
    """For each component: itself, its direct dependencies, and what those
    expose through their public dependencies."""
    exposed = {}

    def interface(name):
        if name not in exposed:
            exposed[name] = {name}
            for dep in public[name]:
                exposed[name] |= interface(dep)
        return exposed[name]

    visible = {}
    for name in public:
        seen = {name}
        for dep in public[name] + private[name]:
            seen |= interface(dep)
        visible[name] = seen
    return visible


def folder_of(relative_dir, folders_by_length):
    """The deepest component folder that holds relative_dir, or None."""
    for folder in folders_by_length:
        if relative_dir == folder or relative_dir.startswith(folder + "/"):
            return folder
    return None


def library_files(root):
    for entry in sorted(os.listdir(root)):
        top = os.path.join(root, entry)
        if entry.startswith(".") or entry in NOT_LIBRARY or not os.path.isdir(top):
            continue
        for directory, subdirs, files in os.walk(top):
            subdirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def check(map_path, root):
    folders, public, private, generated, absent = read_map(map_path)
    faults = []
    cycle = find_cycle(public, private)
    if cycle:
        faults.append("declared dependencies run in a circle: " + " -> ".join(cycle))
    visible = visible_components(public, private)
    components_in = {}
    for name, folder in folders.items():
        if folder:
            components_in.setdefault(folder, []).append(name)
    folders_by_length = sorted(components_in, key=len, reverse=True)

    for source in library_files(root):
        source_dir = os.path.dirname(source)
        # A folder the build leaves out is checked by the builds that have it;
        # a header of it included from elsewhere lies in no component here.
        if any(source_dir == folder or source_dir.startswith(folder + "/") for folder in absent):
            continue
        own_folder = folder_of(source_dir, folders_by_length)
        if own_folder is None:
            faults.append(f"{source}: lies in no component's folder")
            continue
        own = sorted(components_in[own_folder])
        sees = set().union(*(visible[c] for c in own))
        with open(os.path.join(root, source), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                header = match.group(1)
                beside = os.path.normpath(os.path.join(source_dir, header)).replace(os.sep, "/")
                if os.path.isfile(os.path.join(root, beside)):
                    target = beside
                elif os.path.isfile(os.path.join(root, header)):
                    target = os.path.normpath(header).replace(os.sep, "/")
                elif header in generated:
                    if generated[header] not in sees:
                        faults.append(f"{source}:{number}: includes {header}, generated for "
                                      f"{generated[header]}, which {own_folder} ({', '.join(own)}) does not link")
                    continue
                else:
                    faults.append(f"{source}:{number}: includes {header}, which is no file of the tree")
                    continue
                target_folder = folder_of(os.path.dirname(target), folders_by_length)
                if target_folder is None:
                    faults.append(f"{source}:{number}: includes {header}, which lies in no component's folder")
                    continue
                if target_folder == own_folder:
                    continue
                owners = sorted(components_in[target_folder])
                if not sees.intersection(owners):
                    faults.append(f"{source}:{number}: includes {header} ({', '.join(owners)}), "
                                  f"which {own_folder} ({', '.join(own)}) does not link")
    return faults


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[-3].strip(), file=sys.stderr)
        return 2
    faults = check(argv[1], argv[2])
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the dependency rule")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
