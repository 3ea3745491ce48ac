#!/usr/bin/env bash
# Builds the program and opens its main window. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "run.sh: no desktop display (DISPLAY and WAYLAND_DISPLAY are unset); the window needs" >&2
    echo "one. Without a desktop, use the command-line front build/release/bin/orvo-cli." >&2
    exit 1
fi
exec build/release/app/orvo "$@"
