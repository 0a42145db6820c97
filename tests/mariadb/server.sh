#!/usr/bin/env bash
# A private MariaDB server for the tests: its own data folder, socket and port on 127.0.0.1.
#
#   server.sh start DIR    initialise DIR/data, start the server, set a root password and
#                          write DIR/server.env (socket, port, password, pid file)
#   server.sh restart DIR  start it again on the same data, socket and port (after a kill)
#   server.sh stop DIR     stop it by its PID and remove its data
#
# When the server programs are not installed, start writes the reason to DIR/server.env and
# exits 77, which the tests report as skipped.
#
# Environment: MARIADBD (the server program, default: found in /usr/sbin or on PATH);
# BIBLIO_MARIADB_PASSWORD (root's password; default: a fresh random one);
# BIBLIO_MARIADB_BUFFER_POOL (InnoDB's buffer pool; default 64M, enough for the tests);
# BIBLIO_MARIADB_TLS (a folder holding ca.pem, server.pem and server.key: the server then
# offers TLS on TCP with that certificate; kept in DIR/tls for restart).
#
# start also leaves a watchdog that stops the server when the process that started it
# (ctest, or a test) is gone, so an interrupted run does not leave a server behind.

set -u

readonly SkipStatus=77
readonly PingTries=300          # x 0.1 s
readonly StopTries=100          # x 0.1 s
readonly PortTries=8
readonly WatchdogSeconds=21600  # the longest a server may outlive nothing

die() { echo "server.sh: $*" >&2; exit 1; }

find_programs() {
  mariadbd=${MARIADBD:-}
  if [[ -z "$mariadbd" ]]; then
    if [[ -x /usr/sbin/mariadbd ]]; then mariadbd=/usr/sbin/mariadbd
    else mariadbd=$(command -v mariadbd 2>/dev/null || true); fi
  fi
  install_db=$(command -v mariadb-install-db 2>/dev/null || true)
  admin=$(command -v mariadb-admin 2>/dev/null || true)
  client=$(command -v mariadb 2>/dev/null || true)
  missing=()
  [[ -n "$mariadbd" && -x "$mariadbd" ]] || missing+=("mariadbd (mariadb-server)")
  [[ -n "$install_db" ]] || missing+=("mariadb-install-db (mariadb-server)")
  [[ -n "$admin" ]] || missing+=("mariadb-admin (mariadb-client)")
  [[ -n "$client" ]] || missing+=("mariadb (mariadb-client)")
}

user_args() {
  if ((EUID == 0)); then echo "--user=root"; fi
}

# A port that nothing on this machine listens on now; the server's own bind is the final word.
pick_port() {
  local port hex
  for _ in $(seq 1 50); do
    port=$((20000 + RANDOM % 40000))
    hex=$(printf ':%04X ' "$port")
    if ! grep -qs "$hex" /proc/net/tcp /proc/net/tcp6; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# Alive and not a zombie waiting for its parent.
pid_alive() {
  [[ -n "${1:-}" ]] && kill -0 "$1" 2>/dev/null || return 1
  local state
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null)
  [[ "$state" != Z ]]
}

# The PID in DIR/pid, only while it is a server on our data folder.
our_server_pid() {
  local dir=$1 pid
  pid=$(cat "$dir/pid" 2>/dev/null) || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  pid_alive "$pid" || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "--datadir=$dir/data" || return 1
  echo "$pid"
}

launch() {
  local dir=$1 port=$2 socket=$3
  # Its own folder for temporary tables (a list's rows behind a cursor live there), so
  # that no other server or cleaner of /tmp touches them.
  mkdir -p "$dir/tmp"
  local tls=()
  if [[ -s "$dir/tls" ]]; then
    local certs
    certs=$(cat "$dir/tls")
    tls=(--ssl-ca="$certs/ca.pem" --ssl-cert="$certs/server.pem" --ssl-key="$certs/server.key")
  fi
  # No inherited pipes: ctest waits for every holder of a test's output to close it.
  "$mariadbd" --no-defaults $(user_args) \
    --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$socket" --port="$port" --bind-address=127.0.0.1 \
    --pid-file="$dir/pid" --log-error="$dir/error.log" \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_uca1400_as_ci \
    --skip-log-bin --skip-name-resolve --max-connections=200 \
    --innodb-buffer-pool-size="${BIBLIO_MARIADB_BUFFER_POOL:-64M}" --innodb-log-file-size=32M "${tls[@]}" \
    </dev/null >>"$dir/mariadbd.out" 2>&1 &
  echo $!
}

# Waits until the server answers on its socket; fails early when it exits.
wait_ready() {
  local pid=$1 socket=$2
  for _ in $(seq 1 "$PingTries"); do
    if "$admin" --no-defaults --socket="$socket" --connect-timeout=2 ping >/dev/null 2>&1; then
      return 0
    fi
    pid_alive "$pid" || return 1
    sleep 0.1
  done
  return 1
}

start_on() {
  local dir=$1 port=$2 socket=$3 pid
  rm -f "$dir/pid"
  pid=$(launch "$dir" "$port" "$socket")
  if wait_ready "$pid" "$socket"; then
    our_server_pid "$dir" && return 0
  fi
  if pid_alive "$pid"; then kill -KILL "$pid" 2>/dev/null; fi
  return 1
}

watchdog() {
  local dir=$1 owner=$2
  (
    for _ in $(seq 1 "$WatchdogSeconds"); do
      sleep 1
      [[ -f "$dir/pid" ]] || exit 0
      pid_alive "$owner" || break
    done
    "$0" stop "$dir" >/dev/null 2>&1
  ) </dev/null >/dev/null 2>&1 &
  echo $! >"$dir/watchdog.pid"
}

write_env() {
  local file=$1
  shift
  (umask 077; printf '%s\n' "$@" >"$file")
}

cmd_start() {
  local dir=$1
  mkdir -p "$dir" || die "cannot create $dir"
  dir=$(cd "$dir" && pwd)
  find_programs
  if ((${#missing[@]} > 0)); then
    write_env "$dir/server.env" "MARIADB_UNAVAILABLE=not installed: ${missing[*]}"
    echo "MariaDB server programs are missing: ${missing[*]}; the server tests are skipped." >&2
    exit "$SkipStatus"
  fi
  cmd_stop "$dir" >/dev/null 2>&1
  rm -rf "$dir/data" "$dir/tmp" "$dir/server.env" "$dir/error.log" "$dir/mariadbd.out" "$dir/pid" "$dir/tls"
  if [[ -n "${BIBLIO_MARIADB_TLS:-}" ]]; then
    (cd "$BIBLIO_MARIADB_TLS" && pwd) >"$dir/tls" || die "no such folder $BIBLIO_MARIADB_TLS"
  fi

  # A socket path must fit in 108 bytes; a deep build folder gets one under /tmp instead.
  local socket="$dir/sock"
  if ((${#socket} > 100)); then
    local sockdir
    sockdir=$(mktemp -d /tmp/biblio-mariadb.XXXXXX) || die "cannot create a socket folder"
    socket="$sockdir/sock"
    echo "$sockdir" >"$dir/sockdir"
  fi

  "$install_db" --no-defaults $(user_args) --datadir="$dir/data" \
    --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1 \
    || { cat "$dir/install.log" >&2; die "mariadb-install-db failed"; }

  local port pid=""
  for _ in $(seq 1 "$PortTries"); do
    port=$(pick_port) || die "no free port found"
    if pid=$(start_on "$dir" "$port" "$socket"); then break; fi
    pid=""
    grep -q "Address already in use" "$dir/error.log" 2>/dev/null || break
  done
  if [[ -z "$pid" ]]; then
    tail -n 20 "$dir/error.log" >&2 2>/dev/null
    die "the server did not start"
  fi
  watchdog "$dir" "$PPID"

  local password=${BIBLIO_MARIADB_PASSWORD:-}
  if [[ -z "$password" ]]; then
    password="ключ-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
  fi
  local quoted=${password//\\/\\\\}
  quoted=${quoted//\'/\\\'}
  # Every root account starts without a password. Those named by the machine's host name
  # are not loaded at all under --skip-name-resolve.
  local hosts statements="" host
  hosts=$("$client" --no-defaults --socket="$socket" -uroot -N -B \
    -e "SELECT host FROM mysql.user WHERE user = 'root' AND (host = 'localhost' OR host REGEXP '^[0-9a-fA-F.:]+\$')") || { cmd_stop "$dir"; die "cannot list the root accounts"; }
  for host in $hosts; do
    statements+="ALTER USER 'root'@'${host//\'/}' IDENTIFIED BY '$quoted'; "
  done
  # Through standard input: a password on the command line is visible to every user.
  printf '%s FLUSH PRIVILEGES;\n' "$statements" \
    | "$client" --no-defaults --default-character-set=utf8mb4 --socket="$socket" -uroot \
    || { cmd_stop "$dir"; die "cannot set the root password"; }

  write_env "$dir/server.env" \
    "MARIADB_SOCKET=$socket" "MARIADB_PORT=$port" "MARIADB_PASSWORD=$password" \
    "MARIADB_PID_FILE=$dir/pid" "MARIADB_SCRIPT=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
  echo "MariaDB started: pid $pid, port $port, socket $socket"
}

env_value() {
  sed -n "s/^$2=//p" "$1/server.env" 2>/dev/null | head -n 1
}

cmd_restart() {
  local dir
  dir=$(cd "$1" && pwd) || die "no such folder $1"
  find_programs
  ((${#missing[@]} == 0)) || die "MariaDB server programs are missing: ${missing[*]}"
  local port socket pid
  port=$(env_value "$dir" MARIADB_PORT)
  socket=$(env_value "$dir" MARIADB_SOCKET)
  [[ -n "$port" && -n "$socket" ]] || die "$dir/server.env names no port or socket"
  if pid=$(our_server_pid "$dir"); then
    die "the server is still running (pid $pid)"
  fi
  pid=""
  # A killed server's port can take a moment to be free again.
  for _ in $(seq 1 "$PortTries"); do
    if pid=$(start_on "$dir" "$port" "$socket"); then break; fi
    pid=""
    grep -q "Address already in use" "$dir/error.log" 2>/dev/null || break
    sleep 0.5
  done
  [[ -n "$pid" ]] || { tail -n 20 "$dir/error.log" >&2 2>/dev/null; die "the server did not start again"; }
  echo "MariaDB started again: pid $pid"
}

cmd_stop() {
  local dir
  dir=$(cd "$1" 2>/dev/null && pwd) || return 0
  local pid
  if pid=$(our_server_pid "$dir"); then
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 1 "$StopTries"); do
      pid_alive "$pid" || break
      sleep 0.1
    done
    if pid_alive "$pid"; then
      kill -KILL "$pid" 2>/dev/null
      sleep 0.2
    fi
    echo "MariaDB stopped: pid $pid"
  fi
  local watchdog_pid
  watchdog_pid=$(cat "$dir/watchdog.pid" 2>/dev/null)
  if [[ "$watchdog_pid" =~ ^[0-9]+$ && "$watchdog_pid" != "$PPID" ]] && pid_alive "$watchdog_pid"; then
    kill "$watchdog_pid" 2>/dev/null
  fi
  if [[ -f "$dir/sockdir" ]]; then
    local sockdir
    sockdir=$(cat "$dir/sockdir")
    [[ "$sockdir" == /tmp/biblio-mariadb.* ]] && rm -rf "$sockdir"
  fi
  rm -rf "$dir/data" "$dir/tmp" "$dir/pid" "$dir/sock" "$dir/sockdir" "$dir/watchdog.pid" "$dir/server.env"
  return 0
}

[[ $# -eq 2 ]] || die "usage: server.sh start|restart|stop DIR"
case "$1" in
  start) cmd_start "$2" ;;
  restart) cmd_restart "$2" ;;
  stop) cmd_stop "$2" ;;
  *) die "unknown command $1" ;;
esac
