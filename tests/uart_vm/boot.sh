#!/usr/bin/env bash
# Boots the test guest under QEMU, runs one command in it on the host's root, and powers it off.
# Usage: boot.sh --share DIR [--modem PTY] [--trace FILE] [--monitor SOCKET]
#                [--shim LIBRARY] [--timeout SECONDS] -- COMMAND [ARG]...
#   --share    a host folder (no blanks in its path), mounted writable at the
#              same path in the guest; COMMAND runs there as root, and its
#              output and status land in job.out, job.err, job.status
#   --modem    the pseudo-terminal behind the guest's second UART (ttyS1,
#              the modem's port); without it the UART's line goes nowhere
#   --trace    QEMU's trace of the UART's register writes
#              ("serial_write write addr 0x04 val 0x0b"); the guest has no
#              first UART, so every such write is ttyS1's
#   --monitor  a QEMU monitor (HMP) socket, e.g. for chardev-send-break modem
#   --shim     a library QEMU preloads (modem_lines_shim.cpp)
# Ends with COMMAND's exit status, or 125 when the guest did not run it.
# The kernel and initramfs come from $ZELCOMMS_UART_VM_CACHE
# (default /var/cache/zelcomms-uart-vm; prepare.sh makes them).
set -uo pipefail
cache="${ZELCOMMS_UART_VM_CACHE:-/var/cache/zelcomms-uart-vm}"
share="" modem="" trace="" monitor="" shim="" timeout=120
while [ $# -gt 0 ]; do
  case "$1" in
    --share) share="$2"; shift 2 ;;
    --modem) modem="$2"; shift 2 ;;
    --trace) trace="$2"; shift 2 ;;
    --monitor) monitor="$2"; shift 2 ;;
    --shim) shim="$2"; shift 2 ;;
    --timeout) timeout="$2"; shift 2 ;;
    --) shift; break ;;
    *) echo "boot.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -n "$share" ] && [ $# -gt 0 ] || { echo "usage: boot.sh --share DIR [options] -- COMMAND..." >&2; exit 2; }
share="$(cd "$share" && pwd)" || exit 2
case "$share" in *[[:space:]]*) echo "boot.sh: the share's path $share has a blank" >&2; exit 2 ;; esac
for file in vmlinuz initrd.img; do
  [ -f "$cache/$file" ] || { echo "boot.sh: $cache/$file is missing; run tests/uart_vm/prepare.sh" >&2; exit 125; }
done

rm -f "$share"/job.out "$share"/job.err "$share"/job.status
{
  printf 'cd %q || exit 125\n' "$share"
  printf 'exec'; printf ' %q' "$@"; printf '\n'
} > "$share/job.sh"

console="$share/console.log"
args=(-accel tcg -smp 1 -m 512 -nodefaults -no-user-config -display none -no-reboot
  -kernel "$cache/vmlinuz" -initrd "$cache/initrd.img"
  -append "console=hvc0 quiet panic=-1 mitigations=off tsc=reliable no_timer_check lpj=5000000 zelvm.share=$share"
  -device virtio-serial-pci -chardev "file,id=console,path=$console" -device virtconsole,chardev=console
  -fsdev local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap
  -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot
  -fsdev "local,id=share,path=$share,security_model=none,multidevs=remap"
  -device virtio-9p-pci,fsdev=share,mount_tag=share)
# Only the second UART (0x2f8, ttyS1): its register writes are then the
# only ones in the trace.
if [ -n "$modem" ]; then
  args+=(-chardev "serial,id=modem,path=$modem")
else
  args+=(-chardev null,id=modem)
fi
args+=(-device isa-serial,chardev=modem,index=1)
[ -n "$trace" ] && args+=(-trace "enable=serial_write,file=$trace")
[ -n "$monitor" ] && args+=(-monitor "unix:$monitor,server=on,wait=off")

echo "uart_vm: booting the guest to run: $*"
started=$SECONDS
status=0
LD_PRELOAD="$shim" timeout -k 5 "$timeout" qemu-system-x86_64 "${args[@]}" \
  > "$share/qemu.out" 2> "$share/qemu.err" < /dev/null || status=$?
elapsed=$((SECONDS - started))

failure=""
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
  failure="the guest did not power off within $timeout s"
elif [ "$status" -ne 0 ]; then
  failure="QEMU ended with status $status"
elif [ ! -s "$share/job.status" ]; then
  failure="the guest powered off without running the command"
fi
if [ -n "$failure" ]; then
  echo "uart_vm: $failure (after $elapsed s)" >&2
  [ -s "$share/qemu.err" ] && { echo "== QEMU's errors" >&2; tail -20 "$share/qemu.err" >&2; }
  echo "== the guest console's tail ($console)" >&2
  tail -30 "$console" >&2 2>/dev/null || echo "(no console output)" >&2
  for file in job.out job.err; do
    [ -s "$share/$file" ] && { echo "== the command's $file" >&2; tail -30 "$share/$file" >&2; }
  done
  exit 125
fi
job="$(cat "$share/job.status")"
echo "uart_vm: the guest ran the command (status $job) and powered off after $elapsed s"
exit "$job"
