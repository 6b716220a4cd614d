#!/usr/bin/env bash
# XMODEM through the simulated modem at 38,400 bit/s (3,840 bytes/s): our
# XmodemReceive and XmodemSend (driven by xmodem_bench) against lrzsz's rx
# and sx on the same simulated line in the same run, one file of KB
# kilobytes each way. The simulator's xsend host sends the file (checksum
# blocks, started by the receiver's NAK) and its xrecv host takes it (CRC
# blocks, asked for with "C"). For lrzsz the script dials with ATDT itself
# and hands the line to rx/sx as standard input and output.
#
# Prints, for each transfer, the payload bytes per second as a share of the
# line rate, and for ours the ceiling that the design's fixed waits allow:
#
#   receive: with nothing waiting, a poll sleeps 100 ms; a burst is read
#     until the line has been silent for 10 ms. After our ACK the next block
#     cannot be in yet (the ACK must cross and the sender answer), so each
#     block costs at least one empty poll and one closing gap: 110 ms for 128
#     bytes, at most 1,163.6 bytes/s (30.3 % of the line). The EOT costs one
#     more poll and gap.
#   send: each wait for ACK polls in cycles of 30 ms sleep, read, 250 + 250
#     + 200 ms sleep. A frame of 133 bytes needs 133 / 3,840 s = 34.6 ms to
#     cross, more than the 30 ms before the first read, so the ACK is never
#     there at the first read: the cycle's 700 ms pass, then 30 ms and the
#     read with its 10 ms gap: 770 ms for 128 bytes, at most 166.2 bytes/s
#     (4.33 % of the line). Once per transfer: the "C" found after 30 ms and
#     a 10 ms gap, then a fixed 500 ms sleep.
#
# Usage: bench/xmodem_vs_lrzsz.sh [build-folder] [kilobytes]   (default build, 64)
set -euo pipefail
shopt -s inherit_errexit
build="${1:-build}"
kb="${2:-64}"
bin="$(cd "$build/bin" && pwd)"
for tool in rx sx python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (rx, sx: apt-get install lrzsz)" >&2; exit 1; }
done
for program in zelsim xmodem_bench; do
  [ -x "$bin/$program" ] || { echo "no $program in $build/bin: build first" >&2; exit 1; }
done

source "$(dirname "$0")/../tests/support/zelsim.sh"
sim_workspace

# A machine folder of our own, with drive C and COM1 (the simulator's line).
export TARQ_PREFIX="$work/prefix"
mkdir -p "$TARQ_PREFIX/dosdevices" "$TARQ_PREFIX/drive_c/WINDOWS" "$TARQ_PREFIX/drive_c/BENCH"
ln -s ../drive_c "$TARQ_PREFIX/dosdevices/c:"
ln -s / "$TARQ_PREFIX/dosdevices/z:"

bytes=$((kb * 1024))
python3 - "$work/data.bin" "$bytes" <<'PY'
import random, sys
random.seed(11)
open(sys.argv[1], "wb").write(bytes(random.getrandbits(8) for _ in range(int(sys.argv[2]))))
PY
cp "$work/data.bin" "$TARQ_PREFIX/drive_c/BENCH/up.bin"

sim_start "$bin" --com 1 --rate 38400 --transcript "$work/line.log" \
  --number "1 connect host=xsend file=\"$work/data.bin\"" \
  --number "2 connect host=xrecv start-delay=300 file=\"$work/ours-up.bin\"" \
  --number "3 connect host=xrecv start-delay=300 file=\"$work/lrzsz-up.bin\"" || exit 1
dev="$sim_device"

now() { date +%s.%N; }

# Dials NUMBER with ATDT on fd 3 (the line) and reads up to the CONNECT line.
# The device is opened once only: the simulator takes every closing of it as
# a hang-up (so no stty -F; the simulator keeps it raw).
dial() {
  exec 3<>"$dev"
  printf 'ATDT%s\r' "$1" >&3
  local line
  while IFS= read -r -t 15 line <&3; do
    case "$line" in
      *CONNECT*) return 0 ;;
      *BUSY*|*CARRIER*|*DIAL*|*ERROR*) echo "dial $1: $line" >&2; return 1 ;;
    esac
  done
  echo "dial $1: no answer" >&2
  return 1
}

# Runs lrzsz's PROGRAM ARGS... on the line after dialling NUMBER; prints its seconds.
lrzsz() {
  local number="$1"; shift
  dial "$number" || exit 1
  local start end
  start="$(now)"
  "$@" <&3 >&3 2>"$work/lrzsz.err" || { echo "$* failed:" >&2; cat "$work/lrzsz.err" >&2; exit 1; }
  end="$(now)"
  exec 3>&-
  sleep 0.5  # the simulator sees the hang-up
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

# Runs our side: xmodem_bench MODE NUMBER PATH; prints its seconds.
ours() {
  local out
  out="$("$bin/xmodem_bench" "$@")" || { echo "xmodem_bench $* ended with: $out" >&2; exit 1; }
  sleep 0.5
  echo "${out#* }"
}

same() { cmp -s "$1" "$2" || { echo "$3: the file that arrived differs from the one sent" >&2; exit 1; }; }

echo "Receiving $bytes bytes with our XmodemReceive..."
t_our_recv="$(ours receive 1 'C:\BENCH\down.bin')"
same "$work/data.bin" "$TARQ_PREFIX/drive_c/BENCH/down.bin" "our receive"
echo "Receiving $bytes bytes with rx..."
t_rx="$(cd "$work" && lrzsz 1 rx -q rx-down.bin)"  # rx takes no path with a slash
same "$work/data.bin" "$work/rx-down.bin" "rx"
echo "Sending $bytes bytes with sx..."
t_sx="$(cd "$work" && lrzsz 3 sx -q data.bin)"
for _ in $(seq 1 50); do [ -e "$work/lrzsz-up.bin" ] && break; sleep 0.1; done
same "$work/data.bin" "$work/lrzsz-up.bin" "sx"
echo "Sending $bytes bytes with our XmodemSend (about $((bytes / 128 * 77 / 100)) s)..."
t_our_send="$(ours send 2 'C:\BENCH\up.bin')"
for _ in $(seq 1 50); do [ -e "$work/ours-up.bin" ] && break; sleep 0.1; done
same "$work/data.bin" "$work/ours-up.bin" "our send"

python3 - "$bytes" "$t_our_recv" "$t_rx" "$t_our_send" "$t_sx" <<'PY'
import sys
size = int(sys.argv[1])
our_recv, rx, our_send, sx = map(float, sys.argv[2:])
line = 3840.0
blocks = size // 128
# The least time the design's fixed waits allow (see the script's head).
ceiling_recv = blocks * 0.110 + 0.110
ceiling_send = 0.040 + 0.500 + blocks * 0.770
print(f"\nXMODEM, {size:,} bytes ({blocks} blocks of 128) through zelsim at 38,400 bit/s = {line:,.0f} bytes/s")
print("Ceilings from the fixed waits: receive 100 ms empty poll + 10 ms burst gap = 110 ms a block;")
print("send 30 ms + 700 ms (ACK not yet in at the first read: 133 bytes take 34.6 ms) + 30 ms + 10 ms gap")
print("= 770 ms a block, plus 40 ms for the C and a 500 ms sleep once.")
print(f"{'':24}{'seconds':>9}{'bytes/s':>10}{'of line':>9}{'ceiling B/s':>13}{'of ceiling':>12}")
def row(name, seconds, ceiling=None):
    rate = size / seconds
    text = f"{name:24}{seconds:9.2f}{rate:10.1f}{rate / line:9.1%}"
    if ceiling is not None:
        text += f"{size / ceiling:13.1f}{ceiling / seconds:12.1%}"
    print(text)
row("receive: XmodemReceive", our_recv, ceiling_recv)
row("receive: lrzsz rx", rx)
row("send: XmodemSend", our_send, ceiling_send)
row("send: lrzsz sx", sx)
PY
