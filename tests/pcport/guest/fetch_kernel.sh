#!/usr/bin/env bash
# Fetches the Debian kernel that linux-image-amd64 stands for, with the parallel-port modules,
# into a cache folder, without installing it: the machine's own boot stays as it is. Prints
# the folder, which holds vmlinuz and modules/{parport,parport_pc,ppdev,lp}.ko.
set -euo pipefail

cache=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/museload/guest-kernel

# The package linux-image-amd64 depends on, e.g. linux-image-6.1.0-59-amd64.
kernel_package() {
  apt-cache depends linux-image-amd64 2>/dev/null |
    awk '/Depends: linux-image-[0-9]/ { print $2; exit }'
}

# Refreshes the package lists, as a download of a version the mirror no longer has fails.
refresh_lists() {
  local sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo -n)
  "${sudo[@]}" apt-get update -q >&2
}

package=$(kernel_package)
if [[ -z $package ]]; then
  refresh_lists
  package=$(kernel_package)
fi
[[ -n $package ]] || { echo "fetch_kernel: apt knows no linux-image-amd64" >&2; exit 1; }

dir=$cache/$package
mkdir -p "$cache"
exec 9>"$cache/lock"
flock 9  # one fetch at a time: tests of several build trees share the cache
if [[ ! -e $dir/ready ]]; then
  rm -rf "$dir" && mkdir -p "$dir/download"
  (cd "$dir/download" && { apt-get download -q "$package" >&2 ||
    { refresh_lists && apt-get download -q "$package" >&2; }; })
  # Only the kernel and the four modules: the whole package unpacks to some 400 MB.
  dpkg-deb --fsys-tarfile "$dir"/download/*.deb |
    tar -x -C "$dir/download" --wildcards './boot/vmlinuz-*' \
      './lib/modules/*/kernel/drivers/parport/parport.ko' \
      './lib/modules/*/kernel/drivers/parport/parport_pc.ko' \
      './lib/modules/*/kernel/drivers/char/ppdev.ko' \
      './lib/modules/*/kernel/drivers/char/lp.ko'
  mkdir -p "$dir/modules"
  mv "$dir"/download/boot/vmlinuz-* "$dir/vmlinuz"
  mv "$dir"/download/lib/modules/*/kernel/drivers/*/*.ko "$dir/modules/"
  rm -rf "$dir/download"
  touch "$dir/ready"
fi
echo "$dir"
