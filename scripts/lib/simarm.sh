# Sourced by the scripts: start_simarm <simarm binary> <log> [simarm options...]
# starts the simulated arms on a port the system picks and waits until they
# answer; sets sim_pid and sim_port. stop_simarm ends them (safe to call twice).
#
# <log> is a file, or /dev/stdout (or -) for the script's own output. That one
# is inherited, never opened by its name: opening /dev/stdout anew truncates a
# file the script's output is redirected to and writes from its start, over
# (and, past the end, with NUL bytes before) what the script printed.
start_simarm() {
  local binary=$1 log=$2
  shift 2
  local portfile own_log=""
  portfile=$(mktemp -u)
  case "$log" in
    - | /dev/stdout) "$binary" --port 0 --port-file "$portfile" "$@" 2>&1 & ;;
    /dev/stderr) "$binary" --port 0 --port-file "$portfile" "$@" >&2 & ;;
    /dev/fd/* | /proc/self/fd/*)
      echo "start_simarm: $log would be opened anew; pass /dev/stdout or /dev/stderr"
      return 1 ;;
    *)
      own_log=$log
      "$binary" --port 0 --port-file "$portfile" "$@" >"$log" 2>&1 & ;;
  esac
  sim_pid=$!
  for _ in $(seq 100); do
    [ -s "$portfile" ] && break
    if ! kill -0 "$sim_pid" 2>/dev/null; then
      [ -z "$own_log" ] || cat "$own_log"
      echo "simarm did not start"
      return 1
    fi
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
