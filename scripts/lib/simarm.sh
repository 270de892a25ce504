# Sourced by the scripts: start_simarm <simarm binary> <log file> [simarm options...]
# starts the simulated arms on a port the system picks and waits until they
# answer; sets sim_pid and sim_port. stop_simarm ends them (safe to call twice).
start_simarm() {
  local binary=$1 log=$2
  shift 2
  local portfile
  portfile=$(mktemp -u)
  "$binary" --port 0 --port-file "$portfile" "$@" >"$log" 2>&1 &
  sim_pid=$!
  for _ in $(seq 100); do
    [ -s "$portfile" ] && break
    kill -0 "$sim_pid" 2>/dev/null || { cat "$log"; echo "simarm did not start"; return 1; }
    sleep 0.05
  done
  [ -s "$portfile" ] || { echo "simarm did not report its port"; return 1; }
  sim_port=$(cat "$portfile")
  rm -f "$portfile"
}

stop_simarm() {
  if [ -n "${sim_pid:-}" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
    sim_pid=""
  fi
}
