#!/usr/bin/env bash
# Sets up a fresh Debian/Ubuntu machine, builds Keyhold and runs its main job: the offline renderer's demo,
# which writes an input, a MIDI part, the gated output and a picture of both into demo/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/tools/install-deps.sh" build
KEYHOLD_BUILD_DIR=${KEYHOLD_BUILD_DIR:-$root/build} "$root/tools/build.sh" -DKEYHOLD_BUILD_TESTS=OFF -DKEYHOLD_BUILD_BENCH=OFF
"${KEYHOLD_BUILD_DIR:-$root/build}/keyhold-render" --demo "$root/demo"
