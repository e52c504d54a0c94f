#!/usr/bin/env bash
# Installs what discforge needs to build and test on Debian 12. Installs only what is missing.
set -euo pipefail

packages=(
  # toolchain
  g++ clang libclang-rt-14-dev lld cmake ninja-build pkg-config git clang-format
  # libraries
  libgtest-dev libgmock-dev googletest libbenchmark-dev libsqlite3-dev qt6-base-dev libgl-dev libasound2-dev libjpeg-dev
  libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  # outside tools the tests check our output with
  genisoimage xorriso python3-pycdlib libcdio-utils bchunk sox libjpeg-turbo-progs imagemagick netpbm libtiff-tools
  dbus libglib2.0-bin ffmpeg python3 vcdimager poppler-utils python3-dbfread python3-dbf dbview python3-pil python3-gi twolame
  # the desktop's AutoRun setting, as GNOME keeps it (gsettings over dconf)
  gsettings-desktop-schemas dconf-gsettings-backend dconf-service
  # desktop registration checks (.desktop files, shared-mime-info)
  desktop-file-utils xdg-utils shared-mime-info libfile-mimeinfo-perl
  # metric-compatible faces for the jewel-case insert's default fonts
  fonts-liberation
  # the desktop's sans face: without it a bare machine draws the windows in a monospaced fallback
  fonts-dejavu-core
  # the X server of the tests that drive the programs as they ship (e2e/shipped)
  xvfb
  # the window manager those tests run, and what reads the screen as a user sees it
  openbox wmctrl xdotool x11-utils
  # what the tests put on the X clipboard, as another program offers a file there
  xclip
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
