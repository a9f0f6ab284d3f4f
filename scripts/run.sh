#!/usr/bin/env bash
# Installs what is missing, builds Quellory (Release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF >/dev/null
cmake --build build/release --target quellory quellory-messages quellory-shortcuts
exec build/release/quellory "$@"
