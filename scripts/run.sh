#!/usr/bin/env bash
# Installs what is missing, builds Quellory (Release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target quellory quellory-messages quellory-shortcuts
# Family list invitation links (quellory-share:...) open in this build: the desktop passes the link as the
# one argument.
apps="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
# Quoted for Exec: \ " ` $ escaped inside the quotes, then every \ doubled for the entry's string, and a
# literal % written %% so it is not taken for a field code.
program=$(printf '%s' "$PWD/build/release/quellory" | sed -e 's/[\\"`$]/\\&/g' -e 's/\\/\\\\/g' -e 's/%/%%/g')
mkdir -p "$apps"
cat >"$apps/quellory.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=Quellory
Exec="$program" %u
MimeType=x-scheme-handler/quellory-share;
Terminal=false
ENTRY
if command -v xdg-mime >/dev/null; then xdg-mime default quellory.desktop x-scheme-handler/quellory-share || true; fi
if command -v update-desktop-database >/dev/null; then update-desktop-database -q "$apps" || true; fi
exec build/release/quellory "$@"
