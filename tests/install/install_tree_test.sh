#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR under the prefix /usr, as the
# Debian package does, and checks the tree: exactly the listed files, the
# desktop entry, the MIME type, the icons, manual pages that cover every
# command and option of the programs and render without warnings, a bash
# completion that parses and completes, the copyright and changelog.
# Usage: install_tree_test.sh BUILD_DIR VERSION GUI(ON|OFF)
set -euo pipefail
build=$1 version=$2 gui=$3

dest=$(mktemp -d)
trap 'rm -rf "$dest"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

DESTDIR=$dest cmake --install "$build" --prefix /usr >/dev/null
root=$dest/usr

# ---------------------------------------------------------------- the list
expected=(
  bin/ats-config
  lib/atspellar/firebird/firebird.conf
  lib/atspellar/firebird/firebird.msg
  lib/atspellar/firebird/intl/libfbintl.so
  share/bash-completion/completions/ats-config
  share/doc/atspellar/changelog.gz
  share/doc/atspellar/copyright
  share/man/man1/ats-config.1.gz
)
sizes=(16 22 24 32 48 64 128 256)
if [ "$gui" = ON ]; then
  expected+=(
    bin/atspellar
    share/applications/atspellar.desktop
    share/icons/hicolor/scalable/apps/atspellar.svg
    share/man/man1/atspellar.1.gz
    share/mime/packages/atspellar.xml
  )
  for s in "${sizes[@]}"; do expected+=("share/icons/hicolor/${s}x${s}/apps/atspellar.png"); done
fi
present=$(cd "$dest" && find . ! -type d | sed 's|^\./usr/||' | sort)
wanted=$(printf '%s\n' "${expected[@]}" | sort)
if [ "$present" != "$wanted" ]; then
  fail "installed files differ from the list (< missing, > not listed):"
  diff <(echo "$wanted") <(echo "$present") | grep '^[<>]' >&2 || true
fi
for f in bin/ats-config bin/atspellar; do
  [ -e "$root/$f" ] || continue
  [ -x "$root/$f" ] || fail "$f is not executable"
done
# Links carry no permissions of their own.
if [ -n "$(cd "$dest" && find . ! -type d ! -type l -perm /022)" ]; then
  fail "files writable by group or others: $(cd "$dest" && find . ! -type d ! -type l -perm /022)"
fi

# The engine folder's links name the installed Firebird's files.
for link in lib/atspellar/firebird/firebird.msg lib/atspellar/firebird/intl/libfbintl.so; do
  [ -L "$root/$link" ] && [ -f "$(readlink "$root/$link")" ] ||
    fail "$link is not a link to an installed file"
done
grep -qx 'ServerMode = SuperClassic' "$root/lib/atspellar/firebird/firebird.conf" ||
  fail "the engine configuration does not share database files"

# ------------------------------------------------------------- the programs
out=$("$root/bin/ats-config" --version) || fail "ats-config --version failed"
[ "$out" = "ats-config $version" ] || fail "ats-config --version printed '$out'"
if [ "$gui" = ON ]; then
  out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/bin/atspellar" --version) ||
    fail "atspellar --version failed without a display"
  [ "$out" = "atspellar $version" ] || fail "atspellar --version printed '$out'"
fi

# ----------------------------------------------------- manual pages
# Every command, sub-command and option the tool's help names must be in
# its manual page and in the completion.
help_words=$( ("$root/bin/ats-config" --help; "$root/bin/ats-config" db --help) |
  grep -oE '(^|[ [])(--?[a-z][a-z-]*|show|save|mask|db|create|upgrade|release|list|get|put)\b' |
  tr -d ' [' | sort -u)
[ -n "$help_words" ] || fail "no commands read from ats-config --help"
for page in "${expected[@]}"; do
  case $page in share/man/man1/*) ;; *) continue ;; esac
  file=$root/$page
  gzip -t "$file" || fail "$page is not gzip"
  warnings=$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -E UTF-8 -l "$file" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page renders with warnings: $warnings"
  rendered=$(MANWIDTH=80 LC_ALL=C.UTF-8 man -E UTF-8 -l "$file" 2>/dev/null | col -b)
  grep -q "atspellar $version" <<<"$rendered" || fail "$page does not name version $version"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS "EXIT STATUS" FILES ENVIRONMENT "SEE ALSO"; do
    grep -q "^$section" <<<"$rendered" || fail "$page has no $section section"
  done
  for path in XDG_CONFIG_HOME/atspellar XDG_STATE_HOME/atspellar/Logs PROGRAM_FOLDER/; do
    grep -qF "$path" <<<"$rendered" || fail "$page does not name $path"
  done
  if [ "${page##*/}" = ats-config.1.gz ]; then
    for word in $help_words; do
      grep -qE -- "(^|[^a-z-])$word([^a-z-]|$)" <<<"$rendered" || fail "$page does not describe $word"
    done
  fi
done

# ------------------------------------------------------- bash completion
completion=$root/share/bash-completion/completions/ats-config
bash -n "$completion" || fail "the completion does not parse"
for word in $help_words; do
  [ "$word" = -h ] && continue
  grep -qE -- "(^|[ \"])$word([ \"]|$)" "$completion" || fail "the completion does not offer $word"
done
if [ -r /usr/share/bash-completion/bash_completion ]; then
  answers=$(bash -c '
    source /usr/share/bash-completion/bash_completion
    source "$1"
    ask() {
      COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      COMPREPLY=()
      _ats_config ats-config "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "; echo
    }
    cd "$2"
    ask ats-config ""
    ask ats-config db ""
    ask ats-config db upgrade x.fdb --
    ask ats-config show ""
    ask ats-config db put x.fdb ID ""
  ' _ "$completion" "$(mkdir -p "$dest/files" && cd "$dest/files" && touch a.def b.cfg c.txt && pwd)")
  expected_answers="--help --paths --version build check db diff help mask matrix save show 
--help create diff get history list prune put release restore status upgrade wait 
--continue-on-error --help --password-file --timeout --user 
a.def b.cfg 
a.def b.cfg "
  [ "$answers" = "$expected_answers" ] || fail "completions differ: got
$answers"
fi

# ---------------------------------------------------- copyright, changelog
doc=$root/share/doc/atspellar
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' "$doc/copyright" ||
  fail "copyright is not in the machine-readable format"
first=$(gzip -dc "$doc/changelog.gz" | head -1)
[[ $first == "atspellar ($version) "* ]] || fail "the newest changelog entry is not $version: $first"

# ------------------------------------------ desktop entry, MIME type, icons
if [ "$gui" = ON ]; then
  desktop=$root/share/applications/atspellar.desktop
  desktop-file-validate "$desktop" || fail "desktop-file-validate refuses the desktop entry"
  for line in 'Exec=atspellar %f' 'Icon=atspellar' 'Categories=Network;Telephony;Qt;' \
    'MimeType=text/x-ats-transit-config;'; do
    grep -qxF "$line" "$desktop" || fail "desktop entry lacks $line"
  done
  grep -q '^Name\[ru\]=' "$desktop" || fail "desktop entry has no Russian name"
  grep -q '^Comment\[ru\]=' "$desktop" || fail "desktop entry has no Russian comment"

  mime=$dest/mime
  mkdir -p "$mime/packages"
  cp "$root/share/mime/packages/atspellar.xml" "$mime/packages/"
  xmllint --noout "$mime/packages/atspellar.xml" || fail "the MIME type is not well-formed XML"
  update-mime-database "$mime" 2>/dev/null || fail "update-mime-database refuses the MIME type"
  for glob in '*.def' '*.cfg'; do
    grep -qxF "30:text/x-ats-transit-config:$glob" "$mime/globs2" ||
      fail "the MIME database does not map $glob"
  done

  xmllint --noout "$root/share/icons/hicolor/scalable/apps/atspellar.svg" ||
    fail "the SVG icon is not well-formed"
  for s in "${sizes[@]}"; do
    png=$root/share/icons/hicolor/${s}x${s}/apps/atspellar.png
    [ -f "$png" ] || continue
    # Width and height are the two big-endian words at offset 16.
    dims=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
    [ "$dims" = "${s}x${s}" ] || fail "$png is $dims"
  done
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "installed tree: ${#expected[@]} files, all checks passed"
