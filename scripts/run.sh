#!/usr/bin/env bash
# Sets up, builds and starts discforge: an optimised build of the programs with the libraries and
# plug-ins they load (the `programs` target, in build-release/), without the tests, fuzzers and
# benchmarks that scripts/test.sh builds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build build-release -j"$(nproc)" --target programs
exec build-release/bin/discforge "$@"
