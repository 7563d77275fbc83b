#!/usr/bin/env bash
# The aarch64 Linux build: cross-compiled with Debian's aarch64 compiler, its whole test suite run under qemu's
# user-mode emulator (windowed tests included: they draw into an Xvfb of the build machine), then the check
# that matters most on another CPU: the aarch64 modules render the same bits as the x86-64 ones, the demo and
# the golden sessions (whose fingerprints come from the x86-64 build) alike. The build and the packages are
# made by the README's own aarch64 steps. Last, the arm64 .deb and archive:
# lintian, their contents, and the .deb installed through apt-get with multiarch and run as a user would.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
native=${KEYHOLD_BUILD_DIR:-$root/build}
jobs=${KEYHOLD_JOBS:-$(nproc)}
version=$(sed -n 's/^project(Keyhold VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# The tests start the built programs (keyhold-render, the test hosts) as processes of their own, so the
# kernel must hand aarch64 programs to qemu. Registered here when it is not yet, and removed again at the end.
binfmt=/proc/sys/fs/binfmt_misc
registered=0
scratch=$(mktemp -d)
installed=0
cleanup() {
    if [ "$installed" = 1 ]; then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq keyhold:arm64 >/dev/null 2>&1 || true
    fi
    if [ "$registered" = 1 ]; then
        echo -1 | $sudo tee "$binfmt/qemu-aarch64" >/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
[ -e "$binfmt/register" ] || $sudo mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null || true
# (Mounted here, it shows what the system registered already: in a chroot of a machine that runs aarch64
# programs through qemu, say.)
if [ ! -e "$binfmt/qemu-aarch64" ]; then
    if ! $sudo tee "$binfmt/register" </usr/lib/binfmt.d/qemu-aarch64.conf >/dev/null 2>&1; then
        echo "57-linux-arm64: the kernel cannot be told to run aarch64 programs with qemu (binfmt_misc in" \
            "$binfmt is missing or read-only), so the aarch64 tests cannot run here" >&2
        exit 1
    fi
    registered=1
fi

# The README's aarch64 steps as written, in a fresh copy of the tree as a user's checkout: the release build and
# its packages. Then the same tree again with the tests, which only adds the test programs.
. "$root/tools/test-stages/lib/readme-steps.sh"
tree=$scratch/tree
source_copy "$root" "$tree"
readme_block "$root/README.md" arm64-build >"$scratch/arm64-build.sh"
[ -s "$scratch/arm64-build.sh" ] || { echo "README.md: no block marked linux-step: arm64-build" >&2; exit 1; }
echo "-- the README's aarch64 steps"
(cd "$tree" && CMAKE_BUILD_PARALLEL_LEVEL=$jobs bash -e "$scratch/arm64-build.sh" >"$scratch/readme.log" 2>&1) || {
    cat "$scratch/readme.log"
    exit 1
}
build=$tree/build-arm64
cmake -S "$tree" -B "$build" -DKEYHOLD_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --parallel "$jobs" >/dev/null
echo "-- the test suite under qemu-aarch64"
# Emulated code runs several times slower, and the windowed tests wait for the X server with deadlines set
# for native speed: one that misses its deadline under load is given two more tries.
ctest --test-dir "$build" --output-on-failure --parallel "$jobs" --timeout 300 --repeat until-pass:3 \
    >"$scratch/ctest.log" 2>&1 || { cat "$scratch/ctest.log"; exit 1; }
tail -n 3 "$scratch/ctest.log"

failures=0
. "$root/tools/test-stages/lib/check.sh"

echo "-- the same bits as x86-64"
"$native/keyhold-render" -q --demo "$scratch/x86_64" >/dev/null
"$build/keyhold-render" -q --demo "$scratch/aarch64" >/dev/null
for file in demo-in.wav demo.mid demo-out.wav; do
    check "demo: $file" cmp "$scratch/x86_64/$file" "$scratch/aarch64/$file"
done
# A second session with every parameter away from its default and odd blocks, through each build's module.
options=(-q --slope-ms 40 --velocity-influence 0.7 --floor-db -12 --block 37)
"$native/keyhold-render" "${options[@]}" "$scratch/x86_64/demo-in.wav" "$scratch/x86_64/demo.mid" \
    "$scratch/x86_64/session.wav"
"$build/keyhold-render" "${options[@]}" "$scratch/x86_64/demo-in.wav" "$scratch/x86_64/demo.mid" \
    "$scratch/aarch64/session.wav"
check "session with every parameter set" cmp "$scratch/x86_64/session.wav" "$scratch/aarch64/session.wav"
"$native/keyhold-render" -q "$scratch/x86_64/demo-in.wav" "$scratch/x86_64/demo.mid" "$scratch/x86_64/plain.wav"

echo "-- packages"
deb=$build/packages/keyhold_${version}_arm64.deb
tgz=$build/packages/keyhold-${version}-linux-aarch64.tar.gz
check "keyhold_${version}_arm64.deb made" test -f "$deb"
check "keyhold-${version}-linux-aarch64.tar.gz made" test -f "$tgz"
check "the .deb is for arm64" sh -c "dpkg-deb -f '$deb' Architecture | grep -qx arm64"
if command -v lintian >/dev/null; then
    check "lintian finds no error" lintian --fail-on error "$deb"
fi
dpkg-deb -x "$deb" "$scratch/deb"
for file in usr/lib/vst/Keyhold.so usr/lib/vst3/Keyhold.vst3/Contents/aarch64-linux/Keyhold.so \
    usr/lib/lv2/Keyhold.lv2/keyhold_dsp.so usr/lib/clap/Keyhold.clap usr/bin/keyhold-render; do
    check "$file is aarch64 code" sh -c "file -L '$scratch/deb/$file' | grep -q 'ARM aarch64'"
done
check "the archive holds the same plug-in" sh -c "tar -xzf '$tgz' -C '$scratch' && cmp '$scratch/deb/usr/lib/vst/Keyhold.so' '$scratch/keyhold-${version}-linux-aarch64/lib/vst/Keyhold.so'"

echo "-- the arm64 .deb installed through multiarch"
if dpkg-query -W -f='${Status}' keyhold 2>/dev/null | grep -q 'install ok installed'; then
    echo "  skipped: another keyhold package is installed here"
else
    installed=1
    check "apt-get install" env DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$deb"
    check "the installed keyhold-render finds the installed plug-in" sh -c \
        "/usr/bin/keyhold-render --info | grep -q '/usr/lib/vst/Keyhold.so'"
    check "the installed tool and plug-in render the x86-64 bits" sh -c \
        "/usr/bin/keyhold-render -q --plugin /usr/lib/vst/Keyhold.so '$scratch/x86_64/demo-in.wav' \
         '$scratch/x86_64/demo.mid' '$scratch/installed.wav' && cmp '$scratch/installed.wav' '$scratch/x86_64/plain.wav'"
    check "apt-get purge" env DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq keyhold:arm64
    installed=0
    check "nothing left in /usr/lib/vst3" test ! -e /usr/lib/vst3/Keyhold.vst3
fi
[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
