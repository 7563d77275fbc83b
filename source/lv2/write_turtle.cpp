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
                              "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                              "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                              "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                              "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                              "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n\n";

void writeManifest(std::FILE* file) {
    std::fprintf(file,
                 "%s<%s>\n    a lv2:Plugin ;\n    lv2:binary <%s> ;\n    rdfs:seeAlso <keyhold.ttl> .\n\n"
                 "<%s>\n    a ui:X11UI ;\n    ui:binary <%s> ;\n    rdfs:seeAlso <keyhold.ttl> .\n",
                 kPrefixes, KEYHOLD_LV2_URI, KEYHOLD_LV2_DSP_BINARY, KEYHOLD_LV2_UI_URI,
                 KEYHOLD_LV2_UI_BINARY);
}

void writeAudioPort(std::FILE* file, PortIndex index, const char* direction, const char* symbol,
                    const char* name) {
    std::fprintf(file,
                 "    lv2:port [\n        a lv2:AudioPort, lv2:%s ;\n        lv2:index %u ;\n"
                 "        lv2:symbol \"%s\" ;\n        lv2:name \"%s\"\n    ] ;\n",
                 direction, static_cast<unsigned>(index), symbol, name);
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
    std::fprintf(file, "\n    ]%s\n", parameter + 1 < kNumParams ? " ;" : " .");
}

void writePlugin(std::FILE* file) {
    std::fprintf(file,
                 "%s<%s#project>\n    a doap:Project ;\n    doap:name \"" KEYHOLD_PRODUCT "\" ;\n"
                 "    doap:homepage <%s> ;\n    doap:maintainer [\n        a foaf:Organization ;\n"
                 "        foaf:name \"" KEYHOLD_VENDOR "\"\n    ] .\n\n"
                 "<%s>\n    a lv2:Plugin, lv2:GatePlugin ;\n    doap:name \"" KEYHOLD_NAME "\" ;\n"
                 "    lv2:project <%s#project> ;\n"
                 "    rdfs:comment \"" KEYHOLD_DESCRIPTION "\" ;\n"
                 "    lv2:minorVersion %d ;\n    lv2:microVersion %d ;\n"
                 "    lv2:requiredFeature urid:map ;\n    lv2:optionalFeature lv2:hardRTCapable ;\n"
                 "    ui:ui <%s> ;\n",
                 kPrefixes, KEYHOLD_LV2_URI, KEYHOLD_WEB_LINK, KEYHOLD_LV2_URI, KEYHOLD_LV2_URI,
                 KEYHOLD_LV2_MINOR_VERSION, KEYHOLD_LV2_MICRO_VERSION, KEYHOLD_LV2_UI_URI);
    writeAudioPort(file, kPortInputLeft, "InputPort", "in_left", "In left");
    writeAudioPort(file, kPortInputRight, "InputPort", "in_right", "In right");
    writeAudioPort(file, kPortOutputLeft, "OutputPort", "out_left", "Out left");
    writeAudioPort(file, kPortOutputRight, "OutputPort", "out_right", "Out right");
    std::fprintf(
        file,
        "    lv2:port [\n        a lv2:InputPort, atom:AtomPort ;\n        atom:bufferType atom:Sequence ;\n"
        "        atom:supports midi:MidiEvent ;\n        lv2:designation lv2:control ;\n"
        "        lv2:portProperty lv2:connectionOptional ;\n"
        "        lv2:index %u ;\n        lv2:symbol \"midi_in\" ;\n        lv2:name \"MIDI in\"\n    ] ;\n",
        static_cast<unsigned>(kPortMidiInput));
    for (std::int32_t parameter = 0; parameter < kNumParams; ++parameter) {
        writeControlPort(file, parameter);
    }
    std::fprintf(file,
                 "\n<%s>\n    a ui:X11UI ;\n    lv2:requiredFeature ui:parent, ui:idleInterface ;\n"
                 "    lv2:optionalFeature ui:touch, ui:resize, ui:noUserResize ;\n"
                 "    lv2:extensionData ui:idleInterface .\n",
                 KEYHOLD_LV2_UI_URI);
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
