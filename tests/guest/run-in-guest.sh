#!/bin/bash
# run-in-guest.sh CMD [ARGS...]
#
# Boots a throw-away QEMU guest under software emulation (TCG) with the host's
# own kernel and a busybox initramfs. The guest has two blank disks nobody on
# this team emulated: /dev/sda, QEMU's ATA disk on an AHCI controller (with its
# S.M.A.R.T. answers), and /dev/nvme0n1, QEMU's NVMe controller. CMD runs as
# root in a chroot into the host's root, shared read-only over virtio-9p, so
# the host's programs and libraries work unchanged. Its output is streamed,
# and the script exits with CMD's exit code (125 when the guest failed).
#
# Environment (all optional):
#   ZEL_GUEST_ATA_MODEL, ZEL_GUEST_ATA_SERIAL  IDENTIFY model and serial of /dev/sda
#   ZEL_GUEST_NVME_SERIAL                      serial of the NVMe controller
#   ZEL_GUEST_TIMEOUT=600                      seconds for the whole guest
#   ZEL_GUEST_CACHE=/tmp/zel-guest             kernel, initramfs and run folders
#   ZEL_GUEST_VERBOSE=1                        print the guest's console afterwards
#   ZEL_GUEST_KEEP=1                           keep the run folder
# The three ZEL_GUEST_*_MODEL/SERIAL values are exported to CMD as well. Inside
# the guest only /run (a tmpfs) and $ZEL_GUEST_RUNDIR (this run's folder on the
# host) are writable.
set -u
HERE=$(cd "$(dirname "$0")" && pwd)
[ $# -ge 1 ] || { echo "usage: $0 CMD [ARGS...]" >&2; exit 2; }
export ZEL_GUEST_ATA_MODEL=${ZEL_GUEST_ATA_MODEL:-ZEL-GUEST-ATA}
export ZEL_GUEST_ATA_SERIAL=${ZEL_GUEST_ATA_SERIAL:-ZSN0001}
export ZEL_GUEST_NVME_SERIAL=${ZEL_GUEST_NVME_SERIAL:-ZNV0001}
CACHE=${ZEL_GUEST_CACHE:-/tmp/zel-guest}
mkdir -p "$CACHE/runs"
# The initramfs is made again whenever this folder's scripts are newer.
if ! [ -f "$CACHE/initramfs.cpio.gz" ] || [ -n "$(find "$HERE" -newer "$CACHE/initramfs.cpio.gz")" ]; then
  flock "$CACHE/build.lock" "$HERE/build-initramfs.sh" "$CACHE" || exit 125
fi

RUNDIR=$(mktemp -d "$CACHE/runs/run.XXXXXX")
trap '[ "${ZEL_GUEST_KEEP:-0}" = 1 ] || rm -rf "$RUNDIR"' EXIT
{
  for name in ZEL_GUEST_ATA_MODEL ZEL_GUEST_ATA_SERIAL ZEL_GUEST_NVME_SERIAL; do
    printf 'export %s=%q\n' "$name" "${!name}"
  done
  printf 'export ZEL_GUEST_RUNDIR=%q\n' "$RUNDIR"
  printf 'cd %q 2>/dev/null\n' "$PWD"
  printf 'exec'
  printf ' %q' "$@"
  echo
} >"$RUNDIR/cmd.sh"
: >"$RUNDIR/output"
truncate -s 256M "$RUNDIR/ata.img"
truncate -s 64M "$RUNDIR/nvme.img"

timeout --foreground -k 5 "${ZEL_GUEST_TIMEOUT:-600}" qemu-system-x86_64 -accel tcg -cpu qemu64 \
  -m 512 -nodefaults -no-user-config -display none -no-reboot -serial "file:$RUNDIR/console.log" \
  -kernel "$CACHE/kernel" -initrd "$CACHE/initramfs.cpio.gz" \
  -append "console=ttyS0 panic=-1 quiet zel.rundir=$RUNDIR" \
  -virtfs local,path=/,mount_tag=hostroot,security_model=none,readonly=on,multidevs=remap \
  -virtfs "local,path=$RUNDIR,mount_tag=rundir,security_model=none" \
  -device ahci,id=ahci \
  -drive "id=ata,file=$RUNDIR/ata.img,if=none,format=raw" \
  -device "ide-hd,drive=ata,bus=ahci.0,model=$ZEL_GUEST_ATA_MODEL,serial=$ZEL_GUEST_ATA_SERIAL" \
  -drive "id=nvme,file=$RUNDIR/nvme.img,if=none,format=raw" \
  -device "nvme,drive=nvme,serial=$ZEL_GUEST_NVME_SERIAL" \
  </dev/null >"$RUNDIR/qemu.log" 2>&1 &
QEMU=$!
tail -n +1 -s 0.2 -f --pid=$QEMU "$RUNDIR/output" 2>/dev/null
wait $QEMU
QEMU_RC=$?

if [ -s "$RUNDIR/rc" ]; then
  RC=$(cat "$RUNDIR/rc")
else
  RC=125
  echo "[run-in-guest] the guest gave no exit code (qemu exit code $QEMU_RC; 124: timed out)" >&2
  tail -n 5 "$RUNDIR/qemu.log" >&2
  tail -n 30 "$RUNDIR/console.log" >&2
fi
[ "${ZEL_GUEST_VERBOSE:-0}" = 1 ] && tr -d '\r' <"$RUNDIR/console.log" >&2
exit "$RC"
