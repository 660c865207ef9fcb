#!/usr/bin/env bash
# Set-up, build and start the editor, with an optional configuration file.
# The file is taken relative to the folder this is called from.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

"$here/scripts/setup-deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja >/dev/null
cmake --build "$here/build"

if [ -x "$here/build/bin/atspellar" ]; then
  exec "$here/build/bin/atspellar" "$@"
fi
exec "$here/build/bin/ats-config" --help
