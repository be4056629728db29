#!/usr/bin/env bash
# Installs the Debian packages the build needs; without root it prints the one line to run.
set -euo pipefail
packages=(cmake ninja-build g++ clang pkg-config
  libboost1.74-dev libboost-log1.74-dev libboost-thread1.74-dev libboost-system1.74-dev
  libboost-chrono1.74-dev libboost-date-time1.74-dev libboost-filesystem1.74-dev libboost-regex1.74-dev
  libjsoncpp-dev libgtest-dev libgmock-dev libbenchmark-dev python3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if [ "$(id -u)" -eq 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
else
  echo "Missing packages. Run: sudo apt-get install -y ${missing[*]}" >&2
  exit 1
fi
