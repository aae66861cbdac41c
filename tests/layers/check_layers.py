#!/usr/bin/env python3
"""Checks that the library's folders form layers that read top to bottom: a
file may include the headers of its own folder and of the folders below it,
never those of a folder above it. Prints every include that points upwards
and fails when there is one, or when a folder has no place in the order.

usage: check_layers.py SOURCE_ROOT

SOURCE_ROOT is the folder that holds quill/. The public header quill.h sits
beside the folders and may be included anywhere.
"""
import os
import re
import sys

# Bottom first. frame/ is the foundation (log, tracked memory, handles, call
# guard, deferred loading, where the library is in its life); library/ starts
# and stops everything below it.
LAYERS = ['frame', 'file', 'window', 'image', 'graphics', 'input', 'text', 'sound', 'movie', 'library']

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def main():
    root = os.path.join(sys.argv[1], 'quill')
    rank = {name: i for i, name in enumerate(LAYERS)}
    problems = []
    checked = 0
    for folder in sorted(os.listdir(root)):
        path = os.path.join(root, folder)
        if not os.path.isdir(path):
            continue
        if folder not in rank:
            problems.append(f'quill/{folder}/ has no place in the layer order')
            continue
        for name in sorted(os.listdir(path)):
            if not name.endswith(('.h', '.cpp')):
                continue
            text = open(os.path.join(path, name), encoding='utf-8', errors='replace').read()
            for included in INCLUDE.findall(text):
                checked += 1
                parts = included.split('/')
                if len(parts) == 1:
                    target = folder if os.path.exists(os.path.join(path, included)) else None
                    if target is None and included != 'quill.h':
                        problems.append(f'quill/{folder}/{name} includes "{included}", which is not beside it')
                    continue
                target = parts[0]
                if target not in rank:
                    problems.append(f'quill/{folder}/{name} includes "{included}" from outside the layers')
                elif rank[target] > rank[folder]:
                    problems.append(f'quill/{folder}/{name} includes "{included}": {folder} is below {target}')
    print('layers, bottom first: ' + ' < '.join(LAYERS))
    print(f'{checked} includes checked')
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == '__main__':
    sys.exit(main())
