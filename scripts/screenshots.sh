#!/usr/bin/env bash
# Takes the README's pictures: starts the window on a virtual X server (Xvfb)
# with docs/example.def, drives it with xdotool and captures it with
# ImageMagick's import into docs/screenshot-*.png:
#   incoming   the incoming page
#   outgoing   the outgoing page with its mask table
#   routes     the routes page: incoming by outgoing directions, one cell chosen
#   wizard     the update wizard at its end, after creating an embedded database
#   database   the database panel connected, a configuration stored under an identifier
# Rerun it after a visible change; it rebuilds the program first.
# Usage: scripts/screenshots.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=${1:-build}

./scripts/setup-deps.sh --screenshots
cmake -S . -B "$build" -G Ninja >/dev/null
cmake --build "$build" --target atspellar

# A fixed folder, so the database path typed into the panel, and with it the
# pictures, are the same on every run.
work=/tmp/atspellar-screenshots
rm -rf "$work"
mkdir -p "$work/bin" "$work/fblock"
install -d -m 700 "$work/runtime"
# A copied folder: the settings file and the logs stay beside this copy.
cp "$build/bin/atspellar" "$work/bin/"

xvfb_pid=
app_pid=
cleanup() {
  [ -z "$app_pid" ] || kill "$app_pid" 2>/dev/null || true
  [ -z "$xvfb_pid" ] || kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

display=
for n in $(seq 91 120); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then
    display=$n
    break
  fi
done
[ -n "$display" ] || {
  echo "screenshots: no free X display number" >&2
  exit 1
}
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=":$display"
for _ in $(seq 50); do
  [ -e "/tmp/.X11-unix/X$display" ] && break
  sleep 0.1
done

export FIREBIRD_LOCK=$work/fblock XDG_RUNTIME_DIR=$work/runtime
(cd "$work" && exec bin/atspellar "$repo/docs/example.def") >"$work/app.log" 2>&1 &
app_pid=$!

# The id of the visible window whose title matches, once it is there.
wait_window() {
  local pattern=$1 id
  for _ in $(seq 150); do
    for id in $(xdotool search --onlyvisible --name "$pattern" 2>/dev/null); do
      echo "$id"
      return 0
    done
    sleep 0.1
  done
  echo "screenshots: no window \"$pattern\" appeared; the program said:" >&2
  cat "$work/app.log" >&2
  return 1
}
wait_gone() {
  for _ in $(seq 100); do
    xwininfo -id "$1" 2>/dev/null | grep -q IsViewable || return 0
    sleep 0.1
  done
  echo "screenshots: window $1 did not close" >&2
  return 1
}
# The box of that title that stays: the wait box of a database call carries
# the program's title too, and goes by itself.
wait_box() {
  local id
  for _ in $(seq 30); do
    id=$(wait_window "$1")
    sleep 1
    if xwininfo -id "$id" 2>/dev/null | grep -q IsViewable; then
      echo "$id"
      return 0
    fi
  done
  echo "screenshots: no lasting window \"$1\"" >&2
  return 1
}
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; }
type_text() { xdotool type --delay 15 "$1"; }
# Answers a message box with its default button.
press_return() {
  xdotool windowfocus --sync "$1"
  xdotool key Return
  wait_gone "$1"
}
shoot() {
  # The pointer off the window, so no button is lit and no tool-tip shows.
  xdotool mousemove 1020 765
  sleep 0.7
  import -window "$1" -strip -define png:exclude-chunks=date,time "docs/screenshot-$2.png"
  echo "screenshots: docs/screenshot-$2.png"
}

main=$(wait_window '^Управление Транзитной АТС ВАНТО - \[')
# Window-relative places of the controls (the window has a fixed size).
tab_outgoing=(150 104)
tab_incoming=(50 104)
tab_routes=(255 104)
routes_cell=(300 222)
second_outgoing=(50 172)
second_mask_row=(560 263)
db_box=(180 53)
user_field=(508 53)
password_field=(644 53)
create_button=(418 76)
id_box=(180 76)
store_button=(728 76)
name_out_field=(650 133)
third_outgoing=(50 188)

shoot "$main" incoming

click "$main" "${tab_outgoing[@]}"
click "$main" "${second_outgoing[@]}"
click "$main" "${second_mask_row[@]}"
shoot "$main" outgoing

click "$main" "${tab_routes[@]}"
click "$main" "${routes_cell[@]}"
shoot "$main" routes

# An embedded database: created in-process, then brought to the program's
# release by the update wizard.
click "$main" "${db_box[@]}"
type_text "$work/office.fdb"
click "$main" "${user_field[@]}"
type_text SYSDBA
click "$main" "${password_field[@]}"
type_text masterkey
click "$main" "${create_button[@]}"
press_return "$(wait_box '^Управление Транзитной АТС ВАНТО$')"  # created
press_return "$(wait_box '^Управление Транзитной АТС ВАНТО$')"  # update now? Да
wizard=$(wait_window '^Обновление БД$')
# The run logs its outcome last.
for _ in $(seq 300); do
  grep -qs 'DATABASE UPDATE FROM VERSION' "$work"/bin/Logs/*/*.log && break
  sleep 0.1
done
shoot "$wizard" wizard
xdotool windowfocus --sync "$wizard"
xdotool key Escape
wait_gone "$wizard"

click "$main" "${id_box[@]}"
type_text 1001
click "$main" "${store_button[@]}"
press_return "$(wait_box '^Сохранение настроек$')"
click "$main" "${tab_incoming[@]}"
shoot "$main" database

# The check beside the pages: two outgoing directions named alike, in other
# letter case, give the panel something to say.
click "$main" "${tab_outgoing[@]}"
click "$main" "${second_outgoing[@]}"
click "$main" "${name_out_field[@]}"
xdotool key ctrl+a
type_text Trunk
click "$main" "${third_outgoing[@]}"
click "$main" "${name_out_field[@]}"
xdotool key ctrl+a
type_text TRUNK
xdotool key F7
shoot "$main" check
