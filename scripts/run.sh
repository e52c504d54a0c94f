#!/usr/bin/env bash
# Sets up, builds and starts discforge.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build build -j"$(nproc)"
if [ -x build/bin/discforge ]; then
  exec build/bin/discforge "$@"
fi
echo "discforge built its libraries; the program itself is not built yet (build/bin holds what exists)."
