#!/bin/bash
# build-initramfs.sh CACHE: writes CACHE/initramfs.cpio.gz (busybox and the
# kernel modules for AHCI and NVMe disks, sd/sg and the virtio-9p share of the
# host's root) and CACHE/kernel, the host's own kernel for the guest.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
CACHE=$1
KV=$(ls /lib/modules | sort -V | grep -- '-amd64$' | tail -1)
ROOT=$CACHE/initramfs-root
rm -rf "$ROOT"
mkdir -p "$ROOT"/{bin,dev,proc,sys,host,lib/modules,etc}
cp /bin/busybox "$ROOT/bin/busybox"
# In load order; modprobe names each one's file for this kernel.
MODS="scsi_common scsi_mod libata libahci ahci
      crct10dif_common crc64 crct10dif_generic crc-t10dif crc64_rocksoft_generic crc64-rocksoft
      t10-pi sd_mod sg
      virtio_ring virtio virtio_pci_modern_dev virtio_pci_legacy_dev virtio_pci
      nvme-core nvme
      netfs fscache 9pnet 9pnet_virtio 9p"
: >"$ROOT/etc/modules.order"
for m in $MODS; do
  f=$(modprobe -S "$KV" --show-depends "$m" | awk '/^insmod/{p=$2} END{print p}')
  [ -n "$f" ] || { echo "module $m not found for $KV" >&2; exit 1; }
  cp "$f" "$ROOT/lib/modules/"
  basename "$f" >>"$ROOT/etc/modules.order"
done
install -m 755 "$HERE/init" "$ROOT/init"
(cd "$ROOT" && find . -print0 | cpio --null -o -H newc --quiet) | gzip -9 >"$CACHE/initramfs.cpio.gz.tmp"
mv "$CACHE/initramfs.cpio.gz.tmp" "$CACHE/initramfs.cpio.gz"
# Debian's bzImage is xz-compressed, which costs seconds to unpack under
# software emulation: the uncompressed ELF inside boots directly (PVH) when it
# carries the PVH note, otherwise the bzImage itself boots.
IMAGE=/boot/vmlinuz-$KV
offset=$( (grep -abo -m1 $'\xfd7zXZ\x00' "$IMAGE" || true) | head -1 | cut -d: -f1)
if [ -n "$offset" ] && tail -c +$((offset + 1)) "$IMAGE" | xz -dc 2>/dev/null >"$CACHE/kernel.tmp";
   readelf -n "$CACHE/kernel.tmp" 2>/dev/null | grep -q 'note type: (0x00000012)'; then
  mv "$CACHE/kernel.tmp" "$CACHE/kernel"
else
  rm -f "$CACHE/kernel.tmp"
  cp "$IMAGE" "$CACHE/kernel"
fi
