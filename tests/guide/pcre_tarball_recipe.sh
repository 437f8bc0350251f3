#!/usr/bin/env bash
# The README's build from a PCRE release tarball, run as printed in a clean
# clone of this repository, with Debian's copy of the tarball under its
# release name: the library it builds answers the SQL case tables.
# Usage: pcre_tarball_recipe.sh REPOSITORY TARBALL SQLITE3_SHELL PYTHON3
set -euo pipefail
repository=$1 tarball=$2 shell=$3 python=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

git clone --quiet --no-local "$repository" "$work/clone"
cd "$work/clone"
cp "$tarball" pcre-8.39.tar.bz2
# The first sh block after the paragraph that names the tarball.
recipe=$(awk '/`pcre-8.39.tar.bz2`/ { named = 1 }
  named && /^```sh$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside' README.md)
if [ -z "$recipe" ]; then
  echo "README.md has no recipe for pcre-8.39.tar.bz2" >&2
  exit 1
fi
bash -euo pipefail -c "$recipe" >"$work/recipe.log" 2>&1 || {
  cat "$work/recipe.log" >&2
  exit 1
}
"$python" tests/hosts/case_tables_test.py "$shell" build/regex.so
