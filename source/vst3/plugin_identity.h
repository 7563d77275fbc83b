// Who the VST3 plug-in is to a host: its two classes and the texts the factory reports. The class IDs are
// Keyhold's own and must never change, or hosts lose the plug-in in saved projects.
#pragma once

#include "keyhold/version.h"
#include "vst3/abi/processing.h"

namespace keyhold::vst3 {

constexpr Uid kComponentClassId = makeUid(0xD1CE181C, 0x2E114CE4, 0xBBF3970A, 0xE562DAE2);
constexpr Uid kControllerClassId = makeUid(0x9C9106B5, 0xD96E48F9, 0xAAB550B3, 0xBDA3C49A);

// The parameter a host's MIDI controller 123 ("all notes off") is mapped to: the VST3 layer's own, after the
// three real parameters (ids 0..2), hidden from hosts' lists and never saved. Hosts keep it with their
// mappings, so it never changes either.
constexpr ParamID kAllNotesOffParamId = 123;
// The host's bypass switch: the VST3 layer's own parameter, saved with the state. While it is on the output
// is the input, bit for bit; each switch cross-fades over the floor's fade length. Never changes either.
constexpr ParamID kBypassParamId = 1000;

constexpr const char* kPluginName = KEYHOLD_NAME;
constexpr const char* kControllerName = KEYHOLD_NAME " Controller";
constexpr const char* kVendorName = KEYHOLD_VENDOR;
constexpr const char* kSubCategories = "Fx|Dynamics";
// The interface version the classes are written against, as hosts read it.
constexpr const char* kInterfaceVersion = "VST 3.7.0";

} // namespace keyhold::vst3
