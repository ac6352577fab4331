#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and any named as arguments; does nothing
# when all are there. Usage: scripts/setup.sh [PACKAGE]...
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  libsystemc-dev zlib1g-dev libsdl2-dev libsdl2-2.0-0
  libgtest-dev libgmock-dev libbenchmark-dev
  python3 python3-pexpect python3-scapy libxml2-utils telnet iproute2 iputils-ping curl tcpdump gdb dosfstools mtools
  xvfb xdotool x11-apps imagemagick
  gcc-riscv64-unknown-elf picolibc-riscv64-unknown-elf qemu-user qemu-system-misc
)

packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
  sudo="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
