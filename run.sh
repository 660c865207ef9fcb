#!/usr/bin/env bash
# Set-up, build and start the editor, with an optional configuration file.
set -euo pipefail
cd "$(dirname "$0")"

./scripts/setup-deps.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build

if [ -x build/bin/atspellar ]; then
  exec build/bin/atspellar "$@"
fi
exec build/bin/ats-config --help
