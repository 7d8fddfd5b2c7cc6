#!/usr/bin/env bash
# Installs what building and testing Zandrel needs on Debian, then configures and builds.
# Usage: [ZANDREL_QT=5|6] [ZANDREL_PACKAGES="..."] scripts/setup.sh BUILD_DIR [cmake options...]
# ZANDREL_QT picks the Qt to build with: 6 (the default) or 5. ZANDREL_PACKAGES names further
# Debian packages the build needs.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1
shift
qt=${ZANDREL_QT:-6}

packages=(build-essential cmake pkg-config dpkg-dev desktop-file-utils appstream xvfb xauth libx11-dev zlib1g-dev libqcustomplot-dev)
case "$qt" in
6) packages+=(qt6-base-dev qt6-serialport-dev qt6-tools-dev qt6-translations-l10n libgl-dev) ;;
5) packages+=(qtbase5-dev libqt5serialport5-dev qttools5-dev qttranslations5-l10n) ;;
*) echo "ZANDREL_QT muss 5 oder 6 sein, nicht '$qt'" >&2; exit 2 ;;
esac
read -r -a extra <<<"${ZANDREL_PACKAGES:-}"
packages+=("${extra[@]}")
command -v node >/dev/null 2>&1 || packages+=(nodejs)
command -v npm >/dev/null 2>&1 || packages+=(npm)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
    cmd="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y ${missing[*]}"
    if [ "$(id -u)" -eq 0 ]; then
        sh -c "$cmd"
    elif command -v sudo >/dev/null 2>&1; then
        sudo sh -c "$cmd"
    else
        echo "Fehlende Pakete: ${missing[*]}" >&2
        echo "Bitte als root ausführen: $cmd" >&2
        exit 1
    fi
fi

# The virtual board: MicroPython's own REPL, pinned in tools/virtual-board/package-lock.json.
vb="$root/tools/virtual-board"
if [ ! -f "$vb/node_modules/.package-lock.json" ] || ! cmp -s "$vb/package-lock.json" "$vb/node_modules/.zandrel-lock"; then
    (cd "$vb" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$vb/package-lock.json" "$vb/node_modules/.zandrel-lock"
fi

cmake -S "$root" -B "$build" -DZANDREL_QT="$qt" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)"
