# Shared by the scripts: package installation and configure-and-build.
# Source it; it sets ROOT to the checkout.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Debian packages the build, the tests and the program need.
PACKAGES=(
  cmake ninja-build g++ pkg-config
  clang libclang-rt-14-dev
  libwxgtk3.2-dev libglib2.0-dev
  libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev
  xvfb xauth xdotool imagemagick dbus-daemon
  libusb-1.0-0-dev umockdev libumockdev-dev
  ccache gettext locales-all fonts-wqy-microhei
)

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# install_packages [LIST]: installs the packages of the named list (PACKAGES
# when none is named) that are missing; asks apt nothing when none is.
install_packages() {
  local -n wanted=${1:-PACKAGES}
  local missing=()
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  as_root env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Objects are cached per machine, outside the checkout, so a fresh clone
# builds in minutes; paths below the checkout are hashed relative to it.
export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/fennik5-ccache}
export CCACHE_BASEDIR=$ROOT
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-10G}

# configure_and_build DIR [cmake options...] [-- build options...]:
# configures once, builds incrementally (through ccache). A tree made
# before one of the project's own options (-DFENNIK_...) was given, or with
# another value, is configured again with the options that differ.
configure_and_build() {
  local dir=$1; shift
  local configure=() build=() changed=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do configure+=("$1"); shift; done
  [ $# -gt 0 ] && { shift; build=("$@"); }
  if [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$ROOT" -B "$dir" -G Ninja \
      -DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache "${configure[@]}"
  else
    local option name value
    for option in "${configure[@]}"; do
      [[ $option =~ ^-D(FENNIK_[A-Z_]+)(:[A-Z]+)?=(.*)$ ]] || continue
      name=${BASH_REMATCH[1]} value=${BASH_REMATCH[3]}
      [ "$(sed -n "s/^$name:[A-Z]*=//p" "$dir/CMakeCache.txt")" = "$value" ] || changed+=("$option")
    done
    [ ${#changed[@]} -eq 0 ] || cmake -S "$ROOT" -B "$dir" "${changed[@]}"
  fi
  cmake --build "$dir" "${build[@]}"
}

# The fuzz tree: clang with libFuzzer, the fuzz targets only, warnings
# fail the build.
FUZZ_OPTIONS=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DFENNIK_FUZZ=ON -DFENNIK_WERROR=ON
  -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang)

# A virtual screen deep enough for true colours.
XVFB_ARGS=(-a -s "-screen 0 1280x1024x24 -nolisten tcp")

# What the Windows build adds: the mingw-w64 compilers and wine.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine wine64 dpkg-dev ccache)

# The per-machine cache of the Windows toolchain, outside the checkout.
windows_cache() {
  echo "${FENNIK_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/fennik5-windows}"
}

# What making and checking the release artifacts adds (scripts/package).
PACKAGING_PACKAGES=(dpkg-dev fakeroot file lintian appstream desktop-file-utils nsis osslsigncode
  icoutils zip unzip openssl)

# The updater, the virtual Fennik 5 and the carried container, built in the
# release tree for scripts/run and scripts/screenshots; sets program, sim
# and container to their paths.
build_release_programs() {
  configure_and_build build/release -DCMAKE_BUILD_TYPE=Release -- \
    --target fennik5-update fennik5-cli fennik5-sim fennik_os_container
  program="$ROOT/build/release/app/fennik5-update"
  sim="$ROOT/build/release/sim/program/fennik5-sim"
  container="$ROOT/build/release/tools/os-container.bin"
}
