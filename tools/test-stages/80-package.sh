#!/usr/bin/env bash
# Runs the README's Linux steps word for word, as a user on a fresh machine would, and checks that each file
# lands where the README's table says and that nothing is left after each removal: the build, `sudo cmake
# --install` and its uninstaller, the ~/.local install and its removal, `cpack` and `apt-get install` of the
# .deb, `apt-get remove`. The blocks are read from the README (tools/test-stages/lib/readme-steps.sh), so the
# README and this stage cannot drift apart. Run as root, the steps run twice: as root, and as a normal user
# with sudo that the stage creates (and removes again), each in a fresh copy of the source tree. Run by a user,
# they run once, as that user.
# While the package is installed in the first run, the .deb is checked by lintian (no error allowed) and three
# real hosts must find Keyhold without being told where: MusE by its own start-up scan, Ardour by scanning
# the VST folders it reports itself and listing the plug-in; the VST3 bundle in Ardour's list from its
# default VST3 folders; the LV2 bundle through lilv's default path and Ardour's list; then the three hosts'
# scanners (Qtractor's only searches from its window, so it is given the installed file) report the installed
# plug-in in full; and the installed keyhold-render and keyhold-test-host find the installed plug-in. The two
# runs' packages must be the same bytes, and SHA256SUMS must hold their checksums.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/tools/test-stages/lib/readme-steps.sh"
readme=$root/README.md
version=$(sed -n 's/^project(Keyhold VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
arch=$(dpkg --print-architecture)
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
# The README's build runs ninja on every core; the test command may ask for fewer.
[ -n "${KEYHOLD_JOBS:-}" ] && export CMAKE_BUILD_PARALLEL_LEVEL=$KEYHOLD_JOBS
user=keyhold-readme

scratch=$(mktemp -d /tmp/keyhold-package.XXXXXX)
chmod 755 "$scratch"
muse_pid=""
made_user=0
cleanup() {
    [ -n "$muse_pid" ] && kill -KILL "$muse_pid" 2>/dev/null || true
    # A run stopped half-way still takes its install away again.
    if [ -f /usr/local/share/keyhold/uninstall.sh ]; then
        $sudo sh /usr/local/share/keyhold/uninstall.sh >/dev/null 2>&1 || true
    fi
    if dpkg-query -W -f='${Status}' keyhold 2>/dev/null | grep -q 'install ok installed'; then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y -qq keyhold >/dev/null 2>&1 || true
    fi
    if [ "$made_user" = 1 ]; then
        rm -f /etc/sudoers.d/$user
        userdel -r "$user" >/dev/null 2>&1 || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

failures=0
. "$root/tools/test-stages/lib/check.sh"

for step in build install uninstall home-install home-uninstall package package-remove; do
    readme_block "$readme" "$step" >"$scratch/$step.sh"
    [ -s "$scratch/$step.sh" ] || { echo "README.md: no block marked linux-step: $step" >&2; exit 1; }
done
mapfile -t local_files < <(readme_files "$readme" 1)
mapfile -t package_files < <(readme_files "$readme" 2)
[ ${#local_files[@]} -gt 0 ] && [ ${#package_files[@]} -gt 0 ] || {
    echo "README.md: no table marked linux-files" >&2
    exit 1
}

# as WHO COMMAND...: runs a command as root (WHO = root: the caller) or as the stage's user, in a login shell's
# environment (HOME, USER), in the user's copy of the tree.
as() {
    local who=$1
    shift
    if [ "$who" = "$user" ]; then
        sudo -H -u "$user" env -C "$tree" "$@"
    else
        env -C "$tree" "$@"
    fi
}
# step WHO NAME: runs the README's block NAME as WHO, answering yes to any question (apt-get asks before a
# removal), and shows its output when it fails.
step() {
    local who=$1 name=$2
    echo "-- $name, as $who:"
    sed 's/^/   | /' "$scratch/$name.sh"
    if as "$who" bash -euo pipefail "$scratch/$name.sh" < <(yes) >"$scratch/$name.log" 2>&1; then
        echo "  ok    the README's $name steps"
    else
        sed 's/^/   | /' "$scratch/$name.log" | tail -n 40
        echo "  FAIL  the README's $name steps"
        failures=$((failures + 1))
        return 1
    fi
}
# in_place ROOT PATH...: each file is there (a folder, given with a trailing /, is there and not empty)
in_place() {
    local base=$1 path
    shift
    for path in "$@"; do
        path=$base${path#/usr/local}
        case $path in
        */) check "$path" sh -c "[ -n \"\$(ls -A '$path' 2>/dev/null)\" ]" ;;
        *) check "$path" test -f "$path" ;;
        esac
    done
}
# snapshot FOLDER: every path below FOLDER, with its type
snapshot() { find "$1" -printf '%y %p\n' 2>/dev/null | sort || true; }
# nothing_left WHAT BEFORE FOLDER: the folder holds just what it held before
nothing_left() {
    snapshot "$3" >"$scratch/after"
    if diff "$2" "$scratch/after" >"$scratch/diff"; then
        echo "  ok    nothing left after $1"
    else
        sed 's/^/   | /' "$scratch/diff" | head -n 20
        echo "  FAIL  $1 leaves files or folders behind"
        failures=$((failures + 1))
    fi
}

# home_steps WHO HOME: the install into ~/.local and its removal
home_steps() {
    local who=$1 home=$2
    snapshot "$home/.local" >"$scratch/before-home"
    step "$who" home-install || return 0
    in_place "$home/.local" "${local_files[@]}"
    check "~/.vst3/Keyhold.vst3 leads to the bundle" \
        test -f "$home/.vst3/Keyhold.vst3/Contents/$(uname -m)-linux/Keyhold.so"
    check "~/.clap/Keyhold.clap leads to the plug-in" test -f "$home/.clap/Keyhold.clap"
    step "$who" home-uninstall || return 0
    nothing_left "the ~/.local uninstaller" "$scratch/before-home" "$home/.local"
    check "the links are gone" test ! -e "$home/.vst3/Keyhold.vst3" -a ! -e "$home/.clap/Keyhold.clap"
}

# readme_run WHO: the README's steps in order, each checked
readme_run() {
    local who=$1 home
    tree=$scratch/$who/keyhold
    source_copy "$root" "$tree"
    if [ "$who" = "$user" ]; then
        chown -R "$user:" "$scratch/$who"
        home=$(getent passwd "$user" | cut -d: -f6)
    else
        home=$HOME
    fi
    step "$who" build || return 0

    snapshot /usr/local >"$scratch/before-local"
    step "$who" install || return 0
    in_place /usr/local "${local_files[@]}"
    check "the plug-in is stripped" sh -c "file /usr/local/lib/vst/Keyhold.so | grep -q ', stripped'"
    check "keyhold-render is stripped" sh -c "file /usr/local/bin/keyhold-render | grep -q ', stripped'"
    check "keyhold-render's manual page" sh -c "gzip -dc /usr/local/share/man/man1/keyhold-render.1.gz |
        grep -q '^.TH'"
    check "keyhold-test-host's manual page" sh -c "gzip -dc /usr/local/share/man/man1/keyhold-test-host.1.gz |
        grep -q '^.TH'"
    step "$who" uninstall || return 0
    nothing_left "the uninstaller" "$scratch/before-local" /usr/local

    if [ -e "$home/.local/share/keyhold" ] || [ -e "$home/.vst3/Keyhold.vst3" ] || [ -e "$home/.clap/Keyhold.clap" ]; then
        echo "  skip  the ~/.local steps: $home holds a Keyhold install of its own"
    else
        home_steps "$who" "$home"
    fi

    if dpkg-query -W -f='${Status}' keyhold 2>/dev/null | grep -q 'install ok installed'; then
        echo "  FAIL  a keyhold package is installed already; remove it first"
        exit 1
    fi
    snapshot /usr >"$scratch/before-usr"
    # The package step runs after `sudo cmake --install`, whose root-owned install_manifest.txt is still there.
    step "$who" package || return 0
    in_place "" "${package_files[@]}"
    deb=$tree/build-release/packages/keyhold_${version}_${arch}.deb
    tarball=$tree/build-release/packages/keyhold-${version}-linux-$(uname -m).tar.gz
    check "$(basename "$tarball")" sh -c "tar -tzf '$tarball' | grep -qx 'keyhold-$version-linux-$(uname -m)/lib/vst/Keyhold.so'"
    check ".deb: version $version" sh -c "dpkg-deb -f '$deb' Version | grep -qx '$version'"
    check ".deb: section sound" sh -c "dpkg-deb -f '$deb' Section | grep -qx sound"
    check ".deb: depends on libxcb1 (dpkg-shlibdeps)" sh -c "dpkg-deb -f '$deb' Depends | grep -q 'libxcb1'"
    check ".deb: no uninstaller (apt-get removes the package)" sh -c "! dpkg-deb -c '$deb' | grep -q uninstall"
    if [ "$who" = "$first" ]; then
        echo "-- lintian"
        lintian --fail-on error "$deb" | sed 's/^/   | /' || {
            echo "  FAIL  lintian reports errors"
            failures=$((failures + 1))
        }
        installed_checks
    fi
    step "$who" package-remove || return 0
    nothing_left "apt-get remove" "$scratch/before-usr" /usr
    # Each run builds in a tree of its own: the packages must come out byte for byte the same.
    if [ -d "$scratch/packages" ]; then
        check "the same packages, byte for byte, as the run before (SHA256SUMS)" \
            diff -r "$scratch/packages" "$tree/build-release/packages"
    else
        cp -r "$tree/build-release/packages" "$scratch/packages"
        (cd "$scratch/packages" && sha256sum -c SHA256SUMS | sed 's/^/   | /')
        ls -l "$scratch/packages" | sed -n 's/^\S* *\S* *\S* *\S* *\([0-9]*\) .* \(\S*\)$/   | \2: \1 bytes/p'
    fi
}

# What hosts and tools find of the installed package (the first run only).
installed_checks() {
# (not indented: the Lua scripts are here-documents)
plugin=/usr/lib/vst/Keyhold.so
check "installed $plugin" test -f "$plugin"
# The LV2 bundle, where the build makes one.
lv2_uri=""
if [ -f /usr/lib/lv2/Keyhold.lv2/manifest.ttl ]; then
    lv2_uri=$(sed -n 's/^set(KEYHOLD_LV2_URI "\(.*\)")$/\1/p' "$root/source/lv2/CMakeLists.txt")
    echo "  ok    installed /usr/lib/lv2/Keyhold.lv2 ($lv2_uri)"
fi

# Each host below starts from an empty home and empty XDG folders, so that only its built-in defaults count.
fresh_home() {
    local home=$scratch/$1
    mkdir -p "$home/cache" "$home/config" "$home/data" "$home/runtime"
    chmod 700 "$home/runtime"
    echo env -u DISPLAY -u WAYLAND_DISPLAY -u VST_PATH -u LXVST_PATH HOME="$home" XDG_CACHE_HOME="$home/cache" \
        XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_RUNTIME_DIR="$home/runtime"
}

echo "-- MusE: its start-up plug-in scan"
# MusE scans its default plug-in folders as it starts and writes what it found into its cache; it keeps
# running afterwards (dummy audio, no window system), so it is stopped once the cache has been written.
muse_env=$(fresh_home muse)
muse_cache=$scratch/muse/cache/MusE/MusE/scanner/linux_vst_plugins.scan
if command -v muse >/dev/null; then
    $muse_env QT_QPA_PLATFORM=offscreen muse -a -p -S -I -2 </dev/null >"$scratch/muse.log" 2>&1 &
    muse_pid=$!
    for _ in $(seq 600); do
        [ -s "$muse_cache" ] && grep -q '</muse>' "$muse_cache" && break
        kill -0 "$muse_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -KILL "$muse_pid" 2>/dev/null || true
    wait "$muse_pid" 2>/dev/null || true
    muse_pid=""
    check "MusE found Keyhold at $plugin" grep -q "$plugin" "$muse_cache"
    check "MusE: name, maker" sh -c "grep -q '<name>Keyhold</name>' '$muse_cache' &&
        grep -q '<maker>Kestrelith</maker>' '$muse_cache'"
else
    echo "  FAIL  MusE is not installed (tools/packages/test-hosts.txt)"
    failures=$((failures + 1))
fi

echo "-- Ardour: its default VST folders, its scanner, its plug-in list"
# Ardour runs its scanner on every .so in its VST folders and lists what the scanner cached; a plug-in
# outside those folders stays unlisted even when cached. The folders are the ones Ardour reports.
ardour_env="$(fresh_home ardour) LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH=/usr/share/ardour7
    ARDOUR_CONFIG_PATH=/etc/ardour7 ARDOUR_DLL_PATH=/usr/lib/ardour7"
cat >"$scratch/path.lua" <<'LUA'
print("lxvst-path=" .. ARDOUR.config():get_plugin_path_lxvst())
LUA
ardour_path=$($ardour_env timeout 60 /usr/lib/ardour7/luasession "$scratch/path.lua" </dev/null 2>/dev/null |
    sed -n 's/^lxvst-path=//p' || true)
echo "   | $ardour_path"
IFS=: read -r -a folders <<<"$ardour_path"
for folder in "${folders[@]}"; do
    [ -d "$folder" ] || continue
    find "$folder" -name '*.so' -print0 2>/dev/null |
        xargs -0 -r -n 1 $ardour_env timeout 60 /usr/lib/ardour7/ardour-vst-scanner >/dev/null 2>&1 || true
done
# VST3: Ardour's built-in folders (~/.vst3, /usr/local/lib/vst3, /usr/lib/vst3) when its setting is empty.
if [ -d /usr/lib/vst3/Keyhold.vst3 ]; then
    find /usr/local/lib/vst3 /usr/lib/vst3 -maxdepth 1 -name '*.vst3' -print0 2>/dev/null |
        xargs -0 -r -n 1 $ardour_env timeout 60 /usr/lib/ardour7/ardour-vst3-scanner >/dev/null 2>&1 || true
fi
cat >"$scratch/list.lua" <<LUA
io.stdout:setvbuf("no")
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
local session = create_session("$scratch/ardour/session", "session", 48000)
local info = ARDOUR.LuaAPI.new_plugin_info("Keyhold", ARDOUR.PluginType.LXVST)
if info and not info:isnil() then print("listed=" .. info.name .. "|" .. info.creator .. "|" .. info.path) end
local lv2 = ARDOUR.LuaAPI.new_plugin_info("$lv2_uri", ARDOUR.PluginType.LV2)
if lv2 and not lv2:isnil() then print("listed-lv2=" .. lv2.name .. "|" .. lv2.creator) end
local vst3 = ARDOUR.LuaAPI.new_plugin_info("Keyhold", ARDOUR.PluginType.VST3)
if vst3 and not vst3:isnil() then print("listed-vst3=" .. vst3.name .. "|" .. vst3.creator .. "|" .. vst3.path) end
LUA
# Its Lua session sometimes crashes while closing; what it printed before counts.
$ardour_env timeout 120 /usr/lib/ardour7/luasession "$scratch/list.lua" </dev/null >"$scratch/list.txt" 2>/dev/null ||
    true
listed=$(sed -n 's/^listed=//p' "$scratch/list.txt")
echo "   | ${listed:-(not listed)}"
check "Ardour lists Keyhold by Kestrelith from $plugin" test "$listed" = "Keyhold|Kestrelith|$plugin"
if [ -d /usr/lib/vst3/Keyhold.vst3 ]; then
    listed=$(sed -n 's/^listed-vst3=//p' "$scratch/list.txt")
    echo "   | VST3: ${listed:-(not listed)}"
    check "Ardour lists the VST3 plug-in from /usr/lib/vst3/Keyhold.vst3" \
        sh -c "echo '$listed' | grep -q '^Keyhold|Kestrelith|/usr/lib/vst3/Keyhold.vst3/'"
fi
if [ -n "$lv2_uri" ]; then
    listed=$(sed -n 's/^listed-lv2=//p' "$scratch/list.txt")
    echo "   | LV2: ${listed:-(not listed)}"
    check "Ardour lists the LV2 plug-in $lv2_uri" test "$listed" = "Keyhold|Kestrelith"
    lv2ls_env=$(fresh_home lv2ls)
    check "lilv's default LV2 path (lv2ls) finds $lv2_uri" sh -c "$lv2ls_env env -u LV2_PATH lv2ls | grep -qx '$lv2_uri'"
fi

if [ -f /usr/lib/clap/Keyhold.clap ]; then
    echo "-- Qtractor's scanner on the installed CLAP plug-in"
    qtractor_env=$(fresh_home qtractor)
    echo "CLAP:/usr/lib/clap/Keyhold.clap" | $qtractor_env QT_QPA_PLATFORM=offscreen timeout 60 \
        /usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan >"$scratch/clap.txt" 2>/dev/null || true
    sed 's/^/   | /' "$scratch/clap.txt"
    check "Qtractor loads /usr/lib/clap/Keyhold.clap" grep -q '^CLAP|Keyhold|2:2|1:0|3:0|' "$scratch/clap.txt"
fi

echo "-- the three scanners on the installed plug-in"
"$root/tools/hosts/check-real-hosts.sh" "$plugin" || failures=$((failures + 1))

echo "-- the installed keyhold-render"
if /usr/bin/keyhold-render --info >"$scratch/info.txt" 2>&1; then
    check "keyhold-render --info finds the installed plug-in by itself" grep -q "$plugin" "$scratch/info.txt"
else
    sed 's/^/   | /' "$scratch/info.txt"
    echo "  FAIL  keyhold-render --info (no --plugin) does not find $plugin"
    failures=$((failures + 1))
fi

echo "-- the installed keyhold-test-host"
# Without a display it stops before its window, after loading the plug-in (whose first calls it logs).
env -u DISPLAY /usr/bin/keyhold-test-host --seconds 0 >"$scratch/test-host.txt" 2>&1 || true
check "keyhold-test-host loads the installed plug-in by itself" grep -qx want-midi "$scratch/test-host.txt"
}

first=$(id -un)
readme_run "$first"
if [ "$(id -u)" -eq 0 ]; then
    if id "$user" >/dev/null 2>&1; then
        echo "  FAIL  a user $user exists already; remove it first"
        exit 1
    fi
    useradd -m -s /bin/bash "$user"
    made_user=1
    echo "$user ALL=(ALL) NOPASSWD: ALL" >/etc/sudoers.d/$user
    chmod 440 /etc/sudoers.d/$user
    readme_run "$user"
fi

if [ "$failures" -ne 0 ]; then
    echo "packages: $failures check(s) failed"
    exit 1
fi
echo "packages: all checks passed"
