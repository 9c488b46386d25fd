#!/usr/bin/env bash
# Installs what is missing, builds a release and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/deps.sh
cmake --preset release
cmake --build --preset release -j"$(nproc)"
exec build/release/app/quelvar
