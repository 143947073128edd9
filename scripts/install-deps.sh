#!/usr/bin/env bash
# Installs every Debian 12 package the project needs to build, test and run.
# With --fuzz it adds the compiler the fuzz targets need.
# Idempotent: it asks apt only for what is missing, and refreshes the package
# lists only when something has to be installed.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential g++ cmake ninja-build ccache pkg-config git
  # core libraries
  libboost1.81-all-dev libboost-json1.81-dev libboost-url1.81-dev
  libssl-dev libcurl4-openssl-dev libnghttp2-dev zlib1g-dev libminizip-dev
  libexpat1-dev libxml2-dev libcollada-dom-dev libapr1-dev libaprutil1-dev
  # fonts and images
  libfreetype-dev librsvg2-dev libcairo2-dev libpng-dev libjpeg62-turbo-dev libopenjp2-7-dev
  libtinyexr-dev libstb-dev
  # audio
  libogg-dev libvorbis-dev libopenal-dev libalut-dev
  # text, meshes, hashing, glTF
  libhunspell-dev libmeshoptimizer-dev libxxhash-dev libtinygltf-dev nlohmann-json3-dev
  # window and GL
  libglu1-mesa-dev libsdl2-dev libepoxy-dev
  # font files the font tests load (and the default skin's fonts.xml names)
  fonts-dejavu-core fonts-noto-color-emoji
  # opens URLs and folders in the desktop's own programs
  xdg-utils
  # the folder chooser the viewer starts as a child program
  zenity
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # drawing tests run on Mesa's software renderer under a virtual X server
  xvfb xauth libgl1-mesa-dri
  # GL tests without a window use an EGL context on Mesa's surfaceless platform
  libegl1 libegl-mesa0
  # system locales: number grouping and localized dates are tested under one
  locales
)

# Only for the fuzz targets (scripts/fuzz.sh passes --fuzz): libFuzzer and
# its sanitizer runtimes come with clang; the normal build uses GCC.
FUZZ_PACKAGES=(clang-14 libclang-rt-14-dev)
if [ "${1:-}" = "--fuzz" ]; then
  PACKAGES+=("${FUZZ_PACKAGES[@]}")
fi

# Locales the tests format under; generated once, skipped when present.
LOCALES=(en_US.UTF-8)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
else
  echo "install-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# "locale -a" lists "en_US.UTF-8" as "en_US.utf8".
for loc in "${LOCALES[@]}"; do
  listed="$(echo "$loc" | sed 's/\.UTF-8$/.utf8/')"
  if ! locale -a 2>/dev/null | grep -qx "$listed"; then
    echo "install-deps: generating locale $loc"
    $SUDO localedef -i "${loc%%.*}" -c -f UTF-8 -A /usr/share/locale/locale.alias "$loc"
  fi
done
