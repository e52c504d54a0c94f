#!/usr/bin/env bash
# isogen_image on a tree with a symbolic-link loop, a dangling link and a sparse file of
# 4 GiB + 1 byte: status 3, each left-out source named on standard error, the rest in the image.
set -euo pipefail
bin=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DISCFORGE_HOME=$work/home
mkdir -p "$work/home" "$work/tree/a/b"
echo hello > "$work/tree/a/b/kept.txt"
ln -s ../.. "$work/tree/a/b/up"
ln -s nowhere "$work/tree/dangling"
truncate -s $((4 * 1024 * 1024 * 1024 + 1)) "$work/tree/huge.bin"
status=0
"$bin" "$work/tree" "$work/out.iso" > "$work/stdout" 2> "$work/stderr" || status=$?
fail() { echo "$1"; echo "--- stdout"; cat "$work/stdout"; echo "--- stderr"; cat "$work/stderr"; exit 1; }
[ "$status" -eq 3 ] || fail "status $status, expected 3"
for name in a/b/up dangling huge.bin; do
  grep -q "^left out: $work/tree/$name: " "$work/stderr" || fail "$name not named as left out"
done
[ "$(grep -c '^left out: ' "$work/stderr")" -eq 3 ] || fail "other sources left out"
isoinfo -f -i "$work/out.iso" | grep -qx "/A/B/KEPT.TXT;1" || fail "the kept file is not in the image"
echo ok
