#!/usr/bin/env bash
# A private three-node MariaDB Galera cluster for the tests, on loopback: every node has its
# own data folder, socket and ports on 127.0.0.1 under DIR/nodeN.
#
#   cluster.sh start DIR        start node 1 as a new cluster, let nodes 2 and 3 join it (a
#                               full state transfer each), set root's password and write
#                               DIR/server.env: node 1 as server.sh names its one server, and
#                               every node as GALERA_NODEn_SOCKET, _PORT and _PID_FILE
#   cluster.sh kill DIR N       SIGKILL node N by its PID; returns once the process is gone
#   cluster.sh restart DIR [N]  start node N (default 1) again on its data and ports and wait
#                               until it has caught up with the others
#   cluster.sh isolate DIR N    cut node N off the others (gmcast.isolate=1) and wait until it
#                               is out of the primary component and the others form one
#                               without it; the node still runs and accepts connections
#   cluster.sh rejoin DIR N     let node N back in (gmcast.isolate=0) and wait until the
#                               cluster is whole again with node N synced
#   cluster.sh check DIR        fails unless every node runs, is synced, sees all three in
#                               one primary component and has applied the same last write;
#                               prints each node's replication counters (exits 77 when start
#                               found no Galera)
#   cluster.sh stop DIR         stop every node by its PID and remove their data
#
# When Galera or the server programs are not installed, start writes the reason to
# DIR/server.env and exits 77, which the tests report as skipped.
#
# Environment: MARIADBD (the server program, default: found in /usr/sbin or on PATH);
# GALERA_PROVIDER (default /usr/lib/galera/libgalera_smm.so); BIBLIO_MARIADB_PASSWORD
# (root's password; default: a fresh random one).
#
# start also leaves a watchdog that stops the cluster when the process that started it
# (ctest, or a test) is gone, so an interrupted run does not leave servers behind.

set -u

readonly SkipStatus=77
readonly Nodes=3
readonly SyncTries=1800         # x 0.1 s: a node's start, state transfer included
readonly StopTries=150          # x 0.1 s
readonly GoneTries=200          # x 0.1 s
readonly PortTries=8
readonly CheckTries=100         # x 0.1 s: the last writes still being applied elsewhere
readonly IsolateTries=600       # x 0.1 s: the others suspect a silent node after 5 s
readonly WatchdogSeconds=21600  # the longest a cluster may outlive nothing

die() { echo "cluster.sh: $*" >&2; exit 1; }

find_programs() {
  mariadbd=${MARIADBD:-}
  if [[ -z "$mariadbd" ]]; then
    if [[ -x /usr/sbin/mariadbd ]]; then mariadbd=/usr/sbin/mariadbd
    else mariadbd=$(command -v mariadbd 2>/dev/null || true); fi
  fi
  provider=${GALERA_PROVIDER:-/usr/lib/galera/libgalera_smm.so}
  install_db=$(command -v mariadb-install-db 2>/dev/null || true)
  client=$(command -v mariadb 2>/dev/null || true)
  missing=()
  [[ -n "$mariadbd" && -x "$mariadbd" ]] || missing+=("mariadbd (mariadb-server)")
  [[ -n "$install_db" ]] || missing+=("mariadb-install-db (mariadb-server)")
  [[ -n "$client" ]] || missing+=("mariadb (mariadb-client)")
  [[ -f "$provider" ]] || missing+=("$provider (galera-4)")
  # The state transfer a joining node asks for runs these on the donor and on the joiner.
  command -v mariabackup >/dev/null 2>&1 || missing+=("mariabackup (mariadb-backup)")
  command -v socat >/dev/null 2>&1 || missing+=("socat (socat)")
  command -v wsrep_sst_mariabackup >/dev/null 2>&1 || missing+=("wsrep_sst_mariabackup (mariadb-server)")
}

user_args() {
  if ((EUID == 0)); then echo "--user=root"; fi
}

port_in_use() {
  grep -qs "$(printf ':%04X ' "$1")" /proc/net/tcp /proc/net/tcp6
}

# COUNT distinct ports that nothing on this machine listens on now; the servers' own binds
# are the final word.
pick_ports() {
  local count=$1 port picked=()
  while ((${#picked[@]} < count)); do
    port=$((20000 + RANDOM % 40000))
    port_in_use "$port" && continue
    [[ " ${picked[*]} " == *" $port "* ]] && continue
    picked+=("$port")
  done
  echo "${picked[@]}"
}

# Alive and not a zombie waiting for its parent.
pid_alive() {
  [[ -n "${1:-}" ]] && kill -0 "$1" 2>/dev/null || return 1
  local state
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null)
  [[ "$state" != Z ]]
}

# A killed server's main thread turns zombie first while its other threads still hold its
# sockets; it is gone when no thread is left.
pid_gone() {
  [[ -d "/proc/$1/task" ]] || return 0
  local threads
  threads=$(ls "/proc/$1/task" 2>/dev/null | wc -l)
  ((threads <= 1)) && ! pid_alive "$1"
}

node_dir() { echo "$cluster/node$1"; }

# The PID in nodeN/pid, only while it is a server on that node's data folder.
node_pid() {
  local dir pid
  dir=$(node_dir "$1")
  pid=$(cat "$dir/pid" 2>/dev/null) || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  pid_alive "$pid" || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "--datadir=$dir/data" || return 1
  echo "$pid"
}

# The cluster's layout, kept in DIR/ports: per node its client, group, state transfer and
# incremental transfer ports, and its socket.
write_layout() {
  local n ports=($(pick_ports $((Nodes * 4))))
  : >"$cluster/ports"
  for n in $(seq 1 "$Nodes"); do
    local i=$(((n - 1) * 4))
    printf 'node%s %s %s %s %s %s\n' "$n" "${ports[i]}" "${ports[i + 1]}" "${ports[i + 2]}" "${ports[i + 3]}" \
      "$(node_socket "$n")" >>"$cluster/ports"
  done
}

# A socket path must fit in 108 bytes; a deep build folder gets them under /tmp instead.
node_socket() {
  local socket
  socket="$(node_dir "$1")/sock"
  if ((${#socket} > 100)); then
    if [[ ! -f "$cluster/sockdir" ]]; then
      mktemp -d /tmp/biblio-galera.XXXXXX >"$cluster/sockdir" || die "cannot create a socket folder"
    fi
    socket="$(cat "$cluster/sockdir")/node$1.sock"
  fi
  echo "$socket"
}

read_layout() {
  local name client group sst ist socket
  [[ -f "$cluster/ports" ]] || die "$cluster/ports is missing: the cluster was not started"
  gcomm=""
  while read -r name client group sst ist socket; do
    local n=${name#node}
    client_port[n]=$client; group_port[n]=$group; sst_port[n]=$sst; ist_port[n]=$ist; socket_of[n]=$socket
    gcomm+="${gcomm:+,}127.0.0.1:$group"
  done <"$cluster/ports"
}

# The server's options for node N, in the array node_args.
set_node_args() {
  local n=$1 dir
  dir=$(node_dir "$n")
  node_args=(--no-defaults $(user_args)
    --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="${socket_of[n]}"
    --port="${client_port[n]}" --bind-address=127.0.0.1
    --pid-file="$dir/pid" --log-error="$dir/error.log"
    --character-set-server=utf8mb4 --collation-server=utf8mb4_uca1400_as_ci
    --skip-name-resolve --max-connections=200 --innodb-log-file-size=32M
    --binlog-format=ROW --default-storage-engine=InnoDB --innodb-autoinc-lock-mode=2
    --wsrep-on=ON --wsrep-provider="$provider" --wsrep-cluster-name=biblio-test
    --wsrep-cluster-address="gcomm://$gcomm" --wsrep-node-name="node$n"
    --wsrep-node-address="127.0.0.1:${group_port[n]}"
    --wsrep-sst-method=mariabackup --wsrep-sst-receive-address="127.0.0.1:${sst_port[n]}"
    --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:${group_port[n]};ist.recv_addr=127.0.0.1:${ist_port[n]};gcache.size=64M")
}

# Starts node N's server in the background (its PID in launched); NEW makes it the first
# node of a new cluster; a POSITION (uuid:seqno) is where its data stands.
launch() {
  local n=$1 new=$2 position=${3:-} dir
  dir=$(node_dir "$n")
  mkdir -p "$dir/data" "$dir/tmp"
  rm -f "$dir/pid"
  set_node_args "$n"
  local extra=()
  [[ "$new" == new ]] && extra+=(--wsrep-new-cluster)
  [[ -n "$position" ]] && extra+=(--wsrep-start-position="$position")
  # No inherited pipes: ctest waits for every holder of a test's output to close it.
  "$mariadbd" "${node_args[@]}" "${extra[@]}" </dev/null >>"$(node_dir "$n")/mariadbd.out" 2>&1 &
  launched=$!
  # Its end is watched by its PID; the shell need not report a server that aborted.
  disown "$launched"
}

# A node killed mid-run leaves no position in grastate.dat; without one it would ask for a
# full state transfer. The server finds it in its own InnoDB logs (as systemd's unit does
# before each start); with it the node catches up with the changes it missed only.
recover_position() {
  local n=$1 dir
  dir=$(node_dir "$n")
  grep -qs '^seqno:[[:space:]]*-1' "$dir/data/grastate.dat" || return 0
  set_node_args "$n"
  rm -f "$dir/recover.log"
  timeout 120 "$mariadbd" "${node_args[@]}" --wsrep-recover --log-error="$dir/recover.log" \
    </dev/null >/dev/null 2>&1
  sed -n 's/.*WSREP: Recovered position: *\([0-9a-f-]*:[0-9-]*\).*/\1/p' "$dir/recover.log" | tail -n 1
}

# The client on node N's socket, as root: with the password once it has one.
sql() {
  local n=$1
  shift
  local defaults=(--no-defaults)
  [[ -f "$cluster/client.cnf" ]] && defaults=(--defaults-file="$cluster/client.cnf")
  "$client" "${defaults[@]}" --default-character-set=utf8mb4 --socket="${socket_of[n]}" -uroot \
    --connect-timeout=2 -N -B "$@"
}

node_state() {
  sql "$1" -e "SHOW STATUS LIKE 'wsrep_local_state_comment'" 2>/dev/null | cut -f2
}

# Waits until node N (its server's PID) has joined the cluster and caught up; fails early
# when it exits.
wait_synced() {
  local n=$1 pid=$2
  for _ in $(seq 1 "$SyncTries"); do
    [[ "$(node_state "$n")" == Synced ]] && node_pid "$n" >/dev/null && return 0
    pid_alive "$pid" || return 1
    sleep 0.1
  done
  return 1
}

# Starts node N and waits for it, trying up to TRIES times while its port is taken (a
# killed node's port may take a moment to be free again).
start_node() {
  local n=$1 new=$2 tries=$3 position=${4:-} dir
  dir=$(node_dir "$n")
  for _ in $(seq 1 "$tries"); do
    launch "$n" "$new" "$position"
    wait_synced "$n" "$launched" && return 0
    if pid_alive "$launched"; then kill -KILL "$launched" 2>/dev/null; fi
    grep -q "Address already in use" "$dir/error.log" 2>/dev/null || break
    sleep 0.5
  done
  tail -n 20 "$dir/error.log" >&2 2>/dev/null
  return 1
}

watchdog() {
  local owner=$1
  (
    for _ in $(seq 1 "$WatchdogSeconds"); do
      sleep 1
      [[ -f "$cluster/watchdog.pid" ]] || exit 0
      pid_alive "$owner" || break
    done
    "$0" stop "$cluster" >/dev/null 2>&1
  ) </dev/null >/dev/null 2>&1 &
  echo $! >"$cluster/watchdog.pid"
}

write_private() {
  local file=$1
  shift
  (umask 077; printf '%s\n' "$@" >"$file")
}

sql_quoted() {
  local text=${1//\\/\\\\}
  echo "${text//\'/\\\'}"
}

# The state transfer runs mariabackup on the donor as this account. It is made on node 1
# before any other node joins, so that every joiner gets it with the data, and it does not
# depend on root, whose password the tests set afterwards.
make_sst_account() {
  local password
  password="sst-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
  # Through standard input: a password on the command line is visible to every user.
  printf '%s\n' "CREATE USER 'sst'@'localhost' IDENTIFIED BY '$password';" \
    "GRANT RELOAD, PROCESS, LOCK TABLES, BINLOG MONITOR ON *.* TO 'sst'@'localhost';" | sql 1 || return 1
  write_private "$cluster/sst.auth" "sst:$password"
}

# Given to a node once it runs, not on its command line, where every user could read it.
# A node keeps it until it stops; a restarted node gets it again.
give_sst_auth() {
  printf "SET GLOBAL wsrep_sst_auth = '%s';\n" "$(sql_quoted "$(cat "$cluster/sst.auth")")" | sql "$1"
}

# Every root account starts without a password. Those named by the machine's host name are
# not loaded at all under --skip-name-resolve. The accounts replicate to every node.
set_root_password() {
  local password=$1 hosts host statements=""
  local quoted
  quoted=$(sql_quoted "$password")
  hosts=$(sql 1 -e "SELECT host FROM mysql.user WHERE user = 'root' AND (host = 'localhost' OR host REGEXP '^[0-9a-fA-F.:]+\$')") \
    || return 1
  for host in $hosts; do
    statements+="ALTER USER 'root'@'${host//\'/}' IDENTIFIED BY '$quoted'; "
  done
  # Through standard input: a password on the command line is visible to every user.
  printf '%s FLUSH PRIVILEGES;\n' "$statements" | sql 1 || return 1
  write_private "$cluster/client.cnf" "[client]" "password=$password"
}

write_env() {
  local password=$1 n lines=()
  lines+=("MARIADB_SOCKET=${socket_of[1]}" "MARIADB_PORT=${client_port[1]}" "MARIADB_PASSWORD=$password"
          "MARIADB_PID_FILE=$(node_dir 1)/pid" "MARIADB_SCRIPT=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")"
          "GALERA_NODES=$Nodes")
  for n in $(seq 1 "$Nodes"); do
    lines+=("GALERA_NODE${n}_SOCKET=${socket_of[n]}" "GALERA_NODE${n}_PORT=${client_port[n]}"
            "GALERA_NODE${n}_PID_FILE=$(node_dir "$n")/pid")
  done
  write_private "$cluster/server.env" "${lines[@]}"
}

elapsed() { echo "$((SECONDS - started))s"; }

# One try at starting the cluster on a fresh layout of ports. Fails with 2 when a port was
# taken by another program meanwhile (a new layout may do), with 1 for anything else.
start_cluster() {
  local n
  for n in $(seq 1 "$Nodes"); do rm -rf "$(node_dir "$n")"; done
  write_layout
  read_layout

  # Only node 1 is initialised: the others get its data by the state transfer.
  mkdir -p "$(node_dir 1)/tmp"
  "$install_db" --no-defaults $(user_args) --datadir="$(node_dir 1)/data" --tmpdir="$(node_dir 1)/tmp" \
    --auth-root-authentication-method=normal --skip-test-db >"$(node_dir 1)/install.log" 2>&1 \
    || { cat "$(node_dir 1)/install.log" >&2; echo "cluster.sh: mariadb-install-db failed" >&2; return 1; }

  for n in $(seq 1 "$Nodes"); do
    local role=join
    ((n == 1)) && role=new
    # A port taken meanwhile is left to a new layout of ports.
    if ! start_node "$n" "$role" 1; then
      echo "cluster.sh: node $n did not start" >&2
      stop_nodes >/dev/null
      grep -qs "Address already in use" "$(node_dir "$n")/error.log" && return 2
      return 1
    fi
    if ((n == 1)); then
      make_sst_account || { echo "cluster.sh: cannot make the state transfer account" >&2; return 1; }
    fi
    give_sst_auth "$n" || { echo "cluster.sh: cannot give node $n the state transfer account" >&2; return 1; }
    echo "node $n synced after $(elapsed)"
  done
}

cmd_start() {
  mkdir -p "$1" || die "cannot create $1"
  cluster=$(cd "$1" && pwd)
  find_programs
  if ((${#missing[@]} > 0)); then
    write_private "$cluster/server.env" "MARIADB_UNAVAILABLE=Galera is not installed: ${missing[*]}"
    echo "Galera cluster programs are missing: ${missing[*]}; the cluster tests are skipped." >&2
    exit "$SkipStatus"
  fi
  cmd_stop "$cluster" >/dev/null 2>&1
  local started=$SECONDS status=1
  watchdog "$PPID"
  for _ in $(seq 1 "$PortTries"); do
    start_cluster
    status=$?
    ((status == 2)) || break
  done
  ((status == 0)) || { cmd_stop "$cluster"; die "the cluster did not start"; }

  local password=${BIBLIO_MARIADB_PASSWORD:-}
  [[ -n "$password" ]] || password="ключ-$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
  set_root_password "$password" || { cmd_stop "$cluster"; die "cannot set the root password"; }
  local size
  size=$(sql 1 -e "SHOW STATUS LIKE 'wsrep_cluster_size'" | cut -f2)
  [[ "$size" == "$Nodes" ]] || { cmd_stop "$cluster"; die "the cluster has $size nodes, not $Nodes"; }
  write_env "$password"
  echo "Galera cluster of $size nodes started in $(elapsed): node 1 on port ${client_port[1]}, socket ${socket_of[1]}"
}

node_number() {
  local n=${1:-1}
  [[ "$n" =~ ^[0-9]+$ ]] && ((n >= 1 && n <= Nodes)) || die "no node $n: the nodes are 1 to $Nodes"
  echo "$n"
}

enter_cluster() {
  cluster=$(cd "$1" 2>/dev/null && pwd) || die "no such folder $1"
  find_programs
  ((${#missing[@]} == 0)) || die "Galera cluster programs are missing: ${missing[*]}"
  read_layout
}

cmd_kill() {
  enter_cluster "$1"
  local n pid
  n=$(node_number "$2") || exit 1
  pid=$(node_pid "$n") || die "node $n is not running"
  kill -KILL "$pid"
  for _ in $(seq 1 "$GoneTries"); do
    pid_gone "$pid" && break
    sleep 0.1
  done
  pid_gone "$pid" || die "node $n (pid $pid) outlived SIGKILL"
  echo "node $n killed: pid $pid"
}

# A node killed while it was the only one left has the latest state, but Galera marks no
# node safe to start a new cluster after a kill; with none of the others running it is
# started as a new cluster on its data.
cmd_restart() {
  enter_cluster "$1"
  local n pid other new=new started=$SECONDS
  n=$(node_number "${2:-1}") || exit 1
  if pid=$(node_pid "$n"); then die "node $n is still running (pid $pid)"; fi
  for other in $(seq 1 "$Nodes"); do
    ((other != n)) && node_pid "$other" >/dev/null && new=join
  done
  if [[ "$new" == new ]]; then
    sed -i 's/^safe_to_bootstrap:.*/safe_to_bootstrap: 1/' "$(node_dir "$n")/data/grastate.dat" 2>/dev/null
  else
    # A node started again before the others have let go of its killed self can find them
    # still waiting for it, take its own view for a partition and leave again.
    wait_for settled_without "$n" || die "the other nodes did not settle without node $n"
  fi
  local position
  position=$(recover_position "$n")
  start_node "$n" "$new" "$PortTries" "$position" || die "node $n did not start again"
  give_sst_auth "$n" || die "cannot give node $n the state transfer account"
  echo "node $n started again and synced in $(elapsed): pid $(node_pid "$n")"
}

node_status() {
  sql "$1" -e "SHOW STATUS WHERE Variable_name IN ('wsrep_local_state_comment', 'wsrep_cluster_size',
    'wsrep_cluster_status', 'wsrep_last_committed', 'wsrep_replicated', 'wsrep_received',
    'wsrep_local_cert_failures', 'wsrep_local_bf_aborts')" 2>/dev/null | tr '\t\n' '= '
}

# Fills report with one line per node; the nodes agree when each says Synced, Primary, the
# full size and the same last committed write.
cluster_agrees() {
  local n line own committed="" agree=0
  report=""
  for n in $(seq 1 "$Nodes"); do
    line=$(node_status "$n")
    report+="node $n: ${line:-does not answer}"$'\n'
    line=" $line"
    [[ "$line" == *" wsrep_local_state_comment=Synced "* && "$line" == *" wsrep_cluster_status=Primary "* \
       && "$line" == *" wsrep_cluster_size=$Nodes "* ]] || agree=1
    own=${line#*wsrep_last_committed=}
    own=${own%% *}
    [[ -z "$committed" || "$own" == "$committed" ]] || agree=1
    committed=$own
  done
  return "$agree"
}

cmd_check() {
  if grep -qs '^MARIADB_UNAVAILABLE=' "$1/server.env"; then
    sed -n 's/^MARIADB_UNAVAILABLE=//p' "$1/server.env" >&2
    exit "$SkipStatus"
  fi
  enter_cluster "$1"
  local report
  for _ in $(seq 1 "$CheckTries"); do
    if cluster_agrees; then
      printf '%s' "$report"
      echo "the cluster agrees: $Nodes nodes synced"
      return 0
    fi
    sleep 0.1
  done
  printf '%s' "$report" >&2
  die "the nodes do not agree"
}

# The node's own view of the cluster, its status and size: "Primary 3", "non-Primary 1".
node_view() {
  sql "$1" -e "SHOW STATUS WHERE Variable_name IN ('wsrep_cluster_status', 'wsrep_cluster_size')" 2>/dev/null \
    | sort -r | cut -f2 | tr '\n' ' ' | sed 's/ $//'
}

set_isolated() {
  sql "$1" -e "SET GLOBAL wsrep_provider_options = 'gmcast.isolate=$2'"
}

# True when node N is out of the primary component and every other node is in one without it.
isolated_now() {
  local n=$1 other
  [[ "$(node_view "$n")" == "non-Primary "* ]] || return 1
  for other in $(seq 1 "$Nodes"); do
    ((other == n)) && continue
    [[ "$(node_view "$other")" == "Primary $((Nodes - 1))" ]] || return 1
  done
}

# True when every node is synced in one primary component of all the nodes.
whole_now() {
  local other
  for other in $(seq 1 "$Nodes"); do
    [[ "$(node_view "$other")" == "Primary $Nodes" && "$(node_state "$other")" == Synced ]] || return 1
  done
}

# True when every running node other than N is in one primary component of just the
# running ones: N's killed self is gone from their view.
settled_without() {
  local n=$1 other running=0
  for other in $(seq 1 "$Nodes"); do
    ((other != n)) && node_pid "$other" >/dev/null && running=$((running + 1))
  done
  for other in $(seq 1 "$Nodes"); do
    ((other == n)) && continue
    node_pid "$other" >/dev/null || continue
    [[ "$(node_view "$other")" == "Primary $running" ]] || return 1
  done
}

wait_for() {
  for _ in $(seq 1 "$IsolateTries"); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

cmd_isolate() {
  enter_cluster "$1"
  local n started=$SECONDS
  n=$(node_number "$2") || exit 1
  node_pid "$n" >/dev/null || die "node $n is not running"
  set_isolated "$n" 1 || die "cannot isolate node $n"
  wait_for isolated_now "$n" || die "node $n did not leave the primary component: $(node_view "$n")"
  echo "node $n isolated in $(elapsed)"
}

cmd_rejoin() {
  enter_cluster "$1"
  local n started=$SECONDS
  n=$(node_number "$2") || exit 1
  set_isolated "$n" 0 || die "cannot let node $n back"
  wait_for whole_now || die "the cluster is not whole again: node $n says $(node_view "$n")"
  echo "node $n back and synced in $(elapsed)"
}

stop_node() {
  local n=$1 pid
  pid=$(node_pid "$n") || return 0
  kill -TERM "$pid" 2>/dev/null
  echo "$pid"
}

wait_stopped() {
  local pid=$1
  for _ in $(seq 1 "$StopTries"); do
    pid_alive "$pid" || return 0
    sleep 0.1
  done
  kill -KILL "$pid" 2>/dev/null
  sleep 0.2
}

# All at once: a node left alone after the others stop waits for them no longer.
stop_nodes() {
  local n pid pids=()
  for n in $(seq 1 "$Nodes"); do
    pid=$(stop_node "$n") && [[ -n "$pid" ]] && pids+=("$pid")
  done
  for pid in "${pids[@]}"; do
    wait_stopped "$pid"
    echo "Galera node stopped: pid $pid"
  done
  if [[ -f "$cluster/sockdir" ]]; then
    local sockdir
    sockdir=$(cat "$cluster/sockdir")
    [[ "$sockdir" == /tmp/biblio-galera.* ]] && rm -rf "$sockdir"
  fi
  # The logs stay, for a look at what went wrong.
  for n in $(seq 1 "$Nodes"); do
    rm -rf "$(node_dir "$n")/data" "$(node_dir "$n")/tmp" "$(node_dir "$n")/pid"
  done
  rm -f "$cluster/ports" "$cluster/sockdir" "$cluster/server.env" "$cluster/client.cnf" "$cluster/sst.auth"
}

cmd_stop() {
  cluster=$(cd "$1" 2>/dev/null && pwd) || return 0
  stop_nodes
  local watchdog_pid
  watchdog_pid=$(cat "$cluster/watchdog.pid" 2>/dev/null)
  rm -f "$cluster/watchdog.pid"
  if [[ "$watchdog_pid" =~ ^[0-9]+$ && "$watchdog_pid" != "$PPID" ]] && pid_alive "$watchdog_pid"; then
    kill "$watchdog_pid" 2>/dev/null
  fi
  return 0
}

usage() { die "usage: cluster.sh start|check|stop DIR | kill|isolate|rejoin DIR N | restart DIR [N]"; }

(($# >= 2)) || usage
case "$1" in
  start) (($# == 2)) || usage; cmd_start "$2" ;;
  check) (($# == 2)) || usage; cmd_check "$2" ;;
  stop) (($# == 2)) || usage; cmd_stop "$2" ;;
  kill) (($# == 3)) || usage; cmd_kill "$2" "$3" ;;
  isolate) (($# == 3)) || usage; cmd_isolate "$2" "$3" ;;
  rejoin) (($# == 3)) || usage; cmd_rejoin "$2" "$3" ;;
  restart) (($# <= 3)) || usage; cmd_restart "$2" "${3:-1}" ;;
  *) usage ;;
esac
