#!/usr/bin/env bash
# Builds the program and starts it. Installs missing Debian packages first.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

for candidate in build/release/app/orvo build/release/bin/orvo-cli; do
    if [[ -x "$candidate" ]]; then
        exec "$candidate" "$@"
    fi
done
echo "The desktop program is not built yet: this checkout holds the engine libraries and their"
echo "tests only. Run scripts/test.sh to build and test them."
