# shellcheck shell=bash
# Starting the test servers (tds-test-server, the SMTP test servers) from the
# scripts that need them. Sourced; defines functions only.
#
#   start_server VAR NAME DIR COMMAND...
#       Starts COMMAND in the background with its standard output in
#       DIR/NAME.out and its standard error in DIR/NAME.log, appends its pid
#       to the caller's array "pids" (so the caller's cleanup stops it), waits
#       for its ready line "listening on ADDR:PORT" and stores PORT in the
#       variable VAR. Fails, printing the server's log on standard error,
#       when the server ends or 30 s pass first. Call it in the caller's own
#       shell (not inside $(...)), or the pid is lost.

start_server() {
  local var=$1 name=$2 dir=$3
  shift 3
  local out="$dir/$name.out"
  "$@" >"$out" 2>"$dir/$name.log" &
  local pid=$!
  pids+=("$pid")
  for _ in $(seq 1 300); do
    if grep -q '^listening on ' "$out" 2>/dev/null; then
      printf -v "$var" '%s' "$(sed -n 's/^listening on [0-9.]*:\([0-9]*\).*/\1/p' "$out" | head -n 1)"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  echo "${0##*/}: $name did not start; its log:" >&2
  cat "$dir/$name.log" >&2
  return 1
}
