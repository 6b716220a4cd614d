#!/bin/busybox sh
# The guest's first process: mounts the host's root read-only with a memory overlay, runs the job, powers off.
# The kernel command line names the share: zelvm.share=<host path>. The
# share is a host folder, writable, mounted at the same path in the guest so
# that paths mean the same on both sides. The job is <share>/job.sh; its
# standard output, standard error and exit status go to job.out, job.err and
# job.status beside it.
/bin/busybox --install -s /bin
export PATH=/bin
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
say() { echo "zelvm: $*" > /dev/kmsg; }
fail() { say "$*"; echo "zelvm: $*" > /dev/hvc0 2>/dev/null; poweroff -f; }

while read -r module; do
  insmod "/modules/$module" || fail "cannot load $module"
done < /modules.load

share=
for word in $(cat /proc/cmdline); do
  case "$word" in zelvm.share=*) share="${word#zelvm.share=}" ;; esac
done
[ -n "$share" ] || fail "no zelvm.share= on the kernel command line"

mkdir -p /lower /rw /newroot
mount -t 9p -o trans=virtio,version=9p2000.L,ro,msize=262144,cache=loose hostroot /lower || fail "cannot mount the host's root"
mount -t tmpfs -o mode=0755 rw /rw
mkdir -p /rw/upper /rw/work
mount -t overlay -o lowerdir=/lower,upperdir=/rw/upper,workdir=/rw/work overlay /newroot || fail "cannot mount the overlay"
# The guest's own /proc, /sys, /dev and /run, not the host's. /tmp stays the
# host's (writes land in the overlay): the build tree may lie below it.
mount -t proc proc /newroot/proc
mount -t sysfs sys /newroot/sys
mount -t devtmpfs dev /newroot/dev
mkdir -p /newroot/dev/pts /newroot/dev/shm
mount -t devpts -o ptmxmode=0666 devpts /newroot/dev/pts
mount -t tmpfs -o mode=1777 shm /newroot/dev/shm
mount -t tmpfs -o mode=0755 run /newroot/run
mkdir -p /newroot/run/lock
chmod 1777 /newroot/run/lock
mkdir -p "/newroot$share"
mount -t 9p -o trans=virtio,version=9p2000.L,msize=262144 share "/newroot$share" || fail "cannot mount the share $share"

say "running $share/job.sh"
chroot /newroot /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
  HOME=/root TERM=dumb LANG=C.UTF-8 ZELVM_SHARE="$share" \
  /bin/bash "$share/job.sh" > "/newroot$share/job.out" 2> "/newroot$share/job.err"
echo $? > "/newroot$share/job.status"
sync
umount "/newroot$share"
poweroff -f
