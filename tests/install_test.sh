#!/usr/bin/env bash
# cmake --install into a temporary prefix, as the README's install into
# ~/.local does: the programs, the default folder's data, the desktop entry,
# the icon and the MIME types (the database made from them knows the images).
# Usage: install_test.sh BUILD_DIR
set -uo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
passed=0 failed=0
check() {  # name condition...
  local name=$1; shift
  if "$@"; then echo "ok: $name"; passed=$((passed + 1)); else echo "FAILED: $name"; failed=$((failed + 1)); fi
}
cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1
check "cmake --install succeeds" test $? -eq 0
rm -f "$prefix.log"
check "corvale-headless is installed" test -x "$prefix/bin/corvale-headless"
check "corvale-disc is installed and runs" bash -c "'$prefix/bin/corvale-disc' --help | grep -q '^Usage: corvale-disc'"
if [ -e "$build/corvale" ]; then check "corvale is installed" test -x "$prefix/bin/corvale"; fi
for f in corvale.config Roms/corvale.rom Disks/demo.ssd Tapes/DEMO Tapes/DEMO.inf; do
  check "the default folder has $f" test -s "$prefix/share/corvale/default/$f"
done
check "the default folder has States/ and Trace/" test -d "$prefix/share/corvale/default/States" -a -d "$prefix/share/corvale/default/Trace"
check "the default configuration names no ROMs" bash -c "! grep -q '^SOCKET' '$prefix/share/corvale/default/corvale.config'"
check "the desktop entry opens files with corvale" grep -qx "Exec=corvale %f" "$prefix/share/applications/corvale.desktop"
check "the icon" test -s "$prefix/share/icons/hicolor/scalable/apps/corvale.svg"
check "the MIME types" test -s "$prefix/share/mime/packages/corvale.xml"
if command -v update-mime-database >/dev/null; then
  for ext in ssd dsd uef csw; do
    check "the MIME database knows .$ext" grep -q "\*\.$ext$" "$prefix/share/mime/globs2"
  done
  for type in $(grep -o 'application/x-[a-z0-9-]*' "$prefix/share/applications/corvale.desktop"); do
    check "the entry's $type is a type of the database" grep -q "$type" "$prefix/share/mime/types"
  done
fi
echo "install: $passed passed, $failed failed"
[ $failed -eq 0 ]
