# Sourced by the scripts that run the programs against the modem simulator
# (tests/valgrind/call.sh, bench/soak.sh, bench/xmodem_vs_lrzsz.sh):
#
#   sim_workspace          makes the temporary folder $work; at exit the
#                          simulator is stopped and the folder removed
#   sim_machine            in it, a machine folder ($TARQ_PREFIX) with
#                          C:\IMPORT ($import; $archive is C:\ARCHIVE) and
#                          the order host's mailbox ($mailbox); no display
#   sim_start BIN ARGS...  starts BIN/zelsim ARGS... in the background, its
#                          output in $work/zelsim.out and .err, and waits
#                          until it names its device: sets $sim_pid and
#                          $sim_device, or says why not and returns 1 (10 s)

sim_workspace() {
  work="$(mktemp -d)"
  sim_pid=""
  trap sim_cleanup EXIT
}

sim_machine() {
  export TARQ_PREFIX="$work/prefix"
  export QT_QPA_PLATFORM=offscreen
  unset DISPLAY WAYLAND_DISPLAY
  import="$TARQ_PREFIX/drive_c/IMPORT"
  archive="$TARQ_PREFIX/drive_c/ARCHIVE"
  mailbox="$work/mailbox"
  mkdir -p "$mailbox" "$import"
}

sim_cleanup() {
  if [ -n "$sim_pid" ]; then
    kill "$sim_pid" 2>/dev/null || true
    wait "$sim_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}

sim_start() {
  local bin="$1"; shift
  "$bin/zelsim" "$@" >"$work/zelsim.out" 2>"$work/zelsim.err" &
  sim_pid=$!
  for _ in $(seq 1 100); do
    [ -s "$work/zelsim.out" ] && break
    if ! kill -0 "$sim_pid" 2>/dev/null; then
      echo "zelsim did not start:" >&2; cat "$work/zelsim.err" >&2; return 1
    fi
    sleep 0.1
  done
  sim_device="$(head -n 1 "$work/zelsim.out")"
  if [ ! -c "$sim_device" ]; then
    echo "zelsim did not name its device within 10 s:" >&2; cat "$work/zelsim.err" >&2; return 1
  fi
}
