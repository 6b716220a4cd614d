#!/usr/bin/env bash
# The uart_vm cases: ZELComms and the serial control on the guest's 16550 UART (ttyS1), the modem simulator behind it on the host.
# Usage: cases.sh CASE BIN_DIR SHIM SAMPLE
#   CASE     one of the functions below (invoice, dtr_busy, ...)
#   BIN_DIR  the built ZELComms, linend, zelsim and uart_port_events
#   SHIM     the modem_lines_shim library QEMU preloads
#   SAMPLE   the invoice batch the order host serves
# Each case boots the guest once; every check says PASS or FAILED, and a
# failed case keeps its folder (transcripts, QEMU's trace, the console).
set -uo pipefail
[ $# -eq 4 ] || { echo "usage: cases.sh CASE BIN_DIR SHIM SAMPLE" >&2; exit 2; }
CASE="$1"
# Whole paths: the guest runs in the case folder.
BIN="$(cd "$2" && pwd)" SHIM="$(realpath "$3")" SAMPLE="$(realpath "$4")" \
  || { echo "cases.sh: $2, $3 or $4 is missing" >&2; exit 2; }
HERE="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=host-lib.sh
source "$HERE/host-lib.sh"

ORDER_HOST="5551234 connect host=order id=ZEL01 password=SECRET"

# Needs the kernel and initramfs; prepare.sh makes them (.ci/install-packages runs it).
bash "$HERE/prepare.sh" > /dev/null || { echo "FAILED: the guest cannot be prepared (tests/uart_vm/prepare.sh)" >&2; exit 1; }

invoice_mailbox() {
  mkdir -p "$dir/mailbox"
  cp "$SAMPLE" "$dir/mailbox/elecinvc"
}

inv_count() { find "$dir/prefix/drive_c/IMPORT" -name '*.inv' | wc -l; }

# The nightly invoice job completes over the UART: status 0, the four
# invoices in C:\IMPORT, and DTR dropped once, when the call hung up.
case_invoice() {
  invoice_mailbox
  start_sim --number "$ORDER_HOST mailbox=$dir/mailbox"
  guest_run '
    make_prefix
    trace_mark 51
    invoice_job; echo "zelcomms-status $?"
    trace_mark 45'
  check "ZELComms ends with status 0" has_line "$dir/job.out" '^zelcomms-status 0$'
  check "it says the call completed" has_line "$dir/job.out" '^Completed: 4 invoices'
  check "four .inv files in C:\\IMPORT" equals "$(inv_count)" 4
  check "the host took the logoff and hung up" has_line "$dir/line.log" 'event "host hung up"'
  check "DTR dropped once, at the end of the call" equals "$(dtr_drops 51 45)" 1
}

# The serial control's line settings reach the line: the guest's UART runs
# at 38,400 bit/s and QEMU sets the pseudo-terminal to it.
case_line_speed() {
  invoice_mailbox
  start_sim --number "$ORDER_HOST mailbox=$dir/mailbox"
  guest_run '
    make_prefix
    invoice_job; echo "zelcomms-status $?"'
  check "ZELComms ends with status 0" has_line "$dir/job.out" '^zelcomms-status 0$'
  check "the simulator saw the line set to 38400 bit/s" has_line "$dir/line.log" 'event "speed 38400"'
}

# A busy number is tried four times; each try ends with DTR dropped.
case_dtr_busy() {
  start_sim --number "5551234 busy"
  guest_run '
    make_prefix
    trace_mark 51
    invoice_job; echo "zelcomms-status $?"
    trace_mark 45'
  check "ZELComms ends with status 1" has_line "$dir/job.out" '^zelcomms-status 1$'
  check "it says the four tries did not complete" has_line "$dir/job.out" '^Not completed after 4 tries'
  check "the modem was dialled four times" equals "$(grep -c 'event "dial' "$dir/line.log")" 4
  check "DTR dropped four times, once after each try" equals "$(dtr_drops 51 45)" 4
}

# ZELComms waits for the modem's answer (a number that never answers) and
# gets two signals at once, SIGTERM then SIGINT (two of one kind would merge
# while pending): the second ends it in its signal handler, before the first
# is taken in. DTR must drop (the handler drops it, the kernel again at the
# last close) and the lock file must go, which only the handler removes.
case_dtr_second_sigterm() {
  start_sim --number "5551234 silent"
  guest_run '
    make_prefix
    "$BIN/ZELComms" "${INVOICE_JOB[@]}" > zelcomms.out 2>&1 &
    pid=$!
    wait_for_line line.log "event \"dial" 30 || exit 1
    sleep 1
    echo "lock-during $(tr -d " " < /run/lock/LCK..ttyS1)"
    trace_mark 51
    kill -TERM $pid; kill -INT $pid
    started=$(date +%s%N)
    wait $pid; echo "zelcomms-status $?"
    echo "ended-ms $(( ($(date +%s%N) - started) / 1000000 ))"
    trace_mark 45
    ls /run/lock/LCK..ttyS1 2>/dev/null || echo "no lock file left"'
  check "ZELComms held the port's lock file during the call" has_line "$dir/job.out" '^lock-during [0-9]+$'
  check "ZELComms ends with status 1" has_line "$dir/job.out" '^zelcomms-status 1$'
  local ms; ms="$(sed -n 's/^ended-ms //p' "$dir/job.out")"
  check "it ended within 3 s of the signals (took ${ms:-?} ms)" test "${ms:-99999}" -lt 3000
  check "it ended in the second signal's handler (its transcript has no exit status)" \
    not_has_line "$(ls "$dir"/prefix/log/ZELComms-*.log)" '^.{23} Exit status'
  check "DTR dropped once" equals "$(dtr_drops 51 45)" 1
  check "the lock file went with it" has_line "$dir/job.out" '^no lock file left$'
}

# A break from QEMU's monitor reaches the serial control as the break event
# (1001); the control's RTS/CTS line also carries "AT" out and "OK" back.
case_break_event() {
  start_sim
  guest_start --monitor "$dir/monitor.sock" '
    make_prefix
    "$BIN/uart_port_events" 1 6 "AT\r"; echo "events-status $?"
    uart_counters'
  if wait_for "$dir/job.out" '^open ' 60; then
    sleep 1
    monitor "$dir/monitor.sock" "chardev-send-break modem" > "$dir/monitor.out"
  fi
  guest_wait
  check "the program opened COM1 on /dev/ttyS1" has_line "$dir/job.out" '^open COM1 \(/dev/ttyS1\)$'
  check "the modem answered AT through the control" has_line "$dir/job.out" '^bytes .*OK'
  check "the break event (1001) was raised" has_line "$dir/job.out" '^event 1001$'
  check "the kernel counted one break" has_line "$dir/job.out" ' brk:1( |$)'
  check "the program closed the port without an error" has_line "$dir/job.out" '^events-status 0$'
}

# A break while ZELComms waits for the host's logon prompt does not spoil
# the call: the prompt comes 2.5 s after CONNECT, inside the wait, and the
# break 1 s after it.
case_break_in_call() {
  invoice_mailbox
  start_sim --number "$ORDER_HOST mailbox=$dir/mailbox logon-delay=2500"
  guest_start --monitor "$dir/monitor.sock" '
    make_prefix
    invoice_job; echo "zelcomms-status $?"
    uart_counters'
  if wait_for "$dir/line.log" 'event "connect' 90; then
    sleep 1
    monitor "$dir/monitor.sock" "chardev-send-break modem" > "$dir/monitor.out"
  fi
  guest_wait
  local log; log="$(ls "$dir"/prefix/log/ZELComms-*.log 2>/dev/null | head -1)"
  check "the break (a NUL byte) reached ZELComms before the logon prompt" \
    test "$(grep -Eo '\[REC\] (<00>|<0D><0A>logon id:)' "$log" | head -2 | tr '\n' ' ')" = "[REC] <00> [REC] <0D><0A>logon id: "
  check "ZELComms ends with status 0" has_line "$dir/job.out" '^zelcomms-status 0$'
  check "the first try completed" has_line "$dir/job.out" '^Completed: 4 invoices .*\(try 1 of 4\)'
  check "four .inv files in C:\\IMPORT" equals "$(inv_count)" 4
  check "the kernel counted the break" has_line "$dir/job.out" ' brk:1( |$)'
}

# A program that holds the port with the terminal's exclusive mode alone
# (as picocom does, here a few lines of Python) keeps ZELComms out: the
# kernel refuses a user, and ZELComms refuses itself when it runs as root,
# whom the mode does not stop; the holder's mode stays set.
case_second_opener() {
  chmod 777 "$dir"
  guest_run '
    make_prefix
    chmod 666 /dev/ttyS1
    chmod -R a+rwX "$TARQ_PREFIX"
    python3 -c "
import fcntl, os, termios, time
fd = os.open(\"/dev/ttyS1\", os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
fcntl.ioctl(fd, termios.TIOCEXCL)
print(\"holding\", flush=True)
for _ in range(600):  # until the job says release, at most a minute
    if os.path.exists(\"release\"):
        break
    time.sleep(0.1)
mode = fcntl.ioctl(fd, 0x80045440, b\"\\0\\0\\0\\0\")  # TIOCGEXCL
print(\"exclusive-after\", int.from_bytes(mode, \"little\"), flush=True)
" > holder.out 2>&1 &
    wait_for_line holder.out "^holding" 30 || exit 1
    setpriv --reuid=65534 --regid=65534 --clear-groups "$BIN/ZELComms" /L /U /MP:1 /MN:555-1234 /CN:zel01 /CP:secret > user.out 2> user.err
    echo "user-status $?"
    "$BIN/ZELComms" /L /U /MP:1 /MN:555-1234 /CN:zel01 /CP:secret > root.out 2> root.err
    echo "root-status $?"
    touch release
    wait'
  check "the holder took the port" has_line "$dir/holder.out" '^holding$'
  check "ZELComms as a user ends with status 1" has_line "$dir/job.out" '^user-status 1$'
  check "the user was refused: Port already open" has_line "$dir/user.err" '^ZELComms: COM1 \(/dev/ttyS1\): Port already open$'
  check "ZELComms as root ends with status 1" has_line "$dir/job.out" '^root-status 1$'
  check "root was refused: Port already open" has_line "$dir/root.err" '^ZELComms: COM1 \(/dev/ttyS1\): Port already open$'
  check "the holder's exclusive mode stayed set" has_line "$dir/holder.out" '^exclusive-after 1$'
}

# A UUCP lock file naming a live process refuses the port, even to root.
case_uucp_lock() {
  guest_run '
    make_prefix
    sleep 60 &
    printf "%10d\n" $! > /run/lock/LCK..ttyS1
    echo "holder $!"
    "$BIN/ZELComms" /INVOICE /U /MP:1 /MN:555-1234 /CN:zel01 /CP:secret "/IP:C:\IMPORT" > zelcomms.out 2> zelcomms.err
    echo "zelcomms-status $?"
    echo "lock-after $(tr -d " " < /run/lock/LCK..ttyS1)"
    kill $!'
  local holder; holder="$(sed -n 's/^holder //p' "$dir/job.out")"
  check "ZELComms ends with status 1" has_line "$dir/job.out" '^zelcomms-status 1$'
  check "it was refused: locked by PID $holder" has_line "$dir/zelcomms.err" "COM1 \\(/dev/ttyS1\\): Port already open \\(locked by PID ${holder:-none}\\)"
  check "the lock file still names its owner" has_line "$dir/job.out" "^lock-after ${holder:-none}\$"
}

declare -F "case_$CASE" > /dev/null || { echo "cases.sh: no case $CASE" >&2; exit 2; }
new_case_dir
trap 'stop_sim' EXIT
echo "== uart_vm.$CASE (folder $dir)"
"case_$CASE"
finish
