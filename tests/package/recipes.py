"""Takes every recipe out of Markdown documents and runs it exactly as
printed, each in a fresh project of its ecosystem's default kind, checking
what it prints.

A recipe is a fenced block right after a comment that names its kind and
what it prints, such as `<!-- recipe: python; prints: (1,) -->`. Kinds: sh,
c (built with `cc FILE -lsqlite3`), python (a fresh venv with the wheel
installed), node (a fresh `npm init -y` project, CommonJS, with the npm
tarball installed; the bindings come from NODE_PATH), perl, php (with the
settings of the document's php-ini block, scanned as conf.d does), tcl,
ruby. Every fenced block that names a language must be a recipe, so none is
missed.

Usage: python3 recipes.py NPM_TARBALL WHEEL DOC...
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

MARKED = re.compile(r"<!-- recipe: ([\w-]+)(?:; prints: (.*?))? -->\n```\w*\n(.*?)^```$", re.M | re.S)
ANY_BLOCK = re.compile(r"^(?:<!-- recipe: [^\n]*-->\n)?```(\w+)\n", re.M)
FILES = {"sh": "recipe.sh", "c": "recipe.c", "python": "recipe.py", "node": "recipe.js",
         "perl": "recipe.pl", "php": "recipe.php", "tcl": "recipe.tcl", "ruby": "recipe.rb"}


def run(command, cwd, **options):
    return subprocess.run(command, cwd=cwd, check=True, capture_output=True, text=True, **options)


def prepare(kind, project, tarball, wheel):
    """Makes the fresh project; answers the command that runs the recipe."""
    if kind == "c":
        run(["cc", "-o", "recipe", "recipe.c", "-lsqlite3"], project)
        return ["./recipe"]
    if kind == "python":
        run(["/usr/bin/python3", "-m", "venv", "venv"], project)
        run(["venv/bin/python", "-m", "pip", "install", "--quiet", "--no-index",
             "--disable-pip-version-check", wheel], project)
        return ["venv/bin/python", "recipe.py"]
    if kind == "node":
        run(["npm", "init", "-y"], project)
        run(["npm", "install", "--offline", "--no-audit", "--no-fund", "--loglevel=error", tarball], project)
        return ["node", "recipe.js"]
    return {"sh": ["sh", "recipe.sh"], "perl": ["perl", "recipe.pl"], "php": ["php", "recipe.php"],
            "tcl": ["tclsh", "recipe.tcl"], "ruby": ["ruby", "recipe.rb"]}[kind]


def main(tarball, wheel, documents):
    failures = []
    count = 0
    for document in map(pathlib.Path, documents):
        text = document.read_text(encoding="utf-8")
        marked = list(MARKED.finditer(text))
        unmarked = [m for m in ANY_BLOCK.finditer(text) if not m.group(0).startswith("<!--")]
        for block in unmarked:
            failures.append(f"{document}:{text.count(chr(10), 0, block.start()) + 1}: "
                            f"a {block.group(1)} block that is not marked as a recipe")
        php_ini = None
        for recipe in marked:
            kind, expected, code = recipe.groups()
            line = text.count("\n", 0, recipe.start()) + 1
            if kind == "php-ini":
                php_ini = code
                continue
            count += 1
            with tempfile.TemporaryDirectory() as project:
                (pathlib.Path(project) / FILES[kind]).write_text(code, encoding="utf-8")
                environment = None
                if kind == "php" and php_ini is not None:
                    scan = pathlib.Path(project, "conf.d")
                    scan.mkdir()
                    (scan / "30-regex.ini").write_text(php_ini)
                    # A leading colon keeps the system's own conf.d too.
                    environment = {**os.environ, "PHP_INI_SCAN_DIR": f":{scan}"}
                try:
                    command = prepare(kind, project, tarball, wheel)
                    printed = run(command, project, env=environment, timeout=60).stdout
                except subprocess.CalledProcessError as error:
                    failures.append(f"{document}:{line}: {kind} recipe failed: {error.stderr.strip()}")
                    continue
                if printed.rstrip("\n") != expected:
                    failures.append(f"{document}:{line}: {kind} recipe printed {printed!r}, not {expected!r}")
    for failure in failures:
        print("FAIL:", failure)
    print(f"{count} recipes run, {len(failures)} failures")
    return 1 if failures or count == 0 else 0


if __name__ == "__main__":
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2], sys.argv[3:]))
