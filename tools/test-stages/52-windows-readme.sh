#!/usr/bin/env bash
# Follows the Windows build steps of docs/building.md word for word, as a user on a fresh machine would: the
# first command block of its "## Windows" section runs in a copy of the source tree (what git tracks or would
# track, no build folders), so the build makes a wine prefix of its own as it would there. Then checks what
# the steps promise: the DLL, stripped, with its version resource, the .zip with the plug-ins and the
# Windows note, the installer and SHA256SUMS. Last, the release packages are built once more in another copy
# (the same configuration without the tests, the packages only) and must be the same bytes.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d /tmp/keyhold-readme.XXXXXX)
unset WINEPREFIX
cleanup() {
    WINEPREFIX=$scratch/keyhold/build-windows/wine-prefix wineserver -k >/dev/null 2>&1 || true
    rm -rf "$scratch"
}
trap cleanup EXIT

# The block: the first run of indented lines after the heading, continuation lines joined.
steps=$scratch/steps.sh
awk '/^## Windows$/ { inside = 1; next }
     inside && /^## / { exit }
     inside && /^    / { sub(/^    /, ""); print; started = 1; next }
     inside && started && !/^    / { exit }' "$root/docs/building.md" >"$steps"
[ -s "$steps" ] || { echo "docs/building.md: no command block under ## Windows" >&2; exit 1; }
echo "-- the steps:"
sed 's/^/   | /' "$steps"

source "$root/tools/test-stages/lib/readme-steps.sh"
tree=$scratch/keyhold
source_copy "$root" "$tree"
# Both builds' files carry the source's commit time, which the copies (no git history) cannot look up.
SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct 2>/dev/null || true)
[ -n "$SOURCE_DATE_EPOCH" ] && export SOURCE_DATE_EPOCH
(cd "$tree" && bash -euo pipefail "$steps")

failures=0
check() {
    if eval "$2"; then
        echo "  ok    $1"
    else
        echo "  FAIL  $1"
        failures=$((failures + 1))
    fi
}
dll=$tree/build-windows/Keyhold.dll
zip=$tree/build-windows/packages/keyhold-1.0.0-windows-x64.zip
check "Keyhold.dll built" '[ -f "$dll" ]'
check "Keyhold.dll stripped (no symbol table)" \
    '[ -f "$dll" ] && ! x86_64-w64-mingw32-objdump -h "$dll" | grep -q "\.debug_"'
# The resource's texts are UTF-16: each name, then its value.
check "Keyhold.dll carries a version resource (product Keyhold, 1.0.0)" \
    '[ -f "$dll" ] && strings -el "$dll" | grep -A1 -x ProductVersion | grep -qx 1.0.0 &&
     strings -el "$dll" | grep -A1 -x ProductName | grep -qx Keyhold'
check "the .zip made" '[ -f "$zip" ]'
if [ -f "$zip" ]; then
    listing=$(cd "$scratch" && cmake -E tar tf "$zip")
    echo "$listing" | sed 's/^/   | /'
    files="Keyhold.dll README.txt LICENSE.txt NOTICE.txt"
    if [ -f "$tree/build-windows/Keyhold.clap" ]; then
        files+=" Keyhold.clap"
    fi
    if [ -d "$tree/build-windows/Keyhold.vst3" ]; then
        files+=" Keyhold.vst3/Contents/x86_64-win/Keyhold.vst3"
    fi
    for file in $files; do
        check "the .zip holds $file" 'echo "$listing" | grep -q "^keyhold-1.0.0-windows-x64/$file$"'
    done
fi
packages=$tree/build-windows/packages
check "the .zip's README.txt is the Windows note" \
    '(cd "$scratch" && unzip -p "$zip" keyhold-1.0.0-windows-x64/README.txt | grep -q "Common Files.VST3")'
check "the installer made" '[ -f "$packages/keyhold-1.0.0-windows-x64-setup.exe" ]'
check "SHA256SUMS holds both, and they match" \
    '(cd "$packages" && [ "$(wc -l <SHA256SUMS)" -eq 2 ] && sha256sum -c --quiet SHA256SUMS)'

echo "-- the packages built again in another tree"
again=$scratch/again/keyhold
source_copy "$root" "$again"
configure=$(sed -n '/^cmake -S/,/[^\\]$/p' "$steps" | tr -d '\\\n')
(cd "$again" && eval "$configure -DKEYHOLD_BUILD_TESTS=OFF" >/dev/null && cmake --build build-windows >/dev/null &&
    cd build-windows && cpack >/dev/null)
check "the same bytes: the .zip, the installer, SHA256SUMS" 'diff -r "$packages" "$again/build-windows/packages"'
for module in Keyhold.dll Keyhold.clap Keyhold.vst3/Contents/x86_64-win/Keyhold.vst3; do
    check "the same bytes: $module" 'cmp -s "$tree/build-windows/$module" "$again/build-windows/$module"'
done
(cd "$packages" && ls -l | awk 'NR > 1 { print "   | " $NF ": " $5 " bytes" }')
echo "the DLL: $(stat -c %s "$dll" 2>/dev/null || echo missing) bytes"
[ "$failures" -eq 0 ] || { echo "Windows build steps: $failures check(s) failed"; exit 1; }
echo "Windows build steps: all checks passed"
