#!/bin/sh
# The installed program, started through its launcher from another folder, shows its window
# (found by its title on a virtual X display) and ends with status 0 once the window is closed.
#   installed-launcher.sh BUILD_DIR XCLOSE
set -eu
build=$1
xclose=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
cd /
# The window must appear on the virtual display, whatever platform the caller's environment names.
QT_QPA_PLATFORM=xcb
export QT_QPA_PLATFORM
xvfb-run -a sh -c '
    "$0/bin/zandrel" & pid=$!
    if ! "$1" "Zandrel Version 1.1"; then kill $pid; exit 1; fi
    wait $pid; status=$?
    echo "exit status $status"
    exit $status' "$prefix" "$xclose"
