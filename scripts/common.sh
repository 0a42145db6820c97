# Shared by scripts/run and scripts/test (sourced, from the top of the work tree): the
# Debian packages of the build and of the tests, installing those missing, the build.

# What the program needs to build and run (the condensed face is the one its pages are
# laid out for; Qt's SVG plugin draws the window's icon; Qt's CMake files look for the
# keyboard library's headers and say so at every configure when they are missing; OpenSSL
# checks the name in a server's certificate).
BUILD_PACKAGES=(
  qt6-base-dev
  libqt6sql6-sqlite
  libqt6sql6-mysql
  qt6-translations-l10n
  libsqlite3-dev
  libsodium-dev
  libmariadb-dev
  libssl-dev
  pkg-config
  cmake
  ninja-build
  g++
  fonts-dejavu-core
  fonts-dejavu-extra
  libqt6svg6
  libxkbcommon-dev
)

# What the tests need besides: an X server without a screen for the real program, tools
# to drive its windows (xdotool; Perl's X11::Protocol to close a window as a window
# manager does), a font with Cyrillic, a MariaDB server of their own and a Galera cluster of
# three (the replication library, and mariadb-backup with socat for a joining node's state
# transfer), and what CPack needs to find the package's dependencies (dpkg-shlibdeps, which
# calls file).
TEST_PACKAGES=(
  xvfb
  xauth
  xdotool
  libx11-protocol-perl
  dpkg-dev
  file
  mariadb-server
  mariadb-client
  galera-4
  mariadb-backup
  socat
)

# Installs the named packages that are not installed yet; with all of them present it
# does nothing and needs no network.
ensure_packages() {
  local missing=() pkg
  for pkg in "$@"; do
    if [[ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null)" != "install ok installed" ]]; then
      missing+=("$pkg")
    fi
  done
  ((${#missing[@]} == 0)) && return 0

  local sudo=()
  if ((EUID != 0)); then
    if ! command -v sudo >/dev/null; then
      echo "Бракує пакетів: ${missing[*]}. Встановіть їх від імені root (apt-get install) або встановіть sudo." >&2
      return 1
    fi
    sudo=(sudo)
  fi
  echo "Встановлюю пакети: ${missing[*]}"
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q || return 1
  "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
}

# Configures build/ for a Release build with Ninja and builds the given targets (all
# without any).
build_release() {
  if [[ -f build/CMakeCache.txt ]] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' build/CMakeCache.txt; then
    echo "build/ було налаштовано іншим генератором; налаштовую заново."
    rm -rf build/CMakeCache.txt build/CMakeFiles
  fi
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release || return 1
  local targets=()
  (($# > 0)) && targets=(--target "$@")
  cmake --build build "${targets[@]}"
}
