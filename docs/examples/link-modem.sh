#!/bin/sh
# Links serial port COM<port> of a machine folder to a modem by its stable
# name in /dev/serial/by-id/, which stays the same whichever /dev/ttyUSB<n>
# the modem gets when it is plugged in.
#
#   sh link-modem.sh                      lists the serial devices by id
#   sh link-modem.sh 1 /dev/serial/by-id/usb-Example_Modem-if00-port0
#
# Run it as the user who runs the jobs, with that user's TARQ_PREFIX:
#   runuser -u zelcomms -- env TARQ_PREFIX=/var/lib/zelcomms/tarq sh link-modem.sh 1 /dev/serial/by-id/...
set -eu
prefix="${TARQ_PREFIX:-$HOME/.tarq}"
port="${1:-}"
device="${2:-}"

if [ -z "$port" ] || [ -z "$device" ]; then
  echo "Serial devices by id:"
  ls -l /dev/serial/by-id/ 2>/dev/null || echo "  none (is the modem plugged in?)"
  echo "usage: $0 PORT /dev/serial/by-id/NAME"
  exit 1
fi
case "$port" in
  ''|*[!0-9]*|0) echo "PORT is a number from 1: COM1 is 1" >&2; exit 1 ;;
esac
if [ ! -c "$device" ]; then
  echo "$device is not a character device" >&2; exit 1
fi

# The programs set the machine folder up on first use only while it has no
# dosdevices/ folder; making that folder here, make what they would have made.
if [ ! -d "$prefix/dosdevices" ]; then
  mkdir -p "$prefix/dosdevices" "$prefix/drive_c/WINDOWS"
  ln -s ../drive_c "$prefix/dosdevices/c:"
  ln -s / "$prefix/dosdevices/z:"
fi
ln -sfn "$device" "$prefix/dosdevices/com$port"
echo "COM$port -> $device ($prefix/dosdevices/com$port)"

# Opening the modem needs the device's group, dialout on Debian.
group="$(stat -c %G "$(readlink -f "$device")")"
if ! id -nG | tr ' ' '\n' | grep -qx "$group"; then
  echo "note: $(id -un) is not in group $group; as root: usermod -a -G $group $(id -un)" >&2
fi
