#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the benchmarks
# need, when they are missing. Idempotent, and silent when nothing is missing.
# "install-deps.sh bench" adds the packages only the benchmarks use (peers
# they compare with), which the engine and the tests never link;
# "install-deps.sh fuzz" adds clang and its libFuzzer runtime (make fuzz);
# "install-deps.sh font" what tools/gen_font_atlas needs.
set -euo pipefail

packages=(
  g++ cmake ninja-build ccache make file pkg-config lld
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  zlib1g-dev liblzo2-dev libglm-dev
  libeigen3-dev
  libenet-dev
  libsdl2-dev
  libvorbis-dev libogg-dev
  libpng-dev
  libjpeg62-turbo-dev
  libsquish-dev
  libdw-dev
  xvfb xdotool
  llvm-15-dev
)
# `install-deps.sh bench` (make bench) adds the benchmarks' peers: Lua 5.4 for
# the script interpreter, Mesa's software OpenGL through EGL for the graphics
# stand-in, Abseil's hash map for the driver's state cache, libsamplerate
# for the sound mixer, Eigen for the skeleton's matrices and Bullet (its
# broad phases and sphere-triangle cast) for the collision broad phase and
# swept shapes, Embree for the collision maps' ray casts. Never linked into the engine or tests.
# libyuv is the peer of the video textures' frame conversion.
# FFTW3 is the peer of the ocean's own two-dimensional transform.
# The Boost Graph Library's A* is the peer of the grids' way finding.
if [ "${1:-}" = bench ]; then
  packages+=(liblua5.4-dev libegl-dev libgl-dev libegl-mesa0 libgl1-mesa-dri libabsl-dev libsamplerate0-dev libeigen3-dev libbullet-dev libembree-dev libyuv-dev libfftw3-dev libboost-graph-dev)
fi
# `install-deps.sh fuzz` (make fuzz): clang with libFuzzer and the sanitizer
# runtimes.
if [ "${1:-}" = fuzz ]; then
  packages+=(clang libclang-rt-14-dev)
fi

# `install-deps.sh font`: FreeType and the DejaVu fonts, for making the
# driver's built-in debug font again (tools/gen_font_atlas; its output is
# checked in).
if [ "${1:-}" = font ]; then
  packages+=(libfreetype-dev fonts-dejavu-core)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "install-deps: installing ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    echo "install-deps: missing packages (${missing[*]}) and not root; install them first" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive

# apt-get, waiting while another package manager (a second `make`, the
# system's own updates) holds its locks: the install's lock for up to ten
# minutes (apt's own wait), the package lists' lock (which apt does not wait
# for) by trying again every ten seconds for as long. Other faults stop at once.
apt_get() {
  local err status
  err=$(mktemp)
  for attempt in $(seq 60); do
    status=0
    "${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 "$@" 2>"$err" || status=$?
    if [ "$status" -eq 0 ] || ! grep -qE 'Could not get lock|Unable to lock' "$err"; then
      cat "$err" >&2
      rm -f "$err"
      return "$status"
    fi
    [ "$attempt" -eq 1 ] && echo "install-deps: another package manager holds its lock; waiting" >&2
    sleep 10
  done
  cat "$err" >&2
  rm -f "$err"
  return 1
}

if ! apt_get install -y --no-install-recommends "${missing[@]}"; then
  apt_get update
  apt_get install -y --no-install-recommends "${missing[@]}"
fi
