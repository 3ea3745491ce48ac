#!/usr/bin/env bash
# Takes the README's pictures of the recipient dialog and of a running progress dialog
# (docs/recipient-dialog*.png, docs/progress-dialog*.png) under Xvfb with a CJK font: at 1024x768,
# and at twice the scale (QT_SCALE_FACTOR=2 on a 2048x1536 screen, names ending in "-2x"). A
# throw-away data directory holds a demo identity, one other person's certificate and a large
# folder to encrypt.
set -euo pipefail
cd "$(dirname "$0")/.."

# ORVO_BUILD_DIR names an existing build to use instead of building the release preset.
build=${ORVO_BUILD_DIR:-}
if [[ -z "$build" ]]; then
    scripts/install-deps.sh
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$(nproc)" --target orvo_dialog_screenshots orvo-cli
    build=build/release
fi

work=$(mktemp -d)
xvfb_pid=""
cleanup() {
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=scripts/demo_data.sh
source scripts/demo_data.sh
mkdir -p "$ORVO_DATA_DIR/加密目录"
# Bob's certificate, as he would have sent it; Li Hua and Carol have none yet.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$work/bob.key" \
    -out "$work/bob.pem" -days 365 -subj "/CN=Bob Miller" \
    -addext "subjectAltName=email:bob@example.cn" 2>/dev/null
"$cli" cert import "$work/bob.pem" >/dev/null

big="$work/我的文档/旅行照片"
mkdir -p "$big"
head -c 400000000 /dev/urandom >"$big/全家福.raw"

shoot() {
    local size=$1 suffix=$2
    local display=":$((90 + RANDOM % 100))"
    Xvfb "$display" -screen 0 "${size}x24" -nolisten tcp >/dev/null 2>&1 &
    xvfb_pid=$!
    sleep 1
    rm -rf "$ORVO_DATA_DIR/加密目录/"*
    DISPLAY="$display" "$build/app/orvo_dialog_screenshots" docs "$suffix" "$big"
    kill "$xvfb_pid"
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
}

mkdir -p docs
shoot 1024x768 ""
QT_SCALE_FACTOR=2 shoot 2048x1536 "-2x"
