#!/usr/bin/env bash
# The installed tree, as a user and a developer meet it: `cmake --install` into a temporary
# prefix, programs built against it there, and the tree then moved elsewhere, from where the
# installed programs still run.
#   install_test.sh BUILD SAMPLES CLOSE
# BUILD is the build tree to install, SAMPLES holds the sample MP3 files, CLOSE closes a
# window as a window manager's close button does. MUSELOAD runs as an unprivileged user
# (nobody, when the test runs as root), for whom the program's folder is not writable.
set -euo pipefail

build=$1
samples=$2
close_window=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
source "$here/../ui/xsession_lib.sh"
trap cleanup EXIT
step() { echo "step $*"; }

chmod 755 "$work"
prefix=$work/usr
cmake --install "$build" --prefix "$prefix" >"$work/install.log" ||
  fail "cmake --install failed: $(cat "$work/install.log")"
multiarch=$(gcc -print-multiarch)
libdir=$prefix/lib/$multiarch

step "1: the installed files"
for file in bin/museload bin/museload-cli bin/pcport_ports \
  "lib/$multiarch/libpinweave.so.1.0.0" "lib/$multiarch/libbustap.so.1.0.0" \
  "lib/$multiarch/libpcport.so.1.0.0" include/pinweave.h include/pinweave_bind.h include/bustap.h \
  "lib/$multiarch/pkgconfig/pinweave.pc" "lib/$multiarch/pkgconfig/bustap.pc" \
  "lib/$multiarch/cmake/pinweave/pinweaveConfig.cmake" "lib/$multiarch/cmake/bustap/bustapConfig.cmake" \
  share/applications/museload.desktop share/applications/museload-sim.desktop \
  share/metainfo/org.museload.museload.metainfo.xml share/doc/museload/README.md \
  share/man/man1/museload.1.gz share/man/man1/museload-cli.1.gz share/man/man1/pcport_ports.1.gz; do
  [[ -f $prefix/$file ]] || fail "$file is not installed"
done
# library, version node, number of entries (0: a library no user links)
for row in pinweave:PINWEAVE_1:24 bustap:BUSTAP_1:6 pcport::0; do
  IFS=: read -r name node entries <<<"$row"
  lib=$libdir/lib$name.so.1
  [[ $(readlink "$lib") == "lib$name.so.1.0.0" ]] || fail "lib$name.so.1 is not a link to lib$name.so.1.0.0"
  soname=$(readelf -d "$lib" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ $soname == "lib$name.so.1" ]] || fail "lib$name has the SONAME \"$soname\""
  if ((entries)); then
    [[ $(readlink "$libdir/lib$name.so") == "lib$name.so.1" ]] || fail "no development link lib$name.so"
    nm -D --defined-only "$lib" | awk '{ print $NF }' >"$work/symbols"
    [[ $(grep -c "@@$node\$" "$work/symbols") == "$entries" ]] ||
      fail "lib$name does not export $entries entries under $node: $(tr '\n' ' ' <"$work/symbols")"
    [[ $(grep -vc "@@$node\$" "$work/symbols") == 1 && $(grep -v "@@$node\$" "$work/symbols") == "$node" ]] ||
      fail "lib$name exports more than its entries: $(grep -v "@@$node\$" "$work/symbols" | tr '\n' ' ')"
  else
    [[ ! -e $libdir/lib$name.so ]] || fail "lib$name.so is installed, though no user links it"
  fi
done
# No empty entry, which the loader would read as the current folder.
for program in museload museload-cli pcport_ports; do
  runpath=$(readelf -d "$prefix/bin/$program" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
  [[ $runpath == "\$ORIGIN:\$ORIGIN/../lib/$multiarch" ]] || fail "$program has the RUNPATH \"$runpath\""
done
desktop-file-validate "$prefix"/share/applications/*.desktop || fail "a desktop entry is not valid"
grep -qx 'Exec=env PCPORT_MACHINE=hw museload' "$prefix/share/applications/museload.desktop" ||
  fail "museload.desktop does not start museload on the real ports"
appstreamcli validate --no-net "$prefix/share/metainfo/org.museload.museload.metainfo.xml" >"$work/appstream" ||
  fail "the metainfo is not valid: $(cat "$work/appstream")"
for size in 16 22 24 32 48 64 128 256; do
  icon=$prefix/share/icons/hicolor/${size}x$size/apps/museload.png
  [[ -f $icon && $(identify -format '%wx%h' "$icon") == "${size}x$size" ]] || fail "no ${size}x$size icon"
done
gzip -t "$prefix"/share/man/man1/*.1.gz || fail "a manual page is not a whole gzip file"
"$prefix/bin/pcport_ports" >/dev/null 2>&1 || (($? != 127)) || fail "pcport_ports does not find its library"

step "2: a C program built with pkg-config, and one with CMake's find_package, for each library"
export PKG_CONFIG_PATH=$libdir/pkgconfig
sample=$samples/LowTone-64k.mp3
export PCPORT_PACE=virtual PCPORT_BOARD=0x378
for name in pinweave bustap; do
  # shellcheck disable=SC2046
  cc -Wall -Werror -o "$work/${name}_client" "$here/${name}_client.c" $(pkg-config --cflags --libs "$name") \
    -Wl,-rpath,"$(pkg-config --variable=libdir "$name")" || fail "the $name client does not build with pkg-config"
done
cmake -S "$here/find_package" -B "$work/users" -DCMAKE_PREFIX_PATH="$prefix" >"$work/users.log" 2>&1 &&
  cmake --build "$work/users" >>"$work/users.log" 2>&1 ||
  fail "the clients do not build with find_package: $(cat "$work/users.log")"
for client in "$work" "$work/users"; do
  PCPORT_CAPTURE=$work/client.mp3 "$client/pinweave_client" "$sample" >/dev/null ||
    fail "$client/pinweave_client failed"
  cmp "$work/client.mp3" "$sample" || fail "the board did not receive the file from $client/pinweave_client"
  [[ $("$client/bustap_client") == "LPT_ADDRESS 3 LPTCONNECTION 1" ]] ||
    fail "$client/bustap_client printed \"$("$client/bustap_client")\""
  for name in pinweave bustap; do
    grep -q "=> $libdir/lib$name.so.1 " <(LD_TRACE_LOADED_OBJECTS=1 "$client/${name}_client") ||
      fail "$client/${name}_client does not load the installed lib$name"
  done
done

step "3: moved elsewhere, MUSELOAD from PATH in a new user's home: the port chosen, OK, a download, a restart, museload-cli on the same port"
# The programs find their libraries wherever the tree stands.
mkdir "$work/moved"
mv "$prefix" "$work/moved/"
prefix=$work/moved/usr
libdir=$prefix/lib/$multiarch
user=$(id -un)
if (($(id -u) == 0)); then user=nobody; fi
home=$work/home
mkdir "$home"
cp "$samples/Chime-128k.mp3" "$home/"
chown "$user:" "$home" "$home/Chime-128k.mp3"
ini=$home/.config/museload/MUSELOAD.INI
# The command line that runs a program as that user, from PATH, in the new home.
as_user=(env HOME="$home" PATH="$prefix/bin:$PATH")
if [[ $user != "$(id -un)" ]]; then
  as_user=(setpriv --reuid="$user" --regid="$(id -g "$user")" --clear-groups "${as_user[@]}")
fi
suppress_toolkit_leaks
start_display
PCPORT_CAPTURE=$home/capture.bin start_museload "$home" "${as_user[@]}" museload
maps=$(cat "/proc/$museload/maps")
grep -q " $libdir/libpinweave.so.1.0.0\$" <<<"$maps" || fail "museload did not load the installed PINWEAVE"
grep -q "$build" <<<"$maps" && fail "museload loaded a library of the build tree: $(grep "$build" <<<"$maps" | head -n 1)"
choose_port optLpt0 optLpt1
cmp -s "$ini" <(printf ' 1 \r\n') || fail "OK wrote $(od -An -tx1 "$ini" 2>/dev/null || echo nothing) to $ini"
[[ $(stat -c '%U %a' "$home/.config/museload") == "$user 700" ]] ||
  fail "the settings folder is $(stat -c '%U %a' "$home/.config/museload")"
[[ ! -e $prefix/bin/MUSELOAD.INI ]] || fail "OK wrote a settings file beside the installed program"
until_state 50 '[[ $(field "fileMP3[0]" text) == Chime-128k.mp3 ]]' || fail "the home's MP3 file is not listed"
xdotool windowfocus --sync "$main"
click_on "fileMP3[0]" 2
poll 600 cmp -s "$home/capture.bin" "$home/Chime-128k.mp3" ||
  fail "the board received $(stat -c %s "$home/capture.bin" 2>/dev/null || echo no) bytes, not the file's"
until_state 100 '[[ $(field Status text) == "Loading Completed" ]]' || fail "the download did not complete"
close_museload
start_museload "$home" "${as_user[@]}" museload
port_preselected optLpt1
close_museload

# The command-line companion in the same home takes the port MUSELOAD kept there.
PCPORT_CAPTURE=$home/cli.bin "${as_user[@]}" museload-cli send "$home/Chime-128k.mp3" >"$work/cli.out" 2>&1 ||
  fail "museload-cli send failed: $(cat "$work/cli.out")"
cmp -s "$home/cli.bin" "$home/Chime-128k.mp3" || fail "museload-cli did not send the file on the port MUSELOAD kept"

step "4: without the installed PINWEAVE, MUSELOAD names it in a message box and fails"
rm "$libdir"/libpinweave.so*
fails_to_start "$home" "$libdir/libpinweave.so.1" "${as_user[@]}" museload
echo "install: all four steps passed"
