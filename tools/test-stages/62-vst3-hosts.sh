#!/usr/bin/env bash
# Loads the built VST3 bundle into Ardour (7.3, a host nobody here wrote): its VST3 scanner must describe it,
# its headless sessions instantiate it, restore it and render through it. First the scanner, and what it
# reports. The scanner's exit status does not tell whether the plug-in loaded, so only the cache file it
# writes is judged. Home and XDG folders point into a temporary folder: nothing of the user's is read.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${KEYHOLD_BUILD_DIR:-$root/build}
cmake --build "$build" --target KeyholdVst3 >/dev/null
bundle=$build/Keyhold.vst3
source "$root/tools/test-stages/lib/host-checks.sh"
host=Ardour

host_sandbox
mkdir -p "$HOME/.vst3"
# Installed as a user installs it, so that Ardour's sessions find it where its scanner described it.
ln -s "$(realpath "$bundle")" "$HOME/.vst3/Keyhold.vst3"
bundle=$HOME/.vst3/Keyhold.vst3

scanner=/usr/lib/ardour7/ardour-vst3-scanner
need_scanner Ardour "$scanner"
LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 60 "$scanner" -f "$bundle" >"$scratch/scan.log" 2>&1 </dev/null || true
report=$scratch/report.v3i
cat "$XDG_CACHE_HOME"/ardour7/vst/*.v3i >"$report" 2>/dev/null || : >"$report"
show_report "Ardour's VST3 scanner"

expect "loads it" '<VST3Info '
expect "name" ' name="Keyhold"'
expect "vendor" ' vendor="Kestrelith"'
expect "category" ' category="Fx\|Dynamics"'
expect "2 in, 2 out" ' n_inputs="2" n_outputs="2"'
expect "1 MIDI input" ' n_midi_inputs="1"'
if [ "$failures" -ne 0 ]; then
    sed 's/^/   scan | /' "$scratch/scan.log"
    exit 1
fi

# Ardour's headless session: instantiate the plug-in from the scanner's cache on a track, set a value
# through Ardour, save; then load the session again and read the value back. luasession now and then
# aborts while closing a session, so each run prints its result first and is judged by it.
uid=$(grep -o ' uid="[0-9A-F]*"' "$report" | head -n 1 | cut -d'"' -f2)
cat >"$scratch/create.lua" <<LUA
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
assert (create_session ("$scratch/session", "keyhold", 48000))
local proc = ARDOUR.LuaAPI.new_plugin (Session, "$uid", ARDOUR.PluginType.VST3, "")
assert (not proc:isnil (), "no plug-in")
local track = Session:new_audio_track (2, 2, nil, 1, "gate", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true):front ()
assert (track:to_route ():add_processor_by_index (proc, 0, nil, true) == 0)
local plug = proc:to_insert ():plugin (0)
ARDOUR.LuaAPI.set_processor_param (proc, 2, 0.5)
print ("created", plug:name (), plug:maker (), plug:parameter_count (), plug:parameter_label (0),
       plug:parameter_label (1), plug:parameter_label (2))
Session:save_state ("")
close_session ()
LUA
cat >"$scratch/reload.lua" <<LUA
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:start (false)
assert (load_session ("$scratch/session", "keyhold"))
for route in Session:get_routes ():iter () do
  local proc = route:nth_plugin (0)
  if not proc:isnil () and proc:display_name () == "Keyhold" then
    print ("restored floor", ARDOUR.LuaAPI.get_processor_param (proc, 2, true))
  end
end
close_session ()
LUA
luasession() {
    LD_LIBRARY_PATH=/usr/lib/ardour7 ARDOUR_DATA_PATH=/usr/share/ardour7 ARDOUR_CONFIG_PATH=/etc/ardour7 \
        ARDOUR_DLL_PATH=/usr/lib/ardour7 timeout 120 /usr/lib/ardour7/luasession "$1" </dev/null 2>&1 || true
}
# A render through Ardour's engine: the dummy backend's sine (-18 dBFS) into a track through the plug-in, no
# notes, so only the floor passes: silence at 0, the input 18.06 dB down at 0.5 (a gain of 0.125), unchanged
# at 1, read from the track's peak meter after the plug-in. Rising levels show at once on a peak meter.
cat >"$scratch/render.lua" <<LUA
AudioEngine:set_backend ("None (Dummy)", "", "")
AudioEngine:set_device_name ("Sine Wave")
AudioEngine:start (false)
assert (create_session ("$scratch/render", "render", 48000))
local track = Session:new_audio_track (2, 2, nil, 1, "gate", ARDOUR.PresentationInfo.max_order,
                                       ARDOUR.TrackMode.Normal, true):front ()
local proc = ARDOUR.LuaAPI.new_plugin (Session, "$uid", ARDOUR.PluginType.VST3, "")
assert (not proc:isnil (), "no plug-in")
assert (track:to_route ():add_processor_by_index (proc, 0, nil, true) == 0)
local inputs = C.StringVector ()
local found = AudioEngine:get_physical_inputs (ARDOUR.DataType ("audio"), inputs, 0, 0)
if type (found) == "table" then inputs = found[2] end
track:input ():disconnect_all (nil)
track:input ():audio (0):connect (inputs:at (0))
track:input ():audio (1):connect (inputs:at (1))
track:rec_enable_control ():set_value (1, PBD.GroupControlDisposition.NoGroup)
track:monitoring_control ():set_value (ARDOUR.MonitorChoice.MonitorInput, PBD.GroupControlDisposition.NoGroup)
track:set_meter_point (ARDOUR.MeterPoint.MeterPostFader)
local function level ()
  ARDOUR.LuaAPI.usleep (400000)
  return track:peak_meter ():meter_level (0, ARDOUR.MeterType.MeterPeak)
end
local silent = level ()
ARDOUR.LuaAPI.set_processor_param (proc, 2, 0.5)
local half = level ()
ARDOUR.LuaAPI.set_processor_param (proc, 2, 1.0)
local open = level ()
print (string.format ("levels %s %.2f %.2f", silent == -math.huge and "-inf" or tostring (silent), half, open))
close_session ()
LUA
luasession "$scratch/create.lua" >"$scratch/create.log"
luasession "$scratch/reload.lua" >"$scratch/reload.log"
luasession "$scratch/render.lua" >"$scratch/render.log"
grep -hE '^(created|restored|levels)' "$scratch/create.log" "$scratch/reload.log" "$scratch/render.log" |
    sed 's/^/   | /' || true
report=$scratch/create.log
# Ardour counts five: the three, the bypass (its own bypass switch then) and the read-only all-notes-off (to
# Ardour an output; controller 123 still reaches it through the MIDI mapping).
expect "a session instantiates it with its three parameters, the bypass and the all-notes-off" \
    '^created[[:space:]]+Keyhold[[:space:]]+Kestrelith[[:space:]]+5[[:space:]]+slope[[:space:]]+velocity[[:space:]]+floor'
report=$scratch/reload.log
expect "a reloaded session restores its value" '^restored floor[[:space:]]+0\.5[[:space:]]'
report=$scratch/render.log
expect "its engine renders the floor: silence, -36.06 dB, -18.00 dB" '^levels -inf -36\.0[0-9] -18\.0[0-9]$'
if [ "$failures" -ne 0 ]; then
    sed 's/^/   session | /' "$scratch/create.log" "$scratch/reload.log" "$scratch/render.log" | tail -n 60
    exit 1
fi
echo "Ardour describes, instantiates, restores and renders the VST3 bundle as expected."
