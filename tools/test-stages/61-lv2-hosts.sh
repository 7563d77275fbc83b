#!/usr/bin/env bash
# The LV2 bundle in LV2 tools and hosts nobody here wrote: lv2_validate, lilv's lv2ls/lv2info/lv2bench, jalv
# on a dummy JACK server, jalv.gtk3 showing the panel under Xvfb, and Ardour's headless Lua session. Each run
# gets a throwaway home; nothing of the user's setup is read or changed.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KEYHOLD_BUILD_DIR:-$root/build}
cmake --build "$build" --target KeyholdLv2 keyhold-render-panel >/dev/null
bundle=$build/lv2/Keyhold.lv2
uri=$(sed -n 's/^#define KEYHOLD_LV2_URI "\(.*\)"$/\1/p' "$build/source/lv2/include/lv2/bundle_identity.h")
[ -n "$uri" ] || { echo "no LV2 URI in the build" >&2; exit 1; }

source "$root/tools/test-stages/lib/host-checks.sh"
host_sandbox
jack_pid=""
xvfb_pid=""
gui_pid=""
cleanup() {
    for pid in "$gui_pid" "$xvfb_pid" "$jack_pid"; do
        [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
    done
    rm -rf "$scratch"
}
trap cleanup EXIT
export LV2_PATH=$build/lv2:/usr/lib/lv2

failures=0
# check WHAT COMMAND...: the command must succeed
check() {
    local what=$1
    shift
    if "$@" >"$scratch/out" 2>&1; then
        echo "  ok    $what"
    else
        echo "  FAIL  $what"
        sed 's/^/   | /' "$scratch/out"
        failures=$((failures + 1))
    fi
}
# expect WHAT EXTENDED-REGEX FILE
expect() {
    if grep -Eq -- "$2" "$3"; then
        echo "  ok    $1"
    else
        echo "  FAIL  $1 (no match for /$2/)"
        sed 's/^/   | /' "$3"
        failures=$((failures + 1))
    fi
}

echo "-- lv2_validate"
lv2_validate "$bundle"/*.ttl >"$scratch/validate" 2>&1 || true
grep -v '^Skipping' "$scratch/validate" | sed 's/^/   | /'
expect "no errors" '^Found 0 errors' "$scratch/validate"

echo "-- lilv"
lv2ls >"$scratch/ls" 2>&1 || true
expect "lv2ls finds it" "^$uri\$" "$scratch/ls"
lv2info "$uri" >"$scratch/info" 2>&1 || true
expect "lv2info: a gate" 'Class: +Gate Plugin' "$scratch/info"
expect "lv2info: requires urid:map" 'Required Features: http://lv2plug.in/ns/ext/urid#map' "$scratch/info"
expect "lv2info: X11 UI" 'Class: +http://lv2plug.in/ns/extensions/ui#X11UI' "$scratch/info"
sordi -i turtle -o ntriples "file://$bundle/keyhold.ttl" >"$scratch/triples" 2>/dev/null || true
expect "MIDI port supports midi:MidiEvent" 'atom#supports> <http://lv2plug.in/ns/ext/midi#MidiEvent>' "$scratch/triples"
check "lv2bench runs it" lv2bench "$uri"

echo "-- jalv on a dummy JACK server"
export JACK_DEFAULT_SERVER=keyhold-lv2-$$
jackd --no-realtime -d dummy -r 48000 -p 256 >"$scratch/jack.log" 2>&1 &
jack_pid=$!
sleep 2
(sleep 2; echo "floor = -6"; sleep 1) | timeout 20 jalv -s -c floor=-12 "$uri" >"$scratch/jalv" 2>&1 || true
expect "jalv loads it" "^Plugin: +$uri" "$scratch/jalv"
expect "jalv runs blocks of 256" '^Block length: +256' "$scratch/jalv"
expect "jalv sets a control" '^> floor = -6\.0+' "$scratch/jalv"

echo "-- jalv.gtk3 showing the panel under Xvfb"
# jalv.gtk3 embeds the X11 UI through suil's X11-in-Gtk3 wrapper. The pointer moves through XTest, and after
# each edit the panel's window must equal the VST 2 editor drawn off screen at the values the edit leaves.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$scratch/display" </dev/null >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.05
done
DISPLAY=":$(head -n 1 "$scratch/display")"
export DISPLAY NO_AT_BRIDGE=1
timeout 60 jalv.gtk3 -c slope=750 -c velocity_influence=0.25 "$uri" >"$scratch/jalv-gtk" 2>&1 &
gui_pid=$!
# The panel is the window of its size that suil's socket holds, in jalv's window named after the plug-in.
panel=""
for _ in $(seq 100); do
    top=$(xdotool search --name '^Keyhold$' 2>/dev/null | head -n 1 || true)
    [ -n "$top" ] && panel=$(xwininfo -tree -id "$top" 2>/dev/null |
        awk '/"jalv.gtk3"/ { below = 1; next } below && / 395x239\+/ { print $1; exit }' || true)
    [ -n "$panel" ] && break
    sleep 0.1
done
# shows WHAT SLOPE VELOCITY FLOOR (0 to 1): the panel equals the editor at these values within 3 s
shows() {
    local differ=""
    "$build/keyhold-render-panel" "$scratch/expected.png" "$2" "$3" "$4"
    for _ in $(seq 30); do
        import -window "$panel" "$scratch/shown.png" 2>/dev/null &&
            differ=$(compare -metric AE "$scratch/shown.png" "$scratch/expected.png" null: 2>&1) || true
        [ "$differ" = 0 ] && break
        sleep 0.1
    done
    if [ "$differ" = 0 ]; then
        echo "  ok    $1"
    else
        echo "  FAIL  $1 (${differ:-no picture}: pixels differ)"
        failures=$((failures + 1))
    fi
}
# on the panel: xdotool steps with the window's coordinates
on_panel() {
    local steps=()
    for step in "$@"; do
        # shellcheck disable=SC2206
        steps+=($step sleep 0.1)
    done
    xdotool "${steps[@]}" || true
}
if [ -z "$panel" ]; then
    echo "  FAIL  jalv.gtk3 shows the panel"
    sed 's/^/   | /' "$scratch/jalv-gtk"
    failures=$((failures + 1))
else
    move="mousemove --window $panel"
    shows "the host's values at the start" 0.5 0.25 0
    on_panel "$move 103 75" "mousedown 1" "$move 153 75" "$move 203 75" "mouseup 1"
    shows "a drag of the slope" 0.7 0.25 0
    on_panel "$move 153 179" "mousedown 1" "keydown shift" "$move 253 179" "mouseup 1" "keyup shift"
    shows "a Shift drag of the floor" 0.7 0.25 0.54
    on_panel "keydown ctrl" "$move 100 127" "click 1" "keyup ctrl"
    shows "a Ctrl+click on the velocity influence" 0.7 1 0.54
fi
kill "$gui_pid" "$xvfb_pid" 2>/dev/null && wait "$gui_pid" "$xvfb_pid" 2>/dev/null || true
gui_pid=""
xvfb_pid=""
unset DISPLAY
kill "$jack_pid" 2>/dev/null && wait "$jack_pid" 2>/dev/null || true
jack_pid=""

echo "-- Ardour, headless"
if [ -x /usr/lib/ardour7/luasession ]; then
    cat >"$scratch/load.lua" <<LUA
AudioEngine:set_backend("None (Dummy)", "", "")
AudioEngine:start(false)
assert(create_session("$scratch/session", "lv2check", 48000), "no session")
local p = ARDOUR.LuaAPI.new_plugin(Session, "$uri", ARDOUR.PluginType.LV2, "")
assert(not p:isnil(), "plug-in not found")
print("RESULT name=" .. p:to_insert():plugin(0):name())
local track = Session:new_audio_track(2, 2, nil, 1, "gate", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
assert(track:add_processor_by_index(p, 0, nil, true) == 0, "cannot insert")
ARDOUR.LuaAPI.set_processor_param(p, 2, -6.0)
Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(1000000)
print("RESULT floor=" .. ARDOUR.LuaAPI.get_processor_param(p, 2, true) .. " active=" .. tostring(p:active())
      .. " rolled=" .. tostring(Session:transport_sample() > 0))
LUA
    # The result is printed before the session closes, which now and then aborts in Ardour itself.
    LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 \
        ARDOUR_DLL_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/luasession "$scratch/load.lua" \
        >"$scratch/ardour" 2>&1 </dev/null || true
    expect "Ardour finds and instantiates it" '^RESULT name=Keyhold$' "$scratch/ardour"
    expect "Ardour runs it with a control set" '^RESULT floor=-6(\.0)? active=true rolled=true$' "$scratch/ardour"
else
    echo "  FAIL  Ardour: luasession is not installed (tools/packages/test-hosts.txt)"
    failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || { echo "$failures LV2 host check(s) failed"; exit 1; }
echo "LV2 hosts: all checks passed"
