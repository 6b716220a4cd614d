# Helpers for the host side of a uart_vm case (sourced by cases.sh): the case folder, the modem simulator, the guest, the checks.
# Needs: BIN (built programs), SHIM (modem_lines_shim library), HERE (this folder).

failures=0
sim_pid=""

# The case folder, which is also the guest's share; kept when a check fails.
new_case_dir() {
  dir="$(mktemp -d /tmp/uart_vm.XXXXXX)"
  chmod 755 "$dir"
  printf 'BIN=%q\n' "$BIN" > "$dir/case.env"
}

# Starts zelsim (transcript $dir/line.log) with the given settings and sets pty to its device.
start_sim() {
  "$BIN/zelsim" --link "$dir/modem" --transcript "$dir/line.log" "$@" > "$dir/zelsim.out" 2> "$dir/zelsim.err" &
  sim_pid=$!
  local i
  for ((i = 0; i < 100; i++)); do
    [ -s "$dir/zelsim.out" ] && break
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  pty="$(head -1 "$dir/zelsim.out")"
  if [ -z "$pty" ]; then
    echo "FAILED: the modem simulator did not start:" >&2
    cat "$dir/zelsim.err" >&2
    exit 1
  fi
}

stop_sim() {
  [ -n "$sim_pid" ] || return 0
  kill "$sim_pid" 2>/dev/null
  wait "$sim_pid" 2>/dev/null
  sim_pid=""
}

# Boots the guest on the case folder to run guest script $1 (given as text);
# options before it go to boot.sh (--monitor ...). Runs in the background:
# guest_pid; guest_wait gives the guest's status.
guest_start() {
  local script="${!#}"
  local options=("${@:1:$#-1}")
  printf '%s\n' "source $(printf %q "$HERE/guest-lib.sh")" "$script" > "$dir/guest.sh"
  local modem=()
  [ -n "${pty:-}" ] && modem=(--modem "$pty")
  bash "$HERE/boot.sh" --share "$dir" "${modem[@]}" --trace "$dir/trace.log" --shim "$SHIM" \
    --timeout 150 "${options[@]}" -- bash "$dir/guest.sh" &
  guest_pid=$!
}

guest_wait() {
  guest_status=0
  wait "$guest_pid" || guest_status=$?
  stop_sim
  if [ "$guest_status" -eq 125 ]; then
    echo "FAILED: the guest did not run its job" >&2
    exit 1
  fi
}

guest_run() { guest_start "$@"; guest_wait; }

# Waits up to $3 seconds for a line of host file $1 matching the extended regular expression $2.
wait_for() {
  local i
  for ((i = 0; i < $3 * 20; i++)); do
    grep -Eq "$2" "$1" 2>/dev/null && return 0
    kill -0 "$guest_pid" 2>/dev/null || break
    sleep 0.05
  done
  grep -Eq "$2" "$1" 2>/dev/null
}

# A command to QEMU's monitor (HMP) at socket $1.
monitor() {
  python3 - "$1" "$2" <<'PY'
import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.settimeout(2)
s.recv(4096)
s.sendall(sys.argv[2].encode() + b"\n")
time.sleep(0.3)
reply = s.recv(4096).decode(errors="replace")
s.close()
sys.stdout.write(reply)
PY
}

# Drops of DTR (writes to ttyS1's modem-control register, offset 4, that
# clear bit 0 after one that set it) in QEMU's trace between the scratch
# register marks $1 and $2 (trace_mark in the guest).
dtr_drops() {
  awk -v start="val 0x$1" -v stop="val 0x$2" '
    / addr 0x07 / && index($0, start) { on = 1; next }
    / addr 0x07 / && index($0, stop) { on = 0; next }
    / addr 0x04 / {
      dtr = substr($NF, length($NF), 1) ~ /[13579bdf]/
      if (on && was && !dtr) drops++
      was = dtr
    }
    END { print drops + 0 }' "$dir/trace.log"
}

# check DESCRIPTION COMMAND...: runs COMMAND; says PASS or FAILED.
check() {
  local what="$1"; shift
  if "$@"; then
    echo "PASS: $what"
  else
    echo "FAILED: $what" >&2
    failures=$((failures + 1))
  fi
}

# The end of a case: on failure, what the guest and the line saw.
finish() {
  if [ "$failures" -eq 0 ]; then
    rm -rf "$dir"
    return 0
  fi
  {
    echo "== $failures check(s) failed; the case folder stays in $dir"
    for file in job.out job.err line.log; do
      [ -s "$dir/$file" ] && { echo "== $file"; tail -40 "$dir/$file"; }
    done
    echo "== the guest console's tail"; tail -15 "$dir/console.log" 2>/dev/null
  } >&2
  exit 1
}

# Text helpers for checks.
has_line() { grep -Eq "$2" "$1" 2>/dev/null; }
not_has_line() { [ -f "$1" ] && ! grep -Eq "$2" "$1"; }
equals() { [ "$1" = "$2" ] || { echo "  expected $2, got $1" >&2; return 1; }; }
