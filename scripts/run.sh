#!/usr/bin/env bash
# Installs what the program needs, builds it, and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target skorvane-tool
build/tools/skorvane-tool --help
