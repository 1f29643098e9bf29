#!/usr/bin/env bash
# The Debian packages tried as a new user tries them, on a fresh minimal Debian 12 root:
# installed with apt-get, MUSELOAD started from PATH in the user's home under a virtual X
# server, a file streamed to the simulated board, the port kept through OK and a restart, a
# C program built with pkg-config against the development package, and everything removed
# again without a trace.
#   debian_test.sh PACKAGES SAMPLES CLOSE CACHE
# PACKAGES holds the .deb files, SAMPLES the sample MP3 files, CLOSE the helper that closes a
# window as a window manager does, CACHE a folder that keeps the fresh root's tarball and the
# packages apt downloaded between runs. Needs root (debootstrap, chroot), the right to mount
# (proc in the fresh root, and debootstrap's own mounts) and the Debian archive the machine's
# own apt uses; without one of them it says which and exits 77 (skipped).
set -euo pipefail

packages=$(cd "$1" && pwd)
samples=$2
close_window=$3
cache=$4
here=$(cd "$(dirname "$0")" && pwd)
skip() {
  echo "debian_test: $*; skipped"
  exit 77
}
(($(id -u) == 0)) || skip "needs root for debootstrap and chroot"
# Every mount of this test lives in a mount namespace of its own and ends with it. A chroot's
# root is no mount point, so there the namespace cannot be kept private, and a container may
# not make one: then the mounts are made here and the exit trap undoes them.
if [[ -z ${DEBIAN_TEST_NAMESPACE:-} ]]; then
  if no_namespace=$(unshare --mount --propagation private true 2>&1); then
    exec env DEBIAN_TEST_NAMESPACE=1 unshare --mount --propagation private bash "$0" "$@"
  fi
  no_namespace=${no_namespace:-unshare failed}
fi

work=$(mktemp -d)
root=$work/root
source "$here/../ui/xsession_lib.sh"
# Whatever is mounted below the scratch folder, deepest first.
undo_mounts() {
  local target
  while read -r target; do
    umount "$target" 2>/dev/null || umount -l "$target" 2>/dev/null || true
  done < <(awk -v under="$work/" 'index($5, under) == 1 { print $5 }' /proc/self/mountinfo | sort -r)
}
finish() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  undo_mounts
  # A mount that would not go keeps the folder: removing it would reach into what is mounted.
  if awk -v under="$work/" 'index($5, under) == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; then
    echo "debian_test: $work keeps a mount that would not go; left in place" >&2
    exit 1
  fi
  cleanup
}
trap finish EXIT
step() { echo "step $* ($SECONDS s)"; }
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }

mkdir "$work/probe"
why=$(mount -t tmpfs probe "$work/probe" 2>&1) ||
  skip "needs to mount proc in the fresh root, and debootstrap mounts inside the root it makes; this machine refuses mounts ($(head -n 1 <<<"$why"))"
umount "$work/probe"
[[ -z ${no_namespace:-} ]] ||
  echo "debian_test: no mount namespace of its own here ($no_namespace); its mounts are undone at exit"

# The archive and suites the machine's own apt uses.
sources=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
mirror=$(sed -n 's/^URIs: *\([^ ]*debian\)\/\{0,1\}$/\1/p; s/^deb \([^ ]*debian\)\/\{0,1\} bookworm .*/\1/p' <<<"$sources" | head -n 1)
[[ -n $mirror ]] || fail "no Debian archive for bookworm in this machine's apt sources"
why=$(/usr/lib/apt/apt-helper download-file "$mirror/dists/bookworm/InRelease" "$work/probe/InRelease" 2>&1) ||
  skip "needs the Debian archive $mirror for the fresh root's packages; it cannot be reached from here ($(sed -n 's/^E: //p' <<<"$why" | head -n 1))"

step "1: a fresh minimal Debian 12 root"
mkdir -p "$cache/archives"
tarball=$cache/bookworm-minbase.tar
if [[ ! -s $tarball ]]; then
  debootstrap --variant=minbase bookworm "$work/fresh" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    fail "debootstrap failed: $(tail -n 5 "$work/debootstrap.log")"
  rm -f "$work/fresh"/var/cache/apt/archives/*.deb
  tar -C "$work/fresh" -cf "$tarball.new" . && mv "$tarball.new" "$tarball"
  rm -rf --one-file-system "$work/fresh"
fi
mkdir "$root"
tar -C "$root" -xf "$tarball"
mount -t proc proc "$root/proc"
cp /etc/resolv.conf "$root/etc/resolv.conf"
rm -f "$root/etc/apt/sources.list"
for list in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
  [[ -f $list ]] && cp "$list" "$root$list"
done
cp "$cache"/archives/*.deb "$root/var/cache/apt/archives/" 2>/dev/null || true
in_root apt-get update -q >"$work/apt.log" 2>&1 || fail "apt-get update failed: $(tail -n 5 "$work/apt.log")"

step "2: apt-get install ./museload_*.deb ./lib*.deb"
mkdir "$root/packages"
cp "$packages"/*.deb "$root/packages/"
chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
  sh -c 'cd /packages && apt-get install -y -q ./museload_*.deb ./lib*.deb' >"$work/apt.log" 2>&1 ||
  fail "the packages did not install: $(tail -n 20 "$work/apt.log")"
ours=(museload libpinweave1 libbustap1 libpcport1)
for package in "${ours[@]}"; do
  [[ $(in_root dpkg-query -W -f='${db:Status-Status}' "$package") == installed ]] || fail "$package is not installed"
done

step "3: the development package, with a compiler, for a C program of the user's own"
chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
  sh -c 'cd /packages && apt-get install -y -q --no-install-recommends gcc libc6-dev pkg-config ./museload-dev_*.deb' \
  >"$work/apt.log" 2>&1 || fail "the development package did not install: $(tail -n 20 "$work/apt.log")"
ours+=(museload-dev)
in_root useradd --create-home --shell /bin/sh user
user=$(in_root id -u user):$(in_root id -g user)
home=$root/home/user
cp "$samples/LowTone-64k.mp3" "$home/Tone.mp3"
in_root chown user:user /home/user/Tone.mp3
# What the root holds from here on; what the programs and the removal leave is compared with it.
find "$root/usr" "$root/etc" "$root/opt" -xdev | sort >"$work/before"

step "4: MUSELOAD from its menu entry in a new user's home, a download, the port chosen, a restart"
# The menu entry of the simulated board, as the desktop would start it: from PATH, at home,
# its sound going to a file in place of the sound server (tests play no sound).
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/museload-sim.desktop")
[[ $exec_line == *" PCPORT_AUDIO=play museload" ]] || fail "the simulated board's menu entry runs \"$exec_line\""
exec_line=${exec_line/PCPORT_AUDIO=play/PCPORT_AUDIO=/home/user/heard.wav}
start_display
# shellcheck disable=SC2086
as_user=(chroot --userspec="$user" "$root" env -i HOME=/home/user PATH=/usr/local/bin:/usr/bin:/bin
  DISPLAY="$DISPLAY" PCPORT_CAPTURE=/home/user/capture.bin sh -c 'cd && exec "$@"' museload)
start_museload "$work" "${as_user[@]}" $exec_line
grep -q "/usr/lib/$(gcc -print-multiarch)/libpinweave.so.1.0.0\$" "/proc/$museload/maps" ||
  fail "museload did not load the installed PINWEAVE"
until_state 50 '[[ $(field "fileMP3[0]" text) == Tone.mp3 ]]' || fail "Tone.mp3 of the user's home is not listed"
choose_port optLpt0 optLpt1
ini=$home/.config/museload/MUSELOAD.INI
cmp -s "$ini" <(printf ' 1 \r\n') || fail "OK wrote $(od -An -tx1 "$ini" 2>/dev/null || echo nothing) to ~/.config/museload"
xdotool windowfocus --sync "$main"
click_on "fileMP3[0]" 2
until_state 300 '[[ $(field Status text) == "Loading Completed" ]]' || fail "the download did not complete"
poll 50 cmp -s "$home/capture.bin" "$home/Tone.mp3" ||
  fail "the board took $(stat -c %s "$home/capture.bin" 2>/dev/null || echo no) bytes, not the file's"
close_museload
[[ $(head -c 4 "$home/heard.wav" 2>/dev/null) == RIFF && $(stat -c %s "$home/heard.wav") -gt 100000 ]] ||
  fail "the board's sound did not reach heard.wav: $(stat -c %s "$home/heard.wav" 2>/dev/null || echo no file)"
start_museload "$work" "${as_user[@]}" museload
port_preselected optLpt1
close_museload

step "5: the C program, built with pkg-config, streams a file through the installed PINWEAVE"
cp "$here/../install/pinweave_client.c" "$home/client.c"
in_root chown user:user /home/user/client.c
rm -f "$home/capture.bin"
chroot --userspec="$user" "$root" env -i HOME=/home/user PATH=/usr/bin:/bin PCPORT_PACE=virtual \
  PCPORT_CAPTURE=/home/user/capture.bin sh -c \
  'cd && cc -Wall -Werror -o client client.c $(pkg-config --cflags --libs pinweave) && ./client Tone.mp3' \
  >"$work/client.log" 2>&1 || fail "the C program failed: $(cat "$work/client.log")"
cmp -s "$home/capture.bin" "$home/Tone.mp3" || fail "the board did not receive the file from the C program"

step "6: apt-get remove leaves nothing of the packages behind"
for deb in "$packages"/*.deb; do dpkg-deb -c "$deb"; done | awk '{ print substr($6, 2) }' | sort -u >"$work/ours"
in_root apt-get remove -y -q "${ours[@]}" >"$work/apt.log" 2>&1 || fail "apt-get remove failed: $(tail -n 20 "$work/apt.log")"
# A package with a removal script (the libraries' ldconfig call) stays known to dpkg until it
# is purged, holding no file: these packages have no configuration files.
for package in "${ours[@]}"; do
  status=$(in_root dpkg-query -W -f='${db:Status-Status} ${Conffiles}' "$package" 2>/dev/null || true)
  [[ -z $status || $status == "not-installed " || $status == "config-files " ]] || fail "$package is left: $status"
done
while read -r path; do
  [[ -e $root$path || -L $root$path ]] || continue
  [[ -d $root$path && ! -L $root$path ]] && in_root dpkg-query -S "$path" >/dev/null 2>&1 && continue
  fail "$path is left behind"
done <"$work/ours"
# Nothing else the packages or the programs made outside the user's home stays either.
find "$root/usr" "$root/etc" "$root/opt" -xdev | sort >"$work/after"
while read -r path; do
  in_root dpkg-query -S "${path#"$root"}" >/dev/null 2>&1 || fail "${path#"$root"} is left behind"
done < <(comm -13 "$work/before" "$work/after")
cp -n "$root"/var/cache/apt/archives/*.deb "$cache/archives/" 2>/dev/null || true
echo "debian: all six steps passed in $SECONDS s"
