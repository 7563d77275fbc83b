// Writes the bundle's Turtle files at build time, so that what hosts read of the ports (symbols, names,
// ranges, defaults) comes from the parameter table and the port conversions, never typed a second time:
//   keyhold-lv2-turtle BUNDLE-DIRECTORY
#include "keyhold/version.h"
#include "lv2/bundle_identity.h"
#include "lv2/port_values.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace keyhold;
using namespace keyhold::lv2;

// A Turtle number that reads back as the same 32-bit float: nine significant digits, always with a point or
// an exponent so that it is a decimal, not an integer.
std::string number(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
    std::string result = text;
    if (result.find_first_of(".e") == std::string::npos) {
        result += ".0";
    }
    return result;
}

const char* const kPrefixes = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                              "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                              "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                              "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                              "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
                              "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                              "@prefix pg:    <http://lv2plug.in/ns/ext/port-groups#> .\n"
                              "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                              "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                              "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                              "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

// The licence in LICENSE, by its SPDX identifier.
const char* const kLicense = "https://spdx.org/licenses/MIT";

// The versions are in the manifest, where hosts compare the installed copies of a plug-in before they read
// further.
void writeManifest(std::FILE* file) {
    std::fprintf(file,
                 "%s<%s>\n    a lv2:Plugin ;\n    lv2:binary <%s> ;\n"
                 "    lv2:minorVersion %d ;\n    lv2:microVersion %d ;\n    rdfs:seeAlso <keyhold.ttl> .\n\n"
                 "<%s>\n    a ui:X11UI ;\n    ui:binary <%s> ;\n    rdfs:seeAlso <keyhold.ttl> .\n",
                 kPrefixes, KEYHOLD_LV2_URI, KEYHOLD_LV2_DSP_BINARY, KEYHOLD_LV2_MINOR_VERSION,
                 KEYHOLD_LV2_MICRO_VERSION, KEYHOLD_LV2_UI_URI, KEYHOLD_LV2_UI_BINARY);
}

// An audio port: the left or right channel of the stereo group `group` ("in" or "out").
void writeAudioPort(std::FILE* file, PortIndex index, const char* group, const char* channel,
                    const char* comment) {
    const bool input = std::strcmp(group, "in") == 0;
    std::fprintf(file,
                 "    lv2:port [\n        a lv2:AudioPort, lv2:%s ;\n        lv2:index %u ;\n"
                 "        lv2:symbol \"%s_%s\" ;\n        lv2:name \"%s %s\" ;\n"
                 "        pg:group <%s#%s> ;\n        lv2:designation pg:%s ;\n"
                 "        rdfs:comment \"%s\"\n    ] ;\n",
                 input ? "InputPort" : "OutputPort", static_cast<unsigned>(index), group, channel,
                 input ? "In" : "Out", channel, KEYHOLD_LV2_URI, group, channel, comment);
}

void writeControlPort(std::FILE* file, std::int32_t parameter) {
    const ParameterInfo& info = kParameters[parameter];
    const ControlPortRange range = controlPortRange(parameter);
    std::fprintf(file,
                 "    lv2:port [\n        a lv2:ControlPort, lv2:InputPort ;\n        lv2:index %u ;\n"
                 "        lv2:symbol \"%s\" ;\n        lv2:name \"%s\" ;\n"
                 "        lv2:default %s ;\n        lv2:minimum %s ;\n        lv2:maximum %s",
                 static_cast<unsigned>(controlPortForParameter(parameter)), info.symbol, info.name,
                 number(range.defaultValue).c_str(), number(range.minimum).c_str(),
                 number(range.maximum).c_str());
    if (info.unit != nullptr) {
        std::fprintf(file, " ;\n        units:unit units:%s", info.unit);
    }
    if (info.silentText == nullptr) {
        std::fprintf(file, " ;\n        rdfs:comment \"%s\"", info.description);
    } else {
        // The port's lowest value stands for silence: hosts show it by the row's text.
        std::fprintf(
            file,
            " ;\n        lv2:scalePoint [\n            rdfs:label \"%s\" ;\n            rdf:value %s\n"
            "        ] ;\n        rdfs:comment \"%s; %s %s and below is silence\"",
            info.silentText, number(range.minimum).c_str(), info.description, number(range.minimum).c_str(),
            info.label);
    }
    std::fprintf(file, "\n    ] ;\n");
}

// The gate light's ports: what the UI's light shows, for the host to pass on to it.
void writeGateLightPorts(std::FILE* file) {
    std::fprintf(file,
                 "    lv2:port [\n        a lv2:ControlPort, lv2:OutputPort ;\n        lv2:index %u ;\n"
                 "        lv2:symbol \"gate\" ;\n        lv2:name \"Gate\" ;\n"
                 "        lv2:portProperty lv2:toggled, lv2:connectionOptional ;\n"
                 "        lv2:default 0 ;\n        lv2:minimum 0 ;\n        lv2:maximum 1 ;\n"
                 "        rdfs:comment \"1 while at least one note's voice sounds\"\n    ] ;\n",
                 static_cast<unsigned>(kPortGate));
    std::fprintf(file,
                 "    lv2:port [\n        a lv2:ControlPort, lv2:OutputPort ;\n        lv2:index %u ;\n"
                 "        lv2:symbol \"note_ons\" ;\n        lv2:name \"Note-ons\" ;\n"
                 "        lv2:portProperty lv2:integer, lv2:connectionOptional ;\n"
                 "        lv2:default 0 ;\n        lv2:minimum 0 ;\n        lv2:maximum %u ;\n"
                 "        rdfs:comment \"The note-ons the gate took, counted up to %u and then from 0 "
                 "again\"\n    ] .\n",
                 static_cast<unsigned>(kPortNoteOns), kNoteOnPortModulus - 1, kNoteOnPortModulus - 1);
}

void writePlugin(std::FILE* file) {
    std::fprintf(
        file,
        "%s<%s#project>\n    a doap:Project ;\n    doap:name \"" KEYHOLD_PRODUCT "\" ;\n"
        "    doap:homepage <%s> ;\n    doap:maintainer [\n        a foaf:Organization ;\n"
        "        foaf:name \"" KEYHOLD_VENDOR "\" ;\n        foaf:homepage <%s>\n    ] .\n\n"
        "<%s#in>\n    a pg:InputGroup, pg:StereoGroup ;\n    lv2:symbol \"in\" ;\n"
        "    rdfs:label \"Input\" .\n\n"
        "<%s#out>\n    a pg:OutputGroup, pg:StereoGroup ;\n    lv2:symbol \"out\" ;\n"
        "    rdfs:label \"Output\" ;\n    pg:source <%s#in> .\n\n"
        "<%s>\n    a lv2:Plugin, lv2:GatePlugin ;\n    doap:name \"" KEYHOLD_NAME "\" ;\n"
        "    lv2:project <%s#project> ;\n    doap:license <%s> ;\n"
        "    doap:shortdesc \"" KEYHOLD_DESCRIPTION "\" ;\n"
        "    rdfs:comment \"A stereo gate played from MIDI: every held note opens the gate, ramped in "
        "and out over the slope, at a level that follows its velocity.\" ;\n"
        "    lv2:requiredFeature urid:map ;\n    lv2:optionalFeature lv2:hardRTCapable ;\n"
        "    pg:mainInput <%s#in> ;\n    pg:mainOutput <%s#out> ;\n"
        "    ui:ui <%s> ;\n",
        kPrefixes, KEYHOLD_LV2_URI, KEYHOLD_WEB_LINK, KEYHOLD_WEB_LINK, KEYHOLD_LV2_URI, KEYHOLD_LV2_URI,
        KEYHOLD_LV2_URI, KEYHOLD_LV2_URI, KEYHOLD_LV2_URI, kLicense, KEYHOLD_LV2_URI, KEYHOLD_LV2_URI,
        KEYHOLD_LV2_UI_URI);
    writeAudioPort(file, kPortInputLeft, "in", "left", "Left channel of the signal to gate");
    writeAudioPort(file, kPortInputRight, "in", "right", "Right channel of the signal to gate");
    writeAudioPort(file, kPortOutputLeft, "out", "left", "Left channel of the gated signal");
    writeAudioPort(file, kPortOutputRight, "out", "right", "Right channel of the gated signal");
    std::fprintf(
        file,
        "    lv2:port [\n        a lv2:InputPort, atom:AtomPort ;\n        atom:bufferType atom:Sequence ;\n"
        "        atom:supports midi:MidiEvent ;\n        lv2:designation lv2:control ;\n"
        "        lv2:portProperty lv2:connectionOptional ;\n"
        "        lv2:index %u ;\n        lv2:symbol \"midi_in\" ;\n        lv2:name \"MIDI in\" ;\n"
        "        rdfs:comment \"Each held note opens the gate at a level set by its velocity; controller "
        "123 lets every note go\"\n    ] ;\n",
        static_cast<unsigned>(kPortMidiInput));
    for (std::int32_t parameter = 0; parameter < kNumParams; ++parameter) {
        writeControlPort(file, parameter);
    }
    writeGateLightPorts(file);
    // Not listed: ui:resize, which the LV2 vocabulary deprecates. Hosts take the size from the panel's
    // window, and the UI still tells one that offers the feature.
    std::fprintf(file,
                 "\n<%s>\n    a ui:X11UI ;\n    lv2:requiredFeature ui:parent, ui:idleInterface ;\n"
                 "    lv2:optionalFeature ui:touch, ui:noUserResize, opts:options, urid:map ;\n"
                 "    opts:supportedOption ui:scaleFactor ;\n"
                 "    lv2:extensionData ui:idleInterface ;\n"
                 "    ui:portNotification [\n        ui:plugin <%s> ;\n        lv2:symbol \"gate\" ;\n"
                 "        ui:protocol ui:floatProtocol\n    ] , [\n        ui:plugin <%s> ;\n"
                 "        lv2:symbol \"note_ons\" ;\n        ui:protocol ui:floatProtocol\n    ] .\n",
                 KEYHOLD_LV2_UI_URI, KEYHOLD_LV2_URI, KEYHOLD_LV2_URI);
}

bool writeFile(const std::string& path, void (*write)(std::FILE*)) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    write(file);
    if (std::fclose(file) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s BUNDLE-DIRECTORY\n", argv[0]);
        return 2;
    }
    const std::string bundle = argv[1];
    return writeFile(bundle + "/manifest.ttl", writeManifest) &&
                   writeFile(bundle + "/keyhold.ttl", writePlugin)
               ? 0
               : 1;
}
