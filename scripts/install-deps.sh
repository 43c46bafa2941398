#!/usr/bin/env bash
# Installs the Debian 12 packages Brimvale needs to build, run and test, only those missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libssl-dev libgtest-dev libgmock-dev libbenchmark-dev
  libblkid-dev libudev-dev libexpat1-dev nlohmann-json3-dev libexiv2-dev libheif-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev libsdl2-dev
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libqt6opengl6-dev libgl-dev
  fonts-dejavu-core fonts-dejavu-extra
  ffmpeg exiv2 libheif-examples poppler-utils coreutils rsync util-linux e2fsprogs dosfstools time
  fuse3 python3-fusepy exfat-fuse exfatprogs btrfs-progs
  dbus python3 python3-dbusmock python3-gi xvfb xauth x11-utils desktop-file-utils tumbler
  at-spi2-core python3-pyatspi libxtst-dev
  qt6-image-formats-plugins
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
