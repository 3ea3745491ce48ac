#!/usr/bin/env bash
# Installs every Debian package that building, running and testing need. Safe to run again:
# it only calls apt-get when a package is missing, so a prepared machine returns at once.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config ccache qt6-base-dev libssl-dev zlib1g-dev libsmbclient-dev
    libsecret-1-dev libsqlite3-dev libp11-kit-dev libnautilus-extension-dev libgtest-dev
    libgmock-dev libbenchmark-dev
    # run time
    qt6-translations-l10n
    # fuzzing and sanitizer runtimes
    clang libclang-rt-14-dev
    # test peers
    openssl gpgsm unzip zip p7zip-full python3 vsftpd python3-pyftpdlib python3-vobject samba
    smbclient libnss-wrapper gnome-keyring dbus-daemon dbus-x11 softhsm2 opensc xvfb xauth
    imagemagick fonts-wqy-zenhei
    # packaging and its checks
    dpkg-dev file lintian desktop-file-utils appstream
)

missing=()
for pkg in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$pkg")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
