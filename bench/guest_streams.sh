#!/usr/bin/env bash
# Boots the guest of the test pcport.guest once more, without QEMU's trace of the port, and
# prints each stream's time: the emulator's speeds without the cost of tracing every port
# access. These are software emulation's speeds, not a real port's.
# usage: bench/guest_streams.sh [BUILD_DIR]   (after `ctest -R pcport.guest` ran in it)
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-build/default}/tests/pcport/guest/work
[[ -e $work/initrd.gz ]] || { echo "run ctest -R pcport.guest in ${1:-build/default} first" >&2; exit 1; }
kernel=$(tests/pcport/guest/fetch_kernel.sh)
console=$(mktemp)
trap 'rm -f "$console"' EXIT
timeout 600 qemu-system-x86_64 -accel tcg -m 512M -smp 1 -nographic -no-reboot -nic none \
  -kernel "$kernel/vmlinuz" -initrd "$work/initrd.gz" \
  -append "console=ttyS0 loglevel=1 panic=-1" -parallel null </dev/null >"$console"
# "run 4 root 'COMMAND'" in the scenario names what "guest: run 4 out guest: streamed ..." ran.
grep -a 'out guest: streamed' "$console" | tr -d '\r' | while read -r _ _ n _ _ _ bytes _ _ seconds _; do
  command=$(grep "^run $n " "$work/scenario" | cut -d' ' -f3-)
  awk -v b="$bytes" -v s="$seconds" -v c="$command" \
    'BEGIN { printf "%8d bytes %9.3f s %9.0f bytes/s  %s\n", b, s, b / s, c }'
done
