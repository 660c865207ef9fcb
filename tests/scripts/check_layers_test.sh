#!/usr/bin/env bash
# The layer check must fail on a wrong include, not only pass on a clean
# tree: each case plants one file into a copy of the check on a small tree
# of its own and expects the check's verdict.
set -uo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# name | file under src/ | its include line | expected exit (0 pass, 1 fail)
cases=(
  "a layer includes one below it|log/a.cpp|#include \"platform/app_paths.h\"|0"
  "dbgui includes db|dbgui/a.cpp|#include \"db/session.h\"|0"
  "config includes log|config/a.cpp|#include \"log/ulog.h\"|1"
  "platform includes log|platform/a.cpp|#include \"log/ulog.h\"|1"
  "the log reads the settings below it|log/a.cpp|#include \"settings/app_settings.h\"|0"
  "settings include the log above them|settings/a.cpp|#include \"log/ulog.h\"|1"
  "db includes dbgui|db/a.cpp|#include \"dbgui/db_panel.h\"|1"
  "cli includes dbgui|cli/a.cpp|#include \"dbgui/db_panel.h\"|1"
  "gui includes dbgui|gui/a.h|#include \"dbgui/db_panel.h\"|1"
  "editor includes dbgui|editor/a.cpp|#include \"dbgui/db_panel.h\"|1"
  "dbgui includes editor|dbgui/a.cpp|#include \"editor/config_editor.h\"|1"
  "a Qt-free folder includes Qt|platform/a.cpp|#include <QString>|1"
  "a window folder includes Qt|gui/a.cpp|#include <QString>|0"
  "a folder outside the layers|extra/a.cpp|#include \"config/cp1251.h\"|1"
)
for c in "${cases[@]}"; do
  IFS='|' read -r name file line expected <<<"$c"
  tree="$work/tree"
  rm -rf "$tree"
  mkdir -p "$tree/scripts" "$tree/src/$(dirname "$file")"
  cp "$source_dir/scripts/check-layers.sh" "$tree/scripts/"
  printf '%s\n' "$line" >"$tree/src/$file"
  bash "$tree/scripts/check-layers.sh" >"$work/out" 2>&1
  got=$?
  if [ "$got" != "$expected" ]; then
    echo "FAIL: $name: exit $got, expected $expected" >&2
    cat "$work/out" >&2
    failures=$((failures + 1))
  fi
done

# The tree itself is CI's own step (scripts/check-layers.sh), not repeated here.
[ "$failures" = 0 ] && echo "layer check: ${#cases[@]} planted cases judged right"
exit $((failures > 0))
