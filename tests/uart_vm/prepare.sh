#!/usr/bin/env bash
# Fetches Debian's kernel and builds the guest's initramfs for the uart_vm tests, into a cache folder.
# Usage: prepare.sh            (cache: $ZELCOMMS_UART_VM_CACHE, default /var/cache/zelcomms-uart-vm)
# The kernel package is only downloaded and unpacked in the cache, never
# installed on this machine. Does nothing when the cache is up to date (the
# same kernel, guest-init.sh and prepare.sh).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cache="${ZELCOMMS_UART_VM_CACHE:-/var/cache/zelcomms-uart-vm}"
busybox=/bin/busybox

for tool in apt-cache apt-get dpkg-deb cpio gzip python3; do
  command -v "$tool" >/dev/null || { echo "prepare.sh: $tool is missing" >&2; exit 1; }
done
[ -x "$busybox" ] && [[ "$("$busybox" --list)" == *$'\n'insmod$'\n'* ]] \
  || { echo "prepare.sh: $busybox (package busybox-static) is missing" >&2; exit 1; }

# The kernel that Debian's linux-image-amd64 points at.
kernel_package() { apt-cache depends linux-image-amd64 2>/dev/null | sed -n 's/^ *Depends: \(linux-image-[0-9].*\)$/\1/p' | head -1; }
package="$(kernel_package)"
if [ -z "$package" ]; then
  apt-get update -qq
  package="$(kernel_package)"
fi
[ -n "$package" ] || { echo "prepare.sh: apt-cache does not know linux-image-amd64" >&2; exit 1; }
stamp="$package $(cat "$here/guest-init.sh" "$here/prepare.sh" | sha256sum | cut -c1-16)"
if [ -f "$cache/vmlinuz" ] && [ -f "$cache/initrd.img" ] && [ "$(cat "$cache/stamp" 2>/dev/null)" = "$stamp" ]; then
  echo "uart_vm: the guest kernel and initramfs are ready in $cache ($package)"
  exit 0
fi

echo "uart_vm: preparing the guest ($package) in $cache"
mkdir -p "$cache"
work="$(mktemp -d "$cache/.work.XXXXXX")"
trap 'rm -rf "$work"' EXIT
(cd "$work" && apt-get download -q "$package" </dev/null >/dev/null 2>&1) \
  || (cd "$work" && apt-get update -qq && apt-get download -q "$package" </dev/null) \
  || { echo "prepare.sh: cannot download $package" >&2; exit 1; }
dpkg-deb -x "$work"/linux-image-*.deb "$work/kernel"
version="$(ls "$work/kernel/lib/modules")"
modules="$work/kernel/lib/modules/$version/kernel"

# The modules the guest needs, each after the ones it depends on (read from
# the module's own "depends=" entry, as the package ships no modules.dep).
declare -A seen=()
order=()
module_path() { find "$modules" -name "$(echo "$1" | tr - _).ko" -o -name "$(echo "$1" | tr _ -).ko" | head -1; }
add_module() {
  local name="$1" path dep
  [ -n "${seen[$name]:-}" ] && return 0
  seen[$name]=1
  path="$(module_path "$name")"
  [ -n "$path" ] || { echo "prepare.sh: module $name not found in $package" >&2; exit 1; }
  for dep in $(grep -a -o 'depends=[^[:cntrl:]]*' "$path" | head -1 | sed 's/^depends=//' | tr , ' '); do
    add_module "$dep"
  done
  order+=("$path")
}
for name in virtio_pci virtio_console 9pnet_virtio 9p overlay; do add_module "$name"; done

root="$work/initramfs"
mkdir -p "$root"/{bin,dev,proc,sys,modules}
cp "$busybox" "$root/bin/busybox"
cp "$here/guest-init.sh" "$root/init"
chmod 755 "$root/init"
: > "$root/modules.load"
for path in "${order[@]}"; do
  cp "$path" "$root/modules/"
  basename "$path" >> "$root/modules.load"
done
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) > "$work/initrd.img"

# The kernel uncompressed: QEMU starts its ELF image directly (PVH entry),
# which saves the seconds an emulated processor takes to unpack a bzImage.
# A kernel packed otherwise than with xz boots as the bzImage it is.
python3 - "$work/kernel/boot/vmlinuz-$version" "$work/vmlinuz" <<'PY'
import lzma, shutil, sys
data = open(sys.argv[1], "rb").read()
start = data.find(b"\xfd7zXZ\x00")
image = lzma.LZMADecompressor().decompress(data[start:]) if start >= 0 else b""
if image[:4] == b"\x7fELF":
    open(sys.argv[2], "wb").write(image)
else:
    shutil.copyfile(sys.argv[1], sys.argv[2])
PY
mv "$work/initrd.img" "$cache/initrd.img"
mv "$work/vmlinuz" "$cache/vmlinuz"
echo "$stamp" > "$cache/stamp"
echo "uart_vm: the guest is ready in $cache (kernel $version, modules: $(tr '\n' ' ' < "$root/modules.load"))"
