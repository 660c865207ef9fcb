#!/usr/bin/env bash
# A private Firebird server on loopback for the database tests.
#
#   firebird-test-server.sh start DIR   set up DIR, start the server, wait until it answers
#   firebird-test-server.sh stop DIR    stop the server started for DIR
#
# Everything the server owns lives under DIR: its firebird.conf, its own
# security database (SYSDBA with a password generated here, never the
# machine's), its lock and temporary folders and its output. The tests read:
#   DIR/prefix     connect prefix, e.g. 127.0.0.1/3051 (append ":/path/to.fdb")
#   DIR/user       user name for the server
#   DIR/password   its password (mode 600)
#   DIR/pid        process id of the server
# No system file is changed and no system-wide server is needed.
set -euo pipefail

server_bin=${FIREBIRD_SERVER_BIN:-/usr/sbin/firebird}
msg_dir=$(fb_config --msgdir 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/firebird/3.0)
intl_dir=$(fb_config --intldir 2>/dev/null || echo /usr/lib/x86_64-linux-gnu/firebird/3.0/intl)
first_port=3051
last_port=3099
test_user=SYSDBA

die() { echo "firebird-test-server: $*" >&2; exit 1; }

usage() { die "usage: $0 start|stop DIR"; }

# SQL string literal with every single quote doubled.
sql_literal() { printf "'%s'" "${1//\'/\'\'}"; }

server_running() {
  local pid_file=$1/pid pid
  [ -f "$pid_file" ] || return 1
  pid=$(cat "$pid_file")
  [[ $pid =~ ^[0-9]+$ ]] || return 1
  # The pid must still be our server, not a recycled number.
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$(basename "$server_bin")" ]
}

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# Tests start servers of their own side by side: each looks from a place of
# its own in the range, so that two starts seldom pick the same free port,
# and one that loses the port anyway tries another (do_start).
pick_port() {
  local span=$((last_port - first_port + 1)) i p
  local from=$(((RANDOM + $$) % span))
  for ((i = 0; i < span; i++)); do
    p=$((first_port + (from + i) % span))
    if ! port_in_use "$p"; then echo "$p"; return 0; fi
  done
  return 1
}

server_answers() {
  local dir=$1 port=$2
  ISC_USER=$test_user ISC_PASSWORD=$(cat "$dir/password") \
    fbsvcmgr "127.0.0.1/$port:service_mgr" info_server_version >/dev/null 2>&1
}

do_stop() {
  local dir=$1 pid i
  if server_running "$dir"; then
    pid=$(cat "$dir/pid")
    kill "$pid" 2>/dev/null || true
    for ((i = 0; i < 100; i++)); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      kill -9 "$pid" 2>/dev/null || true
    fi
  fi
  rm -f "$dir/pid"
}

# DIR/firebird.conf for a server on $2.
write_conf() {
  local dir=$1 port=$2
  cat >"$dir/firebird.conf" <<CONF
# Written by firebird-test-server.sh for the tests; loopback only.
RemoteBindAddress = 127.0.0.1
RemoteServicePort = $port
ServerMode = Super
SecurityDatabase = $dir/security3.fdb
AuthServer = Srp
UserManager = Srp
WireCrypt = Enabled
CONF
}

do_start() {
  local dir=$1 port password i
  command -v fbsvcmgr >/dev/null || die "fbsvcmgr not found (package firebird3.0-utils)"
  command -v isql-fb >/dev/null || die "isql-fb not found (package firebird3.0-utils)"
  [ -x "$server_bin" ] || die "$server_bin not found (package firebird3.0-server)"

  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  do_stop "$dir"
  rm -rf "$dir/lock" "$dir/tmp" "$dir/intl" "$dir/security3.fdb" "$dir/prefix" "$dir/password" "$dir/user"
  mkdir -p "$dir/lock" "$dir/tmp"
  chmod 700 "$dir/lock"

  # From the look for a free port until the server answers on it, no other
  # start of this user's looks: two tests starting servers at once would
  # otherwise both find the same port free.
  exec 9>>"${XDG_RUNTIME_DIR:-/tmp}/atspellar-fbtest-$(id -u).lock"
  flock -w 300 9 || die "another start of a test server holds the port lock"
  port=$(pick_port) || die "no free port in $first_port-$last_port on 127.0.0.1"
  write_conf "$dir" "$port"
  (umask 077; head -c 24 /dev/urandom | base64 | tr -dc 'A-Za-z0-9' | head -c 20 >"$dir/password")
  password=$(cat "$dir/password")
  [ ${#password} -ge 12 ] || die "could not generate a password"
  echo "$test_user" >"$dir/user"

  cat >"$dir/databases.conf" <<CONF
security.db = $dir/security3.fdb
{
	RemoteAccess = false
}
CONF
  ln -sf "$msg_dir/firebird.msg" "$dir/firebird.msg"
  # The character sets (WIN1251) come from the module named $(root)/intl/fbintl in
  # fbintl.conf; the engine does not find it through a symbolic link, so copy it.
  rm -rf "$dir/intl"
  mkdir -p "$dir/intl"
  cp "$intl_dir/libfbintl.so" "$dir/intl/"

  # The server and the set-up below read their configuration from DIR only.
  export FIREBIRD=$dir FIREBIRD_LOCK=$dir/lock FIREBIRD_TMP=$dir/tmp

  # A new security database whose SYSDBA gets the generated password; the
  # embedded engine needs no password to create it.
  ISC_USER=$test_user isql-fb -q >"$dir/setup.log" 2>&1 <<SQL || { cat "$dir/setup.log" >&2; die "security database set-up failed"; }
SET BAIL ON;
CREATE DATABASE $(sql_literal "$dir/security3.fdb");
CREATE USER $test_user PASSWORD $(sql_literal "$password") USING PLUGIN Srp;
COMMIT;
SQL

  local attempt
  for ((attempt = 1; attempt <= 5; attempt++)); do
    if ((attempt > 1)); then
      port=$(pick_port) || die "no free port in $first_port-$last_port on 127.0.0.1"
      write_conf "$dir" "$port"
    fi
    # Port and bind address come from DIR/firebird.conf: a -p switch would
    # make the server listen on every address.
    export FIREBIRD=$dir FIREBIRD_LOCK=$dir/lock FIREBIRD_TMP=$dir/tmp
    setsid "$server_bin" </dev/null >"$dir/server.log" 2>&1 9>&- &
    echo $! >"$dir/pid"
    unset FIREBIRD FIREBIRD_LOCK FIREBIRD_TMP

    for ((i = 0; i < 300; i++)); do
      if server_answers "$dir" "$port"; then
        echo "127.0.0.1/$port" >"$dir/prefix"
        exec 9>&-
        echo "firebird-test-server: listening on 127.0.0.1/$port (pid $(cat "$dir/pid"), files in $dir)"
        return 0
      fi
      server_running "$dir" || break
      sleep 0.1
    done
    # Another server took the port between the look and the bind, or this
    # one never answered: stopped, and started again on another port.
    do_stop "$dir"
  done
  cat "$dir/server.log" >&2 || true
  die "the server did not answer on 127.0.0.1/$port"
}

[ $# -eq 2 ] || usage
case $1 in
  start) do_start "$2" ;;
  stop)
    [ -d "$2" ] || exit 0
    do_stop "$(cd "$2" && pwd)"
    ;;
  *) usage ;;
esac
