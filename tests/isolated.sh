#!/usr/bin/env bash
# Runs one test with its own settings, runtime and working directories, so no test
# touches the user's real settings or address book, and removes them afterwards.
set -u
scratch=$(mktemp -d "${TMPDIR:-/tmp}/brindle-test.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/config" "$scratch/runtime" "$scratch/work" "$scratch/home"
chmod 700 "$scratch/runtime"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_RUNTIME_DIR="$scratch/runtime"
export HOME="$scratch/home"
cd "$scratch/work"
"$@"
