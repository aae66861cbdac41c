#!/usr/bin/env python3
"""Plants one small slip at a time in the lines a change touched, rebuilds, runs the
named test programs, and lists the slips no test noticed ("survivors").

  scripts/mutants.py --base origin/main --tests graphics,image [--max 20] [--files quill/graphics/]
                     [--targets quill_graphics_tests,quill_image_tests]

For each changed line of C/C++ under quill/ or game/ (git diff BASE), it tries the first
applicable slip of: < <-> <=, > <-> >=, == <-> !=, && <-> ||, an integer literal +1, a `+ 1`
or `- 1` dropped, `return 0` <-> `return -1`. Each slip is applied alone, the 64-bit build is
rebuilt (scripts/build.sh x86_64-w64-mingw32, only --targets when given), the tests run through ctest -R, and the file is
restored. A slip that does not compile counts as caught. Unless --runner is given, the tests
run in the environment scripts/test.sh sets up (a private display, the Wine server of the
prefix QUILL_WINEPREFIX names); the script starts it once for the whole check and stops it at
the end. --runner 'CMD' runs the tests your way instead; {tests} in CMD is replaced by the
ctest regex, and --build 'CMD' rebuilds your way. A survivor is a line where a real fault would
pass the tests: write the test that catches it, or say why the slip is harmless.
"""
import argparse, os, re, subprocess, sys

# Starts the display and the Wine server as scripts/test.sh does, runs this script again
# inside them, and stops them whatever happens.
IN_ENVIRONMENT = r"""
set -e
. scripts/env.sh
. scripts/display.sh
start_display
trap stop_display EXIT INT TERM
WINEPREFIX=$QUILL_WINEPREFIX "$QUILL_WINESERVER" -p
WINEPREFIX=$QUILL_WINEPREFIX WINEDEBUG=-all WINELOADER=$QUILL_WINE "$QUILL_WINE" wineboot -u >/dev/null 2>&1 || true
QUILL_MUTANTS_IN_ENVIRONMENT=1 "$@"
"""

SLIPS = [
    (r"<=", "<"), (r">=", ">"), (r"(?<![<>=!])<(?![<=])", "<="), (r"(?<![<>=!-])>(?![>=])", ">="),
    (r"==", "!="), (r"!=", "=="), (r"&&", "||"), (r"\|\|", "&&"),
    (r"\breturn 0;", "return -1;"), (r"\breturn -1;", "return 0;"),
    (r" \+ 1\b", ""), (r" - 1\b", ""), (r"(?<![\w.])([2-9]|[1-9]\d+)(?![\w.])", None),
]

def changed_lines(base, prefixes):
    diff = subprocess.run(["git", "diff", "-U0", base, "--", *prefixes], capture_output=True, text=True, check=True).stdout
    out, path = [], None
    for line in diff.splitlines():
        if line.startswith("+++ "):
            path = line[6:] if line.startswith("+++ b/") else None
        m = re.match(r"@@ -\S+ \+(\d+)(?:,(\d+))? @@", line)
        if m and path and re.search(r"\.(c|cc|cpp|h|hpp)$", path):
            start, count = int(m.group(1)), int(m.group(2) or 1)
            out += [(path, n) for n in range(start, start + count)]
    return out

def slip(text):
    code = text.split("//")[0]
    if not code.strip() or code.strip().startswith(("#", "*", "/*")):
        return None
    for pattern, repl in SLIPS:
        m = re.search(pattern, code)
        if not m:
            continue
        new = str(int(m.group(1)) + 1) if repl is None else repl
        return text[:m.start()] + new + text[m.end():], f"{m.group(0).strip()} -> {new.strip() or '(dropped)'}"
    return None

def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--base", default="HEAD~1")
    ap.add_argument("--tests", required=True, help="comma-separated ctest names")
    ap.add_argument("--files", nargs="*", default=["quill/", "game/"])
    ap.add_argument("--max", type=int, default=20)
    ap.add_argument("--runner", default=None)
    ap.add_argument("--targets", default="", help="comma-separated build targets to rebuild for each slip "
                    "(default: everything); name the test programs --tests runs")
    ap.add_argument("--build", default=None, help="a shell command that rebuilds instead of scripts/build.sh "
                    "(for example a host build of code that calls nothing of Windows); with --runner")
    a = ap.parse_args()
    os.chdir(subprocess.run(["git", "rev-parse", "--show-toplevel"], capture_output=True, text=True,
                            check=True).stdout.strip())
    if not a.runner and not os.environ.get("QUILL_MUTANTS_IN_ENVIRONMENT"):
        sys.exit(subprocess.run(["bash", "-c", IN_ENVIRONMENT, "mutants", sys.executable,
                                 os.path.abspath(__file__), *sys.argv[1:]]).returncode)
    build = os.environ.get("QUILL_BUILD", "build")
    regex = "^(" + "|".join(a.tests.split(",")) + ")$"
    run = a.runner.replace("{tests}", regex) if a.runner else \
        f"ctest --test-dir {build}/x86_64-w64-mingw32 -R '{regex}' --output-on-failure"
    if subprocess.run(["git", "diff", "--quiet"]).returncode != 0:
        sys.exit("mutants.py: commit or stash your work first (it edits files in place)")
    build = ["bash", "-c", a.build] if a.build else \
        ["scripts/build.sh", "x86_64-w64-mingw32", *filter(None, a.targets.split(","))]
    lines, survivors, tried = changed_lines(a.base, a.files), [], 0
    for path, n in lines:
        if tried >= a.max:
            break
        with open(path, encoding="utf-8", errors="surrogateescape") as f:
            src = f.readlines()
        if n - 1 >= len(src) or not (s := slip(src[n - 1])):
            continue
        tried += 1
        new, what = s
        mutated = src[:n - 1] + [new] + src[n:]
        try:
            with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.writelines(mutated)
            built = subprocess.run(build, capture_output=True).returncode == 0
            caught = not built or subprocess.run(run, shell=True, capture_output=True).returncode != 0
        finally:
            with open(path, "w", encoding="utf-8", errors="surrogateescape") as f:
                f.writelines(src)
        print(f"{'caught  ' if caught else 'SURVIVED'} {path}:{n}  {what}{'' if built else '  (does not compile)'}", flush=True)
        if not caught:
            survivors.append(f"{path}:{n} {what}")
    print(f"{tried} slips tried, {len(survivors)} survived")
    subprocess.run(build, capture_output=True)
    sys.exit(1 if survivors else 0)

if __name__ == "__main__":
    main()
