#!/usr/bin/env bash
# Fetches the Debian kernel that linux-image-amd64 stands for, with the parallel-port, the
# USB/IP and the USB serial modules, into a cache folder, without installing it: the machine's own boot stays as
# it is. Prints the folder, which holds vmlinuz and modules/*.ko. Without the Debian archive
# (or the right to refresh apt's lists) it says so on one line and exits 77.
set -euo pipefail

# The modules the guests load, under the package's lib/modules/VERSION/kernel/drivers/.
modules=(parport/parport.ko parport/parport_pc.ko char/ppdev.ko char/lp.ko
  usb/common/usb-common.ko usb/core/usbcore.ko usb/usbip/usbip-core.ko usb/usbip/vhci-hcd.ko
  usb/serial/usbserial.ko usb/serial/ftdi_sio.ko)

cache=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/museload/guest-kernel

# The package linux-image-amd64 depends on, e.g. linux-image-6.1.0-59-amd64.
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
}

unmet() {
  echo "fetch_kernel: needs the Debian archive for the guest's kernel; $*; skipped" >&2
  exit 77
}

# Refreshes the package lists, as a download of a version the mirror no longer has fails.
refresh_lists() {
  local sudo=() said
  [[ $(id -u) -eq 0 ]] || sudo=(sudo -n)
  said=$("${sudo[@]}" apt-get update -q 2>&1) ||
    unmet "apt-get update failed here ($(sed -n 's/^E: //p' <<<"$said" | head -n 1))"
  echo "$said" >&2
}

package=$(kernel_package || true)  # apt-cache fails when it has no lists at all
if [[ -z $package ]]; then
  refresh_lists
  package=$(kernel_package || true)
fi
[[ -n $package ]] || unmet "apt knows no linux-image-amd64 here"

dir=$cache/$package
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9  # one fetch at a time: tests of several build trees share the cache
# A folder made when fewer modules were wanted is fetched again.
complete() {
  [[ -e $dir/ready ]] || return 1
  for module in "${modules[@]}"; do [[ -e $dir/modules/${module##*/} ]] || return 1; done
}
if ! complete; then
  # Unpacked beside the folder and moved in file by file: a guest of another build tree may
  # be booting from it.
  download=$dir.download
  rm -rf "$download" && mkdir -p "$download" "$dir/modules"
  log=$dir.download.log
  (cd "$download" && apt-get download -q "$package" >"$log" 2>&1) || {
    refresh_lists
    (cd "$download" && apt-get download -q "$package" >"$log" 2>&1) ||
      unmet "$package cannot be downloaded here ($(sed -n 's/^E: //p' "$log" | head -n 1))"
  }
  rm -f "$log"
  # Only the kernel and the modules: the whole package unpacks to some 400 MB.
  dpkg-deb --fsys-tarfile "$download"/*.deb |
    tar -x -C "$download" --wildcards './boot/vmlinuz-*' \
      "${modules[@]/#/./lib/modules/*/kernel/drivers/}"
  mv "$download"/boot/vmlinuz-* "$dir/vmlinuz"
  for module in "${modules[@]}"; do
    mv "$download"/lib/modules/*/kernel/drivers/"$module" "$dir/modules/"
  done
  rm -rf "$download"
  touch "$dir/ready"
fi
echo "$dir"
