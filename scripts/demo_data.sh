# Sourced by the screenshot scripts after they set $work (a throw-away folder) and $build: the
# program's data and runtime folders inside $work, and Alice's demo identity as the user's own.
# Leaves the command-line program's path in $cli.
export LANG=C.UTF-8
export ORVO_DATA_DIR="$work/data"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
cli=$build/bin/orvo-cli
printf 'demo-password\n' >"$work/pw"
"$cli" identity create --email alice@example.cn --name Alice --ec --password-file "$work/pw" >/dev/null
"$cli" config set-self alice@example.cn >/dev/null
