#!/usr/bin/env python3
"""Checks that the library's folders form layers that read top to bottom: a
file may include the headers of its own folder and of the folders below it,
never those of a folder above it. Given the built library, it also checks the
calls: no object of a folder uses a function or variable that only a folder
above it defines (which an include check alone would miss when a file
declares what it calls itself). Prints every arrow that points upwards and
fails when there is one, or when a folder has no place in the order.

usage: check_layers.py SOURCE_ROOT [NM LIBRARY]

SOURCE_ROOT is the folder that holds quill/. The public header quill.h sits
beside the folders and may be included anywhere. LIBRARY is the static
library built from SOURCE_ROOT, read with the toolchain's NM.
"""
import collections
import os
import re
import subprocess
import sys

# Bottom first. frame/ is the foundation (log, tracked memory, handles, call
# guard, deferred loading, where the library is in its life); library/ starts
# and stops everything below it.
LAYERS = ['frame', 'file', 'window', 'image', 'graphics', 'input', 'text', 'sound', 'movie', 'library']
RANK = {name: i for i, name in enumerate(LAYERS)}

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def check_includes(root, problems):
    """Returns {source file name: folder} and adds the upward includes to problems."""
    folders = {}
    checked = 0
    for folder in sorted(os.listdir(root)):
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        if folder not in RANK:
            problems.append(f'quill/{folder}/ has no place in the layer order')
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith(('.h', '.cpp')):
                continue
            if name in folders:
                # The built library names its members by file name alone.
                problems.append(f'quill/{folder}/{name} has the name of a file in quill/{folders[name]}/')
            folders[name] = folder
            text = open(os.path.join(path, name), encoding='utf-8', errors='replace').read()
            for included in INCLUDE.findall(text):
                checked += 1
                parts = included.split('/')
                if len(parts) == 1:
                    if included != 'quill.h' and not os.path.exists(os.path.join(path, included)):
                        problems.append(f'quill/{folder}/{name} includes "{included}", which is not beside it')
                    continue
                target = parts[0]
                if target not in RANK:
                    problems.append(f'quill/{folder}/{name} includes "{included}" from outside the layers')
                elif RANK[target] > RANK[folder]:
                    problems.append(f'quill/{folder}/{name} includes "{included}": {folder} is below {target}')
    print(f'{checked} includes checked')
    return folders


def check_calls(nm, library, folders, problems):
    """Reads every member of the library and adds the upward uses to problems."""
    listing = subprocess.run([nm, '-A', library], check=True, capture_output=True, text=True).stdout
    defined = collections.defaultdict(set)
    used = collections.defaultdict(set)
    for line in listing.splitlines():
        # "library:member.obj:address type symbol", the address missing for "U".
        head, _, rest = line.rpartition('.obj:')
        source = os.path.basename(head.split(':')[-1])  # "window.cpp" for "window.cpp.obj"
        fields = rest.split()
        if source not in folders:
            problems.append(f'{source} in the library has no source in the layers')
            continue
        if len(fields) == 2 and fields[0] == 'U':
            used[source].add(fields[1])
        elif len(fields) == 3 and fields[1].isupper() and fields[1] != 'U':
            defined[fields[2]].add(folders[source])
    checked = 0
    for source, symbols in sorted(used.items()):
        folder = folders[source]
        for symbol in sorted(symbols):
            owners = defined.get(symbol)
            if not owners:
                continue  # the system's or a C library's
            checked += 1
            lowest = min(owners, key=RANK.get)
            if RANK[lowest] > RANK[folder]:
                problems.append(f'quill/{folder}/{source} uses {symbol}: {folder} is below {lowest}')
    print(f'{checked} uses of the library\'s own symbols checked')


def main():
    if len(sys.argv) not in (2, 4):
        print(__doc__)
        return 2
    problems = []
    print('layers, bottom first: ' + ' < '.join(LAYERS))
    folders = check_includes(os.path.join(sys.argv[1], 'quill'), problems)
    if len(sys.argv) == 4:
        check_calls(sys.argv[2], sys.argv[3], folders, problems)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
