#!/usr/bin/env bash
# scripts/check_includes on small trees: each include that climbs a layer (or
# crosses from one host to another) fails the check, each that goes down
# passes it.
set -euo pipefail
check="$1"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
expect() {  # pass|fail folder/file.h included/header.h
  local want=$1 file=$2 include=$3 tree="$tmp/tree"
  rm -rf "$tree"
  mkdir -p "$tree/$(dirname "$file")"
  printf '#pragma once\n#include "%s"\n' "$include" >"$tree/$file"
  if "$check" "$tree" >/dev/null; then got=pass; else got=fail; fi
  if [ "$got" != "$want" ]; then
    echo "FAILED: $file including $include should $want the check, it did $got"
    failures=$((failures + 1))
  fi
}
expect fail core/cpu.h session/session.h
expect fail io/via6522.h diag/crash.h
expect fail storage/tape_deck.h media/disks.h
expect fail input/keyboard.h hosts/desktop/desktop.h
expect fail diag/crash.h output/overlays.h
expect fail media/disks.h hosts/headless/headless.h
expect fail formats/config.h hosts/desktop/desktop.h
expect fail hosts/desktop/menus.h hosts/headless/headless.h
expect fail hosts/headless/host.h hosts/desktop/desktop.h
expect fail core/debug.h debugger/debugger.h
expect fail debugger/dap.h hosts/desktop/desktop.h
expect fail hosts/disc/disc_tool.h hosts/headless/headless.h
expect fail hosts/desktop/desktop.h hosts/disc/disc_tool.h
expect fail storage/dfs_catalogue.h files/safe_file.h
expect pass session/session.h core/machine.h
expect pass media/disks.h session/host.h
expect pass diag/crash.h core/machine.h
expect pass hosts/desktop/desktop.h session/session.h
expect pass hosts/headless/headless.h files/png_file.h
expect pass debugger/debugger.h session/session.h
expect pass hosts/desktop/desktop.h debugger/dap.h
expect pass hosts/disc/disc_tool.h files/safe_file.h
expect pass hosts/disc/disc_tool.h storage/dfs_catalogue.h
[ $failures -eq 0 ] && echo "include rule: every case as expected"
exit $((failures > 0))
