#!/usr/bin/env python3
"""Lists the external symbols of the built library that a program could
collide with: everything defined for the linker outside the public header's
functions and the library's namespace. Fails when there is one.

usage: check_symbols.py NM CXXFILT LIBRARY PUBLIC_HEADER

Definitions the linker merges instead of reporting twice (template
instantiations, inline functions of the system headers, GUIDs: COMDAT
sections) cannot make a program fail to link, and are left out.
"""
import re
import subprocess
import sys


def public_functions(header):
    text = open(header, encoding='utf-8').read()
    text = re.sub(r'/\*.*?\*/', '', text, flags=re.S)
    text = re.sub(r'//[^\n]*', '', text)
    text = re.sub(r'#[^\n]*', '', text)
    return set(re.findall(r'\b([A-Za-z_]\w*)\s*\([^;{}()]*(?:\([^()]*\)[^;{}()]*)*\)\s*(?:QUILL_PRINTF\(\d+,\s*\d+\))?\s*;',
                          text))


def main():
    nm, cxxfilt, library, header = sys.argv[1:5]
    listing = subprocess.run([nm, '-A', '--defined-only', library], check=True, capture_output=True,
                             text=True).stdout
    merged, external = set(), []
    for line in listing.splitlines():
        parts = line.split()
        if len(parts) < 3:
            continue
        where, kind, name = parts[0], parts[-2], parts[-1]
        if kind in 'trdbp' and '$' in name:
            merged.add((where, name.split('$', 1)[1]))  # a COMDAT section names its symbol
        elif kind in 'TDBRC':
            external.append((where, name))
    names = sorted({name for where, name in external if (where, name) not in merged})
    readable = subprocess.run([cxxfilt], input='\n'.join(names), check=True, capture_output=True,
                              text=True).stdout.splitlines()
    public = public_functions(header)
    stray = []
    for name, shown in zip(names, readable):
        # "vtable for quill::X", and the thunks through which a COM class's
        # second interface reaches its methods, belong to the class.
        if name in public or shown.startswith('quill::') or re.search(r'\b(for|to) quill::', shown):
            continue
        stray.append(shown if shown == name else '%s (%s)' % (shown, name))
    print('%d external symbols: %d public functions, %d in namespace quill, %d others'
          % (len(names), len([n for n in names if n in public]), len(names) - len(stray)
             - len([n for n in names if n in public]), len(stray)))
    if stray:
        print('outside the public header and the namespace:')
        for s in stray:
            print('  ' + s)
        sys.exit(1)


if __name__ == '__main__':
    main()
