#!/usr/bin/env bash
# check-real-hosts.sh PLUGIN.so
# Runs the plug-in scanners of three real VST 2 hosts (Ardour, Qtractor, MuSE) on PLUGIN.so and checks what
# each wrote about it. The scanners' exit status means nothing, so only their output is judged. Every home
# and XDG folder points into a temporary folder, so nothing of the user's host setup is read or changed.
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: $0 PLUGIN.so" >&2; exit 2; }
plugin=$(realpath "$1")
editor=1 # every host must see the plug-in's own window

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export HOME=$scratch/home XDG_CACHE_HOME=$scratch/cache XDG_CONFIG_HOME=$scratch/config \
    XDG_DATA_HOME=$scratch/data XDG_STATE_HOME=$scratch/state XDG_RUNTIME_DIR=$scratch/runtime
mkdir -p "$HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_STATE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# Scanners run headless; a display in the caller's session must not change what they do.
unset DISPLAY WAYLAND_DISPLAY

failures=0
# expect HOST WHAT EXTENDED-REGEX FILE
expect() {
    if grep -Eq -- "$3" "$4"; then
        echo "  ok    $1: $2"
    else
        echo "  FAIL  $1: $2 (no match for /$3/)"
        failures=$((failures + 1))
    fi
}
# show HOST FILE: prints what the host wrote, for the log
show() {
    echo "-- $1 wrote:"
    sed 's/^/   | /' "$2"
}
missing() {
    echo "  FAIL  $1: scanner $2 is not installed (tools/packages/test-hosts.txt)"
    failures=$((failures + 1))
}

keyhold_id=1265134692 # Khld
yes_no_editor=$([ "$editor" = 1 ] && echo 1 || echo 0)

# Ardour: writes an XML cache file per plug-in under its cache folder.
ardour=/usr/lib/ardour7/ardour-vst-scanner
if [ -x "$ardour" ]; then
    LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 "$ardour" -f "$plugin" >"$scratch/ardour.log" 2>&1 </dev/null || true
    report=$scratch/ardour.v2i
    cat "$XDG_CACHE_HOME"/ardour7/vst/*.v2i >"$report" 2>/dev/null || : >"$report"
    show Ardour "$report"
    expect Ardour "loads it" '<VST2Info ' "$report"
    expect Ardour "name" ' name="Keyhold"' "$report"
    expect Ardour "vendor" ' creator="Kestrelith"' "$report"
    expect Ardour "unique ID Khld" " id=\"$keyhold_id\"" "$report"
    expect Ardour "2 in, 2 out" ' n_inputs="2" n_outputs="2"' "$report"
    expect Ardour "MIDI input" ' n_midi_inputs="1"' "$report"
    expect Ardour "editor=$editor" " has_editor=\"$yes_no_editor\"" "$report"
else
    missing Ardour "$ardour"
fi

# Qtractor: reads "VST2:path" lines and prints one line per plug-in:
# VST|name|audio ins:outs|MIDI ins:outs|control ins:outs|flags|path|index|unique ID
qtractor=/usr/lib/x86_64-linux-gnu/qtractor/qtractor_plugin_scan
if [ -x "$qtractor" ]; then
    report=$scratch/qtractor.txt
    echo "VST2:$plugin" | timeout 60 "$qtractor" >"$report" 2>"$scratch/qtractor.log" || true
    show Qtractor "$report"
    expect Qtractor "loads it, name" '^VST\|Keyhold\|' "$report"
    expect Qtractor "2 in, 2 out" '^VST\|[^|]*\|2:2\|' "$report"
    expect Qtractor "MIDI input" '^VST\|[^|]*\|[^|]*\|1:0\|' "$report"
    expect Qtractor "3 parameters" '^VST(\|[^|]*){3}\|3:0\|' "$report"
    expect Qtractor "unique ID Khld" '\|0x4b686c64$' "$report"
    if [ "$editor" = 1 ]; then
        expect Qtractor "editor=1" '^VST(\|[^|]*){4}\|([^|]*,)?GUI[,|]' "$report"
    else
        expect Qtractor "editor=0" '^VST(\|[^|]*){4}\|([^|G]|G[^U]|GU[^I])*\|' "$report"
    fi
else
    missing Qtractor "$qtractor"
fi

# MuSE: writes an XML description into a file that must exist beforehand.
muse=$(command -v muse_plugin_scan || true)
if [ -n "$muse" ]; then
    report=$scratch/muse.xml
    : >"$report"
    timeout 60 "$muse" -t 16 -p -f "$plugin" -o "$report" >"$scratch/muse.log" 2>&1 </dev/null || true
    show MuSE "$report"
    expect MuSE "loads it, name" '<name>Keyhold</name>' "$report"
    expect MuSE "vendor" '<maker>Kestrelith</maker>' "$report"
    expect MuSE "unique ID Khld" "<uniqueID>$keyhold_id</uniqueID>" "$report"
    expect MuSE "2 in" '<inports>2</inports>' "$report"
    expect MuSE "2 out" '<outports>2</outports>' "$report"
    expect MuSE "3 parameters" '<ctlInports>3</ctlInports>' "$report"
    for name in slope velocity floor; do
        expect MuSE "parameter $name" "<port name=\"$name\" [^>]*type=\"10\"" "$report"
    done
    # Its VST flag bits 8 and 16 are the receiveVstEvents and receiveVstMidiEvent answers.
    flags=$(sed -n 's:.*<vstPluginFlags>\([0-9]*\)</vstPluginFlags>.*:\1:p' "$report")
    if [ $(((${flags:-0} & 24) == 24)) = 1 ]; then
        echo "  ok    MuSE: MIDI input"
    else
        echo "  FAIL  MuSE: MIDI input (vstPluginFlags ${flags:-missing})"
        failures=$((failures + 1))
    fi
    # Its plug-in flag bit 1 is "has an editor"; the element is left out when no bit is set.
    gui=$(sed -n 's:.*<pluginFlags>\([0-9]*\)</pluginFlags>.*:\1:p' "$report")
    if [ $((${gui:-0} & 1)) = "$editor" ]; then
        echo "  ok    MuSE: editor=$editor"
    else
        echo "  FAIL  MuSE: editor=$editor (pluginFlags ${gui:-missing})"
        failures=$((failures + 1))
    fi
else
    missing MuSE muse_plugin_scan
fi

if [ "$failures" -ne 0 ]; then
    echo "real hosts: $failures check(s) failed"
    exit 1
fi
echo "real hosts: all checks passed (editor expected: $editor)"
