// What an LV2 host reads of the bundle through lilv, how the control ports map onto the parameter table,
// and what instantiation answers without the features the plug-in needs.
#include "lv2_hosts.h"

#include "keyhold/version.h"
#include "lv2/bundle_identity.h"
#include "lv2/port_values.h"

#include <gtest/gtest.h>

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/ui/ui.h>
#include <lv2/units/units.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <set>
#include <string>

namespace keyhold::lv2::testing {

namespace {

std::set<std::string> uris(const LilvNodes* nodes) {
    std::set<std::string> result;
    LILV_FOREACH(nodes, i, nodes) {
        result.insert(lilv_node_as_uri(lilv_nodes_get(nodes, i)));
    }
    return result;
}

class Lv2Description : public ::testing::Test {
protected:
    bool portIs(std::uint32_t index, const char* classUri) const {
        LilvNode* node = world.uri(classUri);
        const bool is = lilv_port_is_a(plugin, lilv_plugin_get_port_by_index(plugin, index), node);
        lilv_node_free(node);
        return is;
    }
    std::string portText(std::uint32_t index, bool symbol) const {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        if (symbol) {
            return lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        }
        LilvNode* name = lilv_port_get_name(plugin, port);
        std::string text = lilv_node_as_string(name);
        lilv_node_free(name);
        return text;
    }
    std::set<std::string> portValues(std::uint32_t index, const char* predicate) const {
        LilvNode* node = world.uri(predicate);
        LilvNodes* values = lilv_port_get_value(plugin, lilv_plugin_get_port_by_index(plugin, index), node);
        std::set<std::string> result;
        LILV_FOREACH(nodes, i, values) {
            const LilvNode* value = lilv_nodes_get(values, i);
            result.insert(lilv_node_is_uri(value) ? lilv_node_as_uri(value) : lilv_node_as_string(value));
        }
        lilv_nodes_free(values);
        lilv_node_free(node);
        return result;
    }

    Lv2World world;
    const LilvPlugin* plugin = world.plugin();
};

TEST_F(Lv2Description, HostsFindAStereoMidiGate) {
    ASSERT_NE(plugin, nullptr) << "no " << KEYHOLD_LV2_URI << " in LV2_PATH";
    ASSERT_TRUE(lilv_plugin_verify(plugin));
    LilvNode* name = lilv_plugin_get_name(plugin);
    EXPECT_STREQ(lilv_node_as_string(name), "Keyhold");
    lilv_node_free(name);
    LilvNode* author = lilv_plugin_get_author_name(plugin);
    ASSERT_NE(author, nullptr);
    EXPECT_STREQ(lilv_node_as_string(author), "Kestrelith");
    lilv_node_free(author);
    EXPECT_STREQ(lilv_node_as_uri(lilv_plugin_class_get_uri(lilv_plugin_get_class(plugin))),
                 LV2_CORE__GatePlugin);

    LilvNodes* required = lilv_plugin_get_required_features(plugin);
    EXPECT_EQ(uris(required), std::set<std::string>{LV2_URID__map});
    lilv_nodes_free(required);
    LilvNodes* optional = lilv_plugin_get_optional_features(plugin);
    EXPECT_EQ(uris(optional), std::set<std::string>{LV2_CORE__hardRTCapable});
    lilv_nodes_free(optional);
    EXPECT_FALSE(lilv_plugin_has_latency(plugin));

    ASSERT_EQ(lilv_plugin_get_num_ports(plugin), kNumPorts);
    struct AudioPort {
        PortIndex index;
        const char* direction;
        const char* symbol;
    };
    for (const AudioPort& port : {AudioPort{kPortInputLeft, LV2_CORE__InputPort, "in_left"},
                                  AudioPort{kPortInputRight, LV2_CORE__InputPort, "in_right"},
                                  AudioPort{kPortOutputLeft, LV2_CORE__OutputPort, "out_left"},
                                  AudioPort{kPortOutputRight, LV2_CORE__OutputPort, "out_right"}}) {
        EXPECT_TRUE(portIs(port.index, LV2_CORE__AudioPort)) << port.symbol;
        EXPECT_TRUE(portIs(port.index, port.direction)) << port.symbol;
        EXPECT_EQ(portText(port.index, true), port.symbol);
    }
    EXPECT_TRUE(portIs(kPortMidiInput, LV2_ATOM__AtomPort));
    EXPECT_TRUE(portIs(kPortMidiInput, LV2_CORE__InputPort));
    EXPECT_EQ(portValues(kPortMidiInput, LV2_ATOM__bufferType), std::set<std::string>{LV2_ATOM__Sequence});
    EXPECT_EQ(portValues(kPortMidiInput, LV2_ATOM__supports), std::set<std::string>{LV2_MIDI__MidiEvent});
    EXPECT_EQ(portValues(kPortMidiInput, LV2_CORE__designation), std::set<std::string>{LV2_CORE__control});
}

// Each control port is named after its parameter and reads in the readout's unit; its default maps back to
// the parameter's initial value exactly, so a host that sets the defaults sounds as a new VST 2 instance.
TEST_F(Lv2Description, ControlPortsAreTheParameterTableInTheReadoutsUnits) {
    ASSERT_NE(plugin, nullptr);
    struct Expected {
        float minimum, maximum;
        const char* unit; // empty: none
    };
    const Expected expected[kNumParams] = {
        {0.0f, 3000.0f, LV2_UNITS__ms}, {0.0f, 1.0f, ""}, {-120.0f, 0.0f, LV2_UNITS__db}};
    for (std::int32_t index = 0; index < kNumParams; ++index) {
        const std::uint32_t port = controlPortForParameter(index);
        SCOPED_TRACE(kParameters[index].name);
        EXPECT_TRUE(portIs(port, LV2_CORE__ControlPort));
        EXPECT_TRUE(portIs(port, LV2_CORE__InputPort));
        EXPECT_EQ(portText(port, true), kParameters[index].symbol);
        EXPECT_EQ(portText(port, false), kParameters[index].name);
        LilvNode *deflt = nullptr, *minimum = nullptr, *maximum = nullptr;
        lilv_port_get_range(plugin, lilv_plugin_get_port_by_index(plugin, port), &deflt, &minimum, &maximum);
        ASSERT_TRUE(deflt && minimum && maximum);
        EXPECT_EQ(lilv_node_as_float(minimum), expected[index].minimum);
        EXPECT_EQ(lilv_node_as_float(maximum), expected[index].maximum);
        EXPECT_EQ(parameterForPortValue(index, lilv_node_as_float(deflt)), kParameters[index].initial);
        lilv_node_free(deflt);
        lilv_node_free(minimum);
        lilv_node_free(maximum);
        const std::set<std::string> unit = portValues(port, LV2_UNITS__unit);
        EXPECT_EQ(unit, *expected[index].unit ? std::set<std::string>{expected[index].unit}
                                              : std::set<std::string>{});
    }
}

// What packagers' linters ask for and hosts show: the licence, the maintainer's page (no e-mail address is
// published), a short description, and the release version in the manifest, where hosts compare installed
// copies: even numbers that grow with the project's version, an odd one or a minor 0 being a development
// build.
TEST_F(Lv2Description, ItNamesItsLicenceMaintainerAndReleaseVersion) {
    ASSERT_NE(plugin, nullptr);
    const auto value = [&](const char* predicate) {
        LilvNode* node = world.uri(predicate);
        LilvNodes* values = lilv_plugin_get_value(plugin, node);
        lilv_node_free(node);
        std::string text = values != nullptr && lilv_nodes_size(values) == 1
                               ? lilv_node_as_string(lilv_nodes_get_first(values))
                               : "";
        lilv_nodes_free(values);
        return text;
    };
    EXPECT_EQ(value(LILV_NS_DOAP "license"), "https://spdx.org/licenses/MIT");
    EXPECT_FALSE(value(LILV_NS_DOAP "shortdesc").empty());
    LilvNode* homepage = lilv_plugin_get_author_homepage(plugin);
    ASSERT_NE(homepage, nullptr);
    EXPECT_STREQ(lilv_node_as_uri(homepage), KEYHOLD_WEB_LINK);
    lilv_node_free(homepage);
    EXPECT_EQ(lilv_plugin_get_author_email(plugin), nullptr);

    Lv2World manifestsOnly; // lilv reads a bundle's other files when a plug-in's data is first asked for
    const auto version = [&](const char* predicate) {
        LilvNode* subject = manifestsOnly.uri(KEYHOLD_LV2_URI);
        LilvNode* property = manifestsOnly.uri(predicate);
        LilvNode* found = lilv_world_get(manifestsOnly.world(), subject, property, nullptr);
        const int number = found != nullptr && lilv_node_is_int(found) ? lilv_node_as_int(found) : -1;
        lilv_node_free(found);
        lilv_node_free(property);
        lilv_node_free(subject);
        return number;
    };
    EXPECT_EQ(version(LV2_CORE__minorVersion), 2 * (100 * KEYHOLD_VERSION_MAJOR + KEYHOLD_VERSION_MINOR));
    EXPECT_EQ(version(LV2_CORE__microVersion), 2 * KEYHOLD_VERSION_PATCH);
}

// Every port says what it is for, and the audio ports are the left and right of a stereo input and of a
// stereo output made from it.
TEST_F(Lv2Description, EveryPortIsCommentedAndTheAudioPortsAreStereoGroups) {
    ASSERT_NE(plugin, nullptr);
    for (std::uint32_t index = 0; index < kNumPorts; ++index) {
        const std::set<std::string> comment = portValues(index, LILV_NS_RDFS "comment");
        ASSERT_EQ(comment.size(), 1u) << portText(index, true);
        EXPECT_GT(comment.begin()->size(), 20u) << portText(index, true);
    }
    const std::string in = KEYHOLD_LV2_URI "#in";
    const std::string out = KEYHOLD_LV2_URI "#out";
    struct Member {
        PortIndex port;
        const std::string& group;
        const char* designation;
    } const members[] = {
        {kPortInputLeft, in, LV2_PORT_GROUPS__left},
        {kPortInputRight, in, LV2_PORT_GROUPS__right},
        {kPortOutputLeft, out, LV2_PORT_GROUPS__left},
        {kPortOutputRight, out, LV2_PORT_GROUPS__right},
    };
    for (const Member& member : members) {
        EXPECT_EQ(portValues(member.port, LV2_PORT_GROUPS__group), std::set<std::string>{member.group});
        EXPECT_EQ(portValues(member.port, LV2_CORE__designation), std::set<std::string>{member.designation});
    }
    const auto holds = [&](const std::string& subject, const char* predicate, const std::string& object) {
        LilvNode* s = world.uri(subject.c_str());
        LilvNode* p = world.uri(predicate);
        LilvNode* o = object.find(':') != std::string::npos ? world.uri(object.c_str())
                                                            : lilv_new_string(world.world(), object.c_str());
        const bool held = lilv_world_ask(world.world(), s, p, o);
        lilv_node_free(o);
        lilv_node_free(p);
        lilv_node_free(s);
        return held;
    };
    struct Statement {
        std::string subject;
        const char* predicate;
        std::string object;
    } const statements[] = {
        {in, LILV_NS_RDF "type", LV2_PORT_GROUPS__StereoGroup},
        {in, LILV_NS_RDF "type", LV2_PORT_GROUPS__InputGroup},
        {in, LV2_CORE__symbol, "in"},
        {out, LILV_NS_RDF "type", LV2_PORT_GROUPS__StereoGroup},
        {out, LILV_NS_RDF "type", LV2_PORT_GROUPS__OutputGroup},
        {out, LV2_CORE__symbol, "out"},
        {out, LV2_PORT_GROUPS__source, in},
        {KEYHOLD_LV2_URI, LV2_PORT_GROUPS__mainInput, in},
        {KEYHOLD_LV2_URI, LV2_PORT_GROUPS__mainOutput, out},
    };
    for (const Statement& statement : statements) {
        EXPECT_TRUE(holds(statement.subject, statement.predicate, statement.object))
            << statement.subject << " " << statement.predicate << " " << statement.object;
    }
}

TEST_F(Lv2Description, OneX11UiInTheBundle) {
    ASSERT_NE(plugin, nullptr);
    LilvUIs* uis = lilv_plugin_get_uis(plugin);
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
    EXPECT_STREQ(lilv_node_as_uri(lilv_ui_get_uri(ui)), KEYHOLD_LV2_UI_URI);
    LilvNode* x11 = world.uri(LV2_UI__X11UI);
    EXPECT_TRUE(lilv_ui_is_a(ui, x11));
    lilv_node_free(x11);
    char* path = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
    lilv_free(path);
    // ui:resize is deprecated: linters fail a UI that lists it.
    LilvNode* optional = world.uri(LV2_CORE__optionalFeature);
    LilvNode* resize = world.uri(LV2_UI__resize);
    EXPECT_FALSE(lilv_world_ask(world.world(), lilv_ui_get_uri(ui), optional, resize));
    lilv_node_free(resize);
    lilv_node_free(optional);
    lilv_uis_free(uis);
}

// Port value -> the value the engine uses. Out-of-range values clamp, NaN reads as the minimum, and the
// floor's lowest end is silence.
TEST(Lv2PortValues, ClampAndConvertThroughTheTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::int32_t index;
        float port;
        float expected;
    };
    const Case cases[] = {
        {kSlope, 0.0f, 0.0f},
        {kSlope, 3000.0f, 1.0f},
        {kSlope, 3500.0f, 1.0f},
        {kSlope, -5.0f, 0.0f},
        {kSlope, nan, 0.0f},
        {kSlope, 750.0f, slopeForRampMilliseconds(750.0)},
        {kVelocityInfluence, 0.25f, 0.25f},
        {kVelocityInfluence, 1.5f, 1.0f},
        {kVelocityInfluence, -1.0f, 0.0f},
        {kVelocityInfluence, nan, 0.0f},
        {kFloor, 0.0f, 1.0f},
        {kFloor, 6.0f, 1.0f},
        {kFloor, -18.0f, floorForDecibels(-18.0)},
        {kFloor, -119.5f, floorForDecibels(-119.5)},
        {kFloor, -120.0f, 0.0f},
        {kFloor, -400.0f, 0.0f},
        {kFloor, -std::numeric_limits<float>::infinity(), 0.0f},
        {kFloor, nan, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parameterForPortValue(c.index, c.port), c.expected)
            << kParameters[c.index].name << " " << c.port;
    }
}

// Value -> port value -> value is stable after one step, so the panel shows what the plug-in uses; a floor
// at or below the silent end shows as that end.
TEST(Lv2PortValues, PanelValuesComeBackAsThePluginUsesThem) {
    for (std::int32_t index = 0; index < kNumParams; ++index) {
        for (int step = 0; step <= 1000; ++step) {
            const float value = static_cast<float>(step) / 1000.0f;
            const float used = parameterForPortValue(index, portValueForParameter(index, value));
            EXPECT_EQ(parameterForPortValue(index, portValueForParameter(index, used)), used);
            EXPECT_NEAR(used, index == kFloor && value <= 0.01f ? 0.0f : value, 1e-6f)
                << index << " " << value;
        }
    }
    EXPECT_EQ(portValueForParameter(kFloor, 0.0f), -120.0f);
    EXPECT_EQ(portValueForParameter(kFloor, 0.005f), -120.0f);
    EXPECT_EQ(portValueForParameter(kSlope, 1.0f), 3000.0f);
}

TEST(Lv2Instantiate, WithoutTheUridMapThereIsNoInstance) {
    Lv2World world;
    UridMap urids;
    const LV2_Feature noData{LV2_URID__map, nullptr};
    const LV2_Feature other{LV2_CORE__hardRTCapable, nullptr};
    const LV2_Feature* const none[] = {nullptr};
    const LV2_Feature* const empty[] = {&noData, nullptr};
    const LV2_Feature* const unrelated[] = {&other, nullptr};
    for (const LV2_Feature* const* features : {none, empty, unrelated}) {
        EXPECT_FALSE(Lv2Gate(world, 44100.0, features).isValid());
    }
    LV2_URID_Map nullMap{nullptr, nullptr};
    const LV2_Feature mapWithoutFunction{LV2_URID__map, &nullMap};
    const LV2_Feature* const broken[] = {&mapWithoutFunction, nullptr};
    EXPECT_FALSE(Lv2Gate(world, 44100.0, broken).isValid());
    EXPECT_TRUE(Lv2Gate(world, 44100.0).isValid());
}

// The UI refuses, before it touches any display, a host that gives it no parent window or asks it to edit
// another plug-in.
TEST(Lv2UiInstantiate, RefusesWithoutParentOrForAnotherPlugin) {
    Lv2World world;
    ASSERT_NE(world.plugin(), nullptr);
    LilvUIs* uis = lilv_plugin_get_uis(world.plugin());
    ASSERT_EQ(lilv_uis_size(uis), 1u);
    lilv_uis_free(uis);
    Lv2UiLibrary library(world);
    ASSERT_TRUE(library.isValid()) << library.error();
    const LV2UI_Descriptor* descriptor = library.descriptor(0);
    ASSERT_NE(descriptor, nullptr);
    EXPECT_STREQ(descriptor->URI, KEYHOLD_LV2_UI_URI);
    EXPECT_EQ(library.descriptor(1), nullptr);

    const auto write = [](LV2UI_Controller, std::uint32_t, std::uint32_t, std::uint32_t, const void*) {};
    const LV2_Feature parent{LV2_UI__parent, reinterpret_cast<void*>(std::uintptr_t{0x1234})};
    const LV2_Feature* const withParent[] = {&parent, nullptr};
    const LV2_Feature* const withoutParent[] = {nullptr};
    struct Case {
        const char* what;
        const char* plugin;
        const LV2_Feature* const* features;
    } const cases[] = {
        {"no parent", KEYHOLD_LV2_URI, withoutParent},
        {"no features", KEYHOLD_LV2_URI, nullptr},
        {"another plug-in", "urn:another:plugin", withParent},
    };
    for (const Case& c : cases) {
        LV2UI_Widget widget = nullptr;
        EXPECT_EQ(descriptor->instantiate(descriptor, c.plugin, "/", write, nullptr, &widget, c.features),
                  nullptr)
            << c.what;
    }
    const auto* idle =
        static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
    ASSERT_NE(idle, nullptr);
    EXPECT_NE(idle->idle, nullptr);
    EXPECT_EQ(descriptor->extension_data(LV2_UI__showInterface), nullptr);
}

} // namespace

} // namespace keyhold::lv2::testing
