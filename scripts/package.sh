#!/usr/bin/env bash
# Builds the program and its Debian package (build/release/package/orvo_<version>_<arch>.deb).
# Installs missing Debian packages first. Install the result with
#   sudo apt install ./build/release/package/orvo_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
(cd build/release && cpack -G DEB)
ls -1 build/release/package/*.deb
