#!/usr/bin/env bash
# Builds the Debian package of Zandrel (Qt 6 unless ZANDREL_QT=5) and checks it: its files, its
# dependencies, and the desktop entry and AppStream metadata against their validators.
# Usage: scripts/package.sh [BUILD_DIR]      (the package lands in BUILD_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-package}
"$root/scripts/setup.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DZANDREL_TESTS=OFF -DZANDREL_BENCH=OFF
(cd "$build" && rm -f zandrel_*.deb && cpack >/dev/null)
deb=$(ls "$build"/zandrel_*.deb)
echo "$deb"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/zandrel ./usr/lib/zandrel/zandrel ./usr/lib/zandrel/zandrel.ui \
         ./usr/lib/zandrel/icon.ico ./usr/share/applications/zandrel.desktop \
         ./usr/share/icons/hicolor/48x48/apps/zandrel.png ./usr/share/icons/hicolor/256x256/apps/zandrel.png \
         ./usr/share/doc/zandrel/copyright; do
    grep -qx -- "$f" <<<"$contents" || { echo "fehlt im Paket: $f" >&2; exit 1; }
done
metainfo=$(grep -x -- './usr/share/metainfo/.*\.metainfo\.xml' <<<"$contents") ||
    { echo "fehlt im Paket: AppStream-Metadaten" >&2; exit 1; }
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt.core 'libqt.serialport' 'libqt.uitools' 'libqt.widgets' 'libqcustomplot'; do
    grep -Eq "$lib" <<<"$depends" || { echo "Abhängigkeit fehlt: $lib" >&2; exit 1; }
done

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
desktop-file-validate "$unpacked/usr/share/applications/zandrel.desktop"
appstreamcli validate --no-net "$unpacked/${metainfo#./}"
echo "Paket geprüft: $(basename "$deb")"
