#!/usr/bin/env bash
# One entry point for a fresh Debian 12 machine:
#   ./go run    install what is missing, build, and start MUSELOAD on the simulated board
#   ./go test   install what is missing, build, and run every test (also under the sanitizers)
#   ./go build  install what is missing and build
#   ./go package  install what is missing, build, and make the Debian packages in build/packages
set -euo pipefail
cd "$(dirname "$0")"

usage() {
  echo "usage: ./go run | test | build | package" >&2
  exit 2
}

install_missing() {
  local missing=() pkg
  while read -r pkg; do
    [[ -z "$pkg" || "$pkg" == \#* ]] && continue
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" ||
      missing+=("$pkg")
  done <debian-packages.txt
  ((${#missing[@]})) || return 0
  local sudo=()
  if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
      echo "go: these packages are missing and sudo is not installed: ${missing[*]}" >&2
      echo "go: run ./go as root once, or install them with apt-get as root." >&2
      exit 1
    fi
    sudo=(sudo)
  fi
  echo "go: installing ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends \
    "${missing[@]}"
}

build() {
  local preset=$1
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
}

run_museload() {
  local bin=build/default/bin samples=build/default/samples
  # The simulated board hangs on LPT1; a first start gets that port preselected.
  [[ -e $bin/MUSELOAD.INI ]] || printf ' 1 \r\n' >"$bin/MUSELOAD.INI"
  # The board plays what it receives through the sound server, and says whether one answered.
  export PCPORT_AUDIO=${PCPORT_AUDIO:-play}
  export PCPORT_PACE=realtime PCPORT_CAPTURE=$PWD/build/default/capture.mp3
  export PCPORT_REPORT=$PWD/build/default/board-summary.txt
  if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "go: no display: MUSELOAD is a desktop program and needs one." >&2
    echo "go: streaming a sample file to the simulated board without a window instead." >&2
    local sample
    sample=$(ls "$samples"/*.mp3 | head -n 1)
    "$bin/stream_demo" "$sample"
    return
  fi
  (cd "$samples" && "../bin/museload") || true
  if [[ -s $PCPORT_REPORT ]]; then
    echo "go: what the simulated board received (also in $PCPORT_REPORT):"
    cat "$PCPORT_REPORT"
  fi
}

[[ $# -eq 1 ]] || usage
case $1 in
  run)
    install_missing
    build default
    run_museload
    ;;
  test)
    install_missing
    build default
    ctest --preset default
    build asan
    ctest --preset asan
    ;;
  build)
    install_missing
    build default
    ;;
  package)
    install_missing
    build default
    rm -rf build/packages
    cpack --config build/default/CPackConfig.cmake -B build/packages
    rm -rf build/packages/_CPack_Packages
    ls -l build/packages/*.deb
    ;;
  *) usage ;;
esac
