#!/usr/bin/env bash
# Packs the guest's root file system: busybox, the kernel's modules, the programs with every
# shared library they load, the libraries loaded at run time with theirs, two users, the init
# and its scenario, and the data files.
# usage: make_initramfs.sh OUT KERNEL_DIR INIT SCENARIO DATA_DIR PROGRAM... [-- LIBRARY...]
set -euo pipefail
out=$1 kernel=$2 init=$3 scenario=$4 data=$5
shift 5
programs=() libraries=()
while (($#)) && [[ $1 != -- ]]; do programs+=("$1") && shift; done
(($#)) && shift && libraries=("$@")

root=$(mktemp -d)
chmod 0755 "$root"  # the guest's /, which its users must be able to walk
trap 'rm -rf "$root"' EXIT
mkdir -p "$root"/{bin,etc,proc,sys,dev,tmp,opt/bin,modules,data}
cp /bin/busybox "$root/bin/"
ln -s busybox "$root/bin/sh"  # the init's interpreter; the other applets link themselves
cp "$kernel"/modules/*.ko "$root/modules/"
cp "$init" "$root/init"
cp "$scenario" "$root/scenario"
cp -r "$data"/. "$root/data/"
cp "${programs[@]}" "$root/opt/bin/"

# The system's libraries at the paths the loader looks in; ours beside the programs, where
# they look for them, under the names they ask for.
ours=$(dirname "${programs[0]}")
# (a script has none: ldd says "not a dynamic executable")
linked=$(for file in "${programs[@]}" "${libraries[@]}"; do ldd "$file" 2>/dev/null || true; done |
  awk '$2 == "=>" && $3 ~ /^\// { print $3 }')
for lib in /lib64/ld-linux-x86-64.so.2 $(printf '%s\n' $linked "${libraries[@]}" | sort -u); do
  if [[ $(dirname "$lib") -ef $ours ]]; then
    cp -L "$lib" "$root/opt/bin/"
  else
    mkdir -p "$root$(dirname "$lib")"
    cp -L "$lib" "$root$lib"
  fi
done

# user may use the port (group lp, as on Debian); other may not.
cat >"$root/etc/passwd" <<'END'
root:x:0:0:root:/tmp:/bin/sh
user:x:1000:1000:user:/tmp:/bin/sh
other:x:1001:1001:other:/tmp:/bin/sh
END
cat >"$root/etc/group" <<'END'
root:x:0:
lp:x:7:user
user:x:1000:
other:x:1001:
END
printf 'passwd: files\ngroup: files\n' >"$root/etc/nsswitch.conf"

chmod 0755 "$root/init"
(cd "$root" && find . | cpio -o -H newc --quiet | gzip -1) >"$out"
