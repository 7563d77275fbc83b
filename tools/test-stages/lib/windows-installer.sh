# Sourced by the Windows stages (not a stage itself). installer_check BUILD ARCH: the installer that cpack made
# in BUILD (ARCH x64 or x86) under wine, as a user would run it silently: `/S /D=FOLDER` installs, every file
# lands in its folder, the uninstaller is listed under the system's Uninstall key, the installed plug-ins load
# (keyhold-installed-check, a host of our own), and the uninstaller the key names, run with /S, leaves the
# prefix's files and registry as they were. Needs WINEPREFIX set and wine's server running; counts failures
# in $failures through check().
installer_check() {
    local build=$1 arch=$2 version setup c program common key view vst2 bundle_arch
    version=$(sed -n 's/^project(Keyhold VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
    setup=$build/packages/keyhold-$version-windows-$arch-setup.exe
    c=$WINEPREFIX/drive_c
    local uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
    if [ "$arch" = x64 ]; then
        program="Program Files" key="$uninstall\Keyhold" view=/reg:64 bundle_arch=x86_64-win
    else
        # A 32-bit program: on 64-bit Windows, the folders and the registry view of 32-bit programs.
        program="Program Files" key="$uninstall\Keyhold (32-bit)" view=/reg:32 bundle_arch=x86-win
        [ -d "$c/Program Files (x86)" ] && program="Program Files (x86)"
    fi
    common="$program/Common Files"
    # /D= takes no quotes, so the folder given has no blank (wine would quote the argument).
    vst2="Plug-ins/VST2"
    echo "-- the installer, $(basename "$setup") ($(stat -c %s "$setup" 2>/dev/null || echo missing) bytes)"
    check "cpack made it" test -f "$setup"
    [ -f "$setup" ] || return 0

    # The prefix's files and registry; what changes besides: the temporary files of the run.
    prefix_state() {
        (cd "$c" && find . -path './users/*/Temp' -prune -o -path './users/*/AppData/Local/Temp' -prune -o \
            -path './windows/temp' -prune -o -printf '%y %p\n' | sort)
        # The registry's keys, as the server saved them when it ended (without their times).
        sed -n 's/^\(\[.*\]\) [0-9]*$/\1/p' "$WINEPREFIX/system.reg" | sort
    }
    # A server kept running (wineserver -p) would never end: wait for each program through one that ends
    # with the last of them.
    wineserver -k >/dev/null 2>&1 || true
    wineserver -w || true
    prefix_state >"$scratch/prefix-before"

    wine "$setup" /S "/D=C:\\${vst2//\//\\}" </dev/null >/dev/null 2>&1 || true
    wineserver -w || true
    check "Keyhold.dll in the folder given with /D= (C:\\${vst2//\//\\})" test -f "$c/$vst2/Keyhold.dll"
    check "the VST3 bundle in $program\\Common Files\\VST3" \
        test -f "$c/$common/VST3/Keyhold.vst3/Contents/$bundle_arch/Keyhold.vst3"
    if [ "$arch" = x64 ]; then
        check "Keyhold.clap in $program\\Common Files\\CLAP" test -f "$c/$common/CLAP/Keyhold.clap"
    else
        check "no CLAP folder made (the 32-bit build has no CLAP plug-in)" test ! -e "$c/$common/CLAP"
    fi
    check "README.txt, LICENSE.txt, NOTICE.txt, Uninstall.exe in $program\\Keyhold" sh -c "
        cd '$c/$program/Keyhold' && [ -f README.txt ] && [ -f LICENSE.txt ] && [ -f NOTICE.txt ] &&
        [ -f Uninstall.exe ]"
    local listed quiet
    listed=$(wine reg query "$key" "$view" 2>/dev/null | tr -d '\r')
    check "listed under the Uninstall key as Keyhold $version" grep -q "DisplayName.*Keyhold $version" <<<"$listed"
    quiet=$(echo "$listed" | sed -n 's/^ *QuietUninstallString *REG_SZ *//p')

    local load=(--vst2 "C:\\${vst2//\//\\}\\Keyhold.dll" --vst3 "C:\\$program\\Common Files\\VST3\\Keyhold.vst3")
    [ "$arch" = x64 ] && load+=(--clap "C:\\$program\\Common Files\\CLAP\\Keyhold.clap")
    if "$build/wine-run.sh" "$build/tests/windows/keyhold-installed-check.exe" "${load[@]}" >"$scratch/load.txt" 2>&1; then
        sed 's/^/   | /' "$scratch/load.txt"
        echo "  ok    the installed plug-ins load"
    else
        sed 's/^/   | /' "$scratch/load.txt"
        echo "  FAIL  the installed plug-ins load"
        failures=$((failures + 1))
    fi

    check "the Uninstall key names a silent uninstaller" test -n "$quiet"
    if [ -n "$quiet" ]; then
        # The uninstaller copies itself away, starts the copy and returns at once: wait for the copy too.
        local exe=${quiet#\"}
        exe=${exe%%\"*}
        # shellcheck disable=SC2086 # the options after the quoted program
        wine "$exe" ${quiet##*\" } </dev/null >/dev/null 2>&1 || true
        wineserver -w || true
    fi
    prefix_state >"$scratch/prefix-after"
    if diff "$scratch/prefix-before" "$scratch/prefix-after" >"$scratch/prefix-diff"; then
        echo "  ok    the uninstaller leaves no file, folder or registry key behind"
    else
        sed 's/^/   | /' "$scratch/prefix-diff" | head -n 20
        echo "  FAIL  the uninstaller leaves something behind"
        failures=$((failures + 1))
    fi
}
