#!/usr/bin/env bash
# Takes the README's pictures (docs/*.png) of the real windows under Xvfb with a CJK font, from a
# throw-away data directory with a demo identity, demo files and a large file to encrypt.
set -euo pipefail
cd "$(dirname "$0")/.."

# ORVO_BUILD_DIR names an existing build to use instead of building the release preset.
build=${ORVO_BUILD_DIR:-}
if [[ -z "$build" ]]; then
    scripts/install-deps.sh
    cmake --preset release >/dev/null
    cmake --build --preset release -j "$(nproc)" --target orvo_screenshots orvo_dialog_screenshots orvo-cli smbd_peer
    build=build/release
fi

work=$(mktemp -d)
xvfb_pid=""
ftp_pid=""
smbd_pid=""
cleanup() {
    [[ -n "$xvfb_pid" ]] && kill "$xvfb_pid" 2>/dev/null || true
    [[ -n "$ftp_pid" ]] && kill "$ftp_pid" 2>/dev/null || true
    if [[ -n "$smbd_pid" ]]; then
        exec 9>&-  # the peer stops its smbd when its input closes
        wait "$smbd_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=scripts/demo_data.sh
source scripts/demo_data.sh

left="$work/我的文档"
mkdir -p "$left/项目资料" "$left/旅行照片" "$ORVO_DATA_DIR/加密目录"
printf '会议纪要：第三季度预算。\n' >"$left/会议纪要.txt"
head -c 48000 /dev/urandom >"$left/预算表.xlsx"
head -c 230000 /dev/urandom >"$left/合同扫描件.pdf"
head -c 96000 /dev/urandom >"$left/季度报告.docx"
"$cli" encrypt --out "$ORVO_DATA_DIR/加密目录" "$left/合同扫描件.pdf" "$left/季度报告.docx" >/dev/null
"$cli" encrypt --pack --out "$ORVO_DATA_DIR/加密目录" "$left/旅行照片" >/dev/null
truncate -s 1G "$work/大文件.iso"

# A read-only anonymous FTP server on loopback for the FTP mode's picture.
ftp_root="$work/ftp"
mkdir -p "$ftp_root/月度备份" "$ftp_root/合同"
cp "$ORVO_DATA_DIR/加密目录/"*.P7M "$ftp_root/"
printf 'readme\n' >"$ftp_root/说明.txt"
ftp_port=$((21000 + RANDOM % 2000))
/usr/bin/python3 -m pyftpdlib -i 127.0.0.1 -p "$ftp_port" -d "$ftp_root" >/dev/null 2>&1 &
ftp_pid=$!
sleep 1

# An smbd on loopback (the tests' peer: share "data" for its user) for the share mode's pictures.
mkfifo "$work/smbd-hold"
"$build/tests/shares/smbd_peer" <"$work/smbd-hold" >"$work/smbd.out" &
smbd_pid=$!
exec 9>"$work/smbd-hold"
for _ in $(seq 100); do [[ -s "$work/smbd.out" ]] && break; sleep 0.1; done
read -r smb_port smb_data <"$work/smbd.out"
mkdir -p "$smb_data/部门共享/月度备份" "$smb_data/部门共享/合同"
cp "$ORVO_DATA_DIR/加密目录/"*.P7M "$smb_data/部门共享/"
printf '共享目录说明\n' >"$smb_data/部门共享/说明.txt"
export ORVO_SHOT_SMB_USER=orvotest ORVO_SHOT_SMB_PASSWORD=Secret-4-share

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
mkdir -p docs
DISPLAY="$display" "$build/app/orvo_screenshots" docs "$left" "$work/大文件.iso" "$ftp_port" \
    "smb://127.0.0.1:$smb_port/data/部门共享"

# The main window again at 2× scale, on a screen twice as large.
kill "$xvfb_pid" 2>/dev/null || true
wait "$xvfb_pid" 2>/dev/null || true
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 2560x1600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
sleep 1
DISPLAY="$display" QT_SCALE_FACTOR=2 ORVO_SHOT_MAIN_ONLY=main-window-2x.png \
    "$build/app/orvo_screenshots" docs "$left" "$work/大文件.iso"

# The recipient and progress dialogs again at 1024x768 and at 2× scale, replacing the ones above.
ORVO_BUILD_DIR="$build" scripts/dialog_screenshots.sh
