#!/usr/bin/env bash
# Fails when a source file includes a header of a layer above its own, or of
# a sibling layer it does not build on, and when a Qt-free folder includes Qt.
# Layers, bottom up:
#   config < platform < settings < log < registration, db < gui < editor, dbgui < app
# with cli on top of the Qt-free ones. A folder may include its own headers
# and those of the layers below it.
set -euo pipefail
cd "$(dirname "$0")/.."

# The folder a path under src/ belongs to.
folder_of() {
    case "$1" in
        */*) echo "${1%%/*}" ;;
        *) echo "" ;;
    esac
}

# The folders each folder may include besides its own.
allowed() {
    case "$1" in
        config) echo "" ;;
        platform) echo "config" ;;
        settings) echo "config platform" ;;
        log) echo "config platform settings" ;;
        registration | db) echo "config platform settings log" ;;
        gui) echo "config platform log settings registration db" ;;
        editor | dbgui) echo "config platform log settings registration db gui" ;;
        app) echo "config platform log settings registration db gui editor dbgui" ;;
        cli) echo "config platform settings log registration db" ;;
        *) echo "?" ;;
    esac
}

# Headers a folder may not include although their layer is below it: the
# window reaches the office store only through the database panel, which
# holds the stores and their question.
forbidden() {
    case "$1" in
        app) echo "db/office_store.h" ;;
        *) echo "" ;;
    esac
}

qt_free="config platform log settings registration db cli"
status=0
while IFS= read -r file; do
    rel=${file#src/}
    own=$(folder_of "$rel")
    may=$(allowed "$own")
    if [ "$may" = "?" ]; then
        echo "$file: folder '$own' has no place in the layers" >&2
        status=1
        continue
    fi
    while IFS= read -r line; do
        header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"$line")
        target=$(folder_of "$header")
        [ -z "$target" ] && continue
        if [[ " $(forbidden "$own") " == *" $header "* ]]; then
            echo "$file: includes $header, which $own reaches only through the database panel (dbgui)" >&2
            status=1
            continue
        fi
        [ "$target" = "$own" ] && continue
        # Whole names only: "db" must not let "dbgui" through, nor the reverse.
        if [[ " $may " != *" $target "* ]]; then
            echo "$file: includes $header (layer $target above or beside $own)" >&2
            status=1
        fi
    done < <(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
    if [[ " $qt_free " == *" $own "* ]] && grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<Q' "$file"; then
        echo "$file: the Qt-free folder $own includes Qt" >&2
        status=1
    fi
done < <(find src -name '*.h' -o -name '*.cpp' | sort)
[ "$status" = 0 ] && echo "layers: every include points down"
exit "$status"
