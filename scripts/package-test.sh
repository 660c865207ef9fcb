#!/usr/bin/env bash
# Builds the Debian package from an existing build folder, installs it with
# apt-get as a user would, checks the installed programs and files, then
# purges it and checks that nothing of it is left. Runs as root (it installs
# a package); takes well under a minute on a built tree.
# Usage: scripts/package-test.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
build=$(cd "${1:-build}" && pwd)

if [ "$(id -u)" -ne 0 ]; then
  echo "package-test: run as root: it installs and removes the package" >&2
  exit 1
fi
if [ ! -f "$build/CPackConfig.cmake" ]; then
  echo "package-test: $build is not a configured build folder" >&2
  exit 1
fi
if dpkg-query -W -f='${Status}' atspellar 2>/dev/null | grep -q 'install ok installed'; then
  echo "package-test: atspellar is installed already; remove it first" >&2
  exit 1
fi
./scripts/setup-deps.sh

work=$(mktemp -d)
cleanup() {
  # A run that stopped half-way must not leave the package behind.
  if dpkg-query -W -f='${Status}' atspellar 2>/dev/null | grep -q installed; then
    apt-get remove --purge -y -qq atspellar >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
step() { echo "package-test: $*"; }

# ------------------------------------------------------------------ build
version=$(sed -n 's/^set(CPACK_PACKAGE_VERSION "\(.*\)")$/\1/p' "$build/CPackConfig.cmake")
deb=$build/atspellar_${version}_$(dpkg --print-architecture).deb
rm -f "$deb"
step "building $(basename "$deb")"
(cd "$build" && cpack -G DEB >"$work/cpack.log" 2>&1) || {
  cat "$work/cpack.log" >&2
  exit 1
}
[ -f "$deb" ] || {
  echo "package-test: cpack made no $deb" >&2
  exit 1
}
depends=$(dpkg-deb -f "$deb" Depends)
for need in firebird3.0-server-core qt6-translations-l10n libfbclient2 libqt6widgets6; do
  grep -q "\b$need\b" <<<"$depends" || fail "Depends lacks $need: $depends"
done

# ---------------------------------------------------------------- install
step "installing"
export DEBIAN_FRONTEND=noninteractive
apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  exit 1
}
dpkg-query -W -f='${Status} ${Version}' atspellar | grep -qx "install ok installed $version" ||
  fail "dpkg does not list atspellar $version as installed"
dpkg -L atspellar | while read -r f; do if [ ! -d "$f" ]; then echo "$f"; fi; done | sort >"$work/files"

# ----------------------------------------------------------------- checks
step "checking the installed programs"
# Installed, the programs keep their files in the user's folders, root too
# (who could write into /usr/bin): a home of the test's own takes them.
home=$work/home
mkdir -p "$home" "$work/fblock"
install -d -m 700 "$work/runtime"
user_env=(env -u XDG_CONFIG_HOME -u XDG_STATE_HOME HOME="$home" FIREBIRD_LOCK="$work/fblock"
  XDG_RUNTIME_DIR="$work/runtime")
[ "$(command -v ats-config)" = /usr/bin/ats-config ] || fail "ats-config is not /usr/bin/ats-config"
[ "$("${user_env[@]}" /usr/bin/ats-config --version)" = "ats-config $version" ] ||
  fail "ats-config --version"
[ "$(env -u DISPLAY "${user_env[@]}" /usr/bin/atspellar --version)" = "atspellar $version" ] ||
  fail "atspellar --version"
paths=$(env -u XDG_CONFIG_HOME -u XDG_STATE_HOME -u FIREBIRD HOME="$home" /usr/bin/ats-config --paths)
[ "$paths" = "settings: $home/.config/atspellar/ats-config.ini
logs: $home/.local/state/atspellar/Logs
engine: /usr/lib/atspellar/firebird" ] || fail "ats-config --paths printed: $paths"
paths=$(env -u FIREBIRD HOME="$home" XDG_CONFIG_HOME="$work/cfg" XDG_STATE_HOME="$work/state" \
  /usr/bin/ats-config --paths)
[ "$paths" = "settings: $work/cfg/atspellar/ats-config.ini
logs: $work/state/atspellar/Logs
engine: /usr/lib/atspellar/firebird" ] || fail "ats-config --paths with XDG variables printed: $paths"
# A copy of the installed tool elsewhere still finds the package's engine
# configuration, and so shares database files as the installed one does.
install -d -m 700 "$work/copy"
cp /usr/bin/ats-config "$work/copy/"
paths=$(env -u FIREBIRD "${user_env[@]}" "$work/copy/ats-config" --paths | sed -n 's/^engine: //p')
[ "$paths" = /usr/lib/atspellar/firebird ] || fail "a copied ats-config uses the engine of: $paths"

fixture=$source_dir/tests/fixtures/config/writer_in.def
"${user_env[@]}" /usr/bin/ats-config show "$fixture" >"$work/show.json" || fail "ats-config show"
grep -q '"incoming"' "$work/show.json" || fail "ats-config show printed no directions"
# The embedded engine comes from the package's dependencies.
"${user_env[@]}" /usr/bin/ats-config db create "$work/office.fdb" >"$work/db.log" 2>&1 ||
  fail "ats-config db create: $(cat "$work/db.log")"
release=$("${user_env[@]}" /usr/bin/ats-config db release "$work/office.fdb" 2>&1) ||
  fail "ats-config db release: $release"
read -r stored required <<<"$release"
[ -n "$stored" ] && [ "$stored" = "$required" ] || fail "a new database is not current: $release"
# The engine reads the package's own configuration, which shares database
# files: a tool stores while another holds the same file open.
grep -qx 'ServerMode = SuperClassic' /usr/lib/atspellar/firebird/firebird.conf ||
  fail "the installed engine configuration does not share database files"
"${user_env[@]}" /usr/bin/ats-config db put "$work/office.fdb" held "$fixture" >"$work/db.log" 2>&1 ||
  fail "ats-config db put: $(cat "$work/db.log")"
"${user_env[@]}" /usr/bin/ats-config db wait "$work/office.fdb" held 30 >/dev/null 2>&1 &
holder=$!
sleep 1
"${user_env[@]}" /usr/bin/ats-config db put "$work/office.fdb" beside "$fixture" >"$work/db.log" 2>&1 ||
  fail "ats-config db put beside another tool: $(cat "$work/db.log")"
kill -0 "$holder" 2>/dev/null || fail "the holding ats-config ended before the second one stored"
kill "$holder" 2>/dev/null || true
wait "$holder" 2>/dev/null || true

# The window opens the fixture and keeps running until it is ended; anything
# it says on standard error (a missing plugin, library or font) is a fault.
set +e
"${user_env[@]}" QT_QPA_PLATFORM=offscreen timeout 4 /usr/bin/atspellar "$fixture" \
  >"$work/window.out" 2>"$work/window.err"
code=$?
set -e
[ "$code" = 124 ] || fail "the window ended by itself with status $code: $(cat "$work/window.err")"
[ ! -s "$work/window.err" ] || fail "the window wrote to standard error: $(cat "$work/window.err")"
for litter in /usr/bin/atspellar.ini /usr/bin/ats-config.ini /usr/bin/Logs; do
  [ ! -e "$litter" ] || fail "$litter was created beside the installed program"
done
[ -d "$home/.local/state/atspellar/Logs" ] || fail "the database log is not in the user's state folder"

step "checking the desktop entry, manual pages, MIME type"
desktop-file-validate /usr/share/applications/atspellar.desktop || fail "desktop entry not valid"
# Minimal images tell dpkg to leave manual pages out; the InstallTree test
# has checked them in the install tree already.
if grep -rqs '^path-exclude=*/usr/share/man' /etc/dpkg/dpkg.cfg /etc/dpkg/dpkg.cfg.d; then
  step "dpkg leaves manual pages out on this machine: not looked for"
else
  for page in atspellar ats-config; do
    [ "$(man -w "$page" 2>/dev/null)" = "/usr/share/man/man1/$page.1.gz" ] ||
      fail "man does not find $page(1)"
    warnings=$(MANWIDTH=80 man --warnings -E UTF-8 "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "man $page: $warnings"
  done
fi
[ -f /usr/share/bash-completion/completions/ats-config ] || fail "no bash completion"
# dpkg's trigger rebuilt the MIME database with the configuration type.
grep -q ':text/x-ats-transit-config:\*\.def$' /usr/share/mime/globs2 ||
  fail "the MIME database does not know *.def"

# ------------------------------------------------------------------ purge
step "purging"
apt-get remove --purge -y -qq atspellar >"$work/apt.log" 2>&1 || {
  cat "$work/apt.log" >&2
  exit 1
}
if dpkg-query -W -f='${Status}' atspellar 2>/dev/null | grep -q installed; then
  fail "atspellar is still known to dpkg after the purge"
fi
left=$(while read -r f; do if [ -e "$f" ]; then echo "$f"; fi; done <"$work/files")
[ -z "$left" ] || fail "files left after the purge: $left"
[ "$(wc -l <"$work/files")" -gt 10 ] || fail "dpkg listed only $(wc -l <"$work/files") files"
! grep -q 'x-ats-transit-config' /usr/share/mime/globs2 || fail "the MIME type outlived the purge"

if [ "$failures" -ne 0 ]; then
  echo "package-test: $failures check(s) failed" >&2
  exit 1
fi
step "$(wc -l <"$work/files") files installed, checked and purged: passed"
