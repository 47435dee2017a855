#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, only when missing.
set -euo pipefail

packages=(cmake make g++ python3 libgtest-dev g++-mingw-w64-x86-64 wine wine64 xvfb fonts-wine
          dosfstools mtools ntfs-3g exfatprogs exfat-fuse xz-utils imagemagick zip unzip util-linux fdisk gdisk
          file dpkg-dev lintian fp-utils
          pkg-config libewf-dev libvhdi-dev libvmdk-dev libqcow-dev ewf-tools qemu-utils sleuthkit)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
