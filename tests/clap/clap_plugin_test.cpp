// What a CLAP host sees of Keyhold.clap: the entry, the factory and descriptor, the ports, the parameters
// (compared with the VST 2 build's answers) and the saved state, good and bad.
#include "clap_test_host.h"
#include "keyhold/version.h"
#include "state_records.h"
#include "vst2_reference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

using namespace keyhold::testing;

class ClapPluginTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library.load(KEYHOLD_CLAP_PATH)) << library.error(); }
    ClapLibrary library;
    TestHost host;
};

TEST_F(ClapPluginTest, EntryFactoryAndDescriptor) {
    const clap_plugin_entry* entry = library.entry();
    EXPECT_EQ(entry->clap_version.major, 1u);
    EXPECT_EQ(entry->get_factory("clap.no-such-factory"), nullptr);
    const clap_plugin_factory* factory = library.factory();
    ASSERT_NE(factory, nullptr);
    ASSERT_EQ(factory->get_plugin_count(factory), 1u);
    EXPECT_EQ(factory->get_plugin_descriptor(factory, 1), nullptr);

    const clap_plugin_descriptor* d = factory->get_plugin_descriptor(factory, 0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->id, KEYHOLD_CLAP_ID);
    EXPECT_STREQ(d->name, "Keyhold");
    EXPECT_STREQ(d->vendor, "Kestrelith");
    EXPECT_STREQ(d->url, KEYHOLD_WEB_LINK);
    EXPECT_STREQ(d->version, KEYHOLD_VERSION);
    ASSERT_NE(d->features, nullptr);
    EXPECT_STREQ(d->features[0], "audio-effect");
    EXPECT_STREQ(d->features[1], "stereo");
    EXPECT_STREQ(d->features[2], "gate");
    EXPECT_EQ(d->features[3], nullptr);

    // A second init and deinit pair, as a host that scans and then loads gives it, changes nothing.
    EXPECT_TRUE(entry->init(KEYHOLD_CLAP_PATH));
    entry->deinit();
    EXPECT_EQ(library.factory()->get_plugin_count(library.factory()), 1u);
}

TEST_F(ClapPluginTest, TheFactoryRefusesOtherIdsAndOlderHosts) {
    const clap_plugin_factory* factory = library.factory();
    EXPECT_EQ(factory->create_plugin(factory, host.host(), "com.kestrelith.other"), nullptr);
    EXPECT_EQ(factory->create_plugin(factory, host.host(), nullptr), nullptr);
    clap_host old = *host.host();
    old.clap_version = {0, 9, 0};
    EXPECT_EQ(factory->create_plugin(factory, &old, KEYHOLD_CLAP_ID), nullptr);
}

TEST_F(ClapPluginTest, PortsAreOneStereoPairAndOneNoteInput) {
    ClapInstance instance(library, host);
    const clap_plugin* plugin = instance.plugin();
    const auto* audio = instance.extension<clap_plugin_audio_ports>(CLAP_EXT_AUDIO_PORTS);
    ASSERT_NE(audio, nullptr);
    for (bool input : {true, false}) {
        ASSERT_EQ(audio->count(plugin, input), 1u);
        clap_audio_port_info info = {};
        ASSERT_TRUE(audio->get(plugin, 0, input, &info));
        EXPECT_EQ(info.channel_count, 2u);
        EXPECT_STREQ(info.port_type, "stereo");
        EXPECT_TRUE(info.flags & CLAP_AUDIO_PORT_IS_MAIN);
        EXPECT_FALSE(audio->get(plugin, 1, input, &info));
    }
    const auto* notes = instance.extension<clap_plugin_note_ports>(CLAP_EXT_NOTE_PORTS);
    ASSERT_NE(notes, nullptr);
    EXPECT_EQ(notes->count(plugin, true), 1u);
    EXPECT_EQ(notes->count(plugin, false), 0u);
    clap_note_port_info info = {};
    ASSERT_TRUE(notes->get(plugin, 0, true, &info));
    EXPECT_EQ(info.supported_dialects, CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI);
    EXPECT_NE(info.supported_dialects & info.preferred_dialect, 0u);
    EXPECT_FALSE(notes->get(plugin, 0, false, &info));
    EXPECT_EQ(plugin->get_extension(plugin, "clap.no-such-extension"), nullptr);
}

TEST_F(ClapPluginTest, ParametersAreTheVst2Parameters) {
    ClapInstance instance(library, host);
    const clap_plugin* plugin = instance.plugin();
    const auto* params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    ASSERT_NE(params, nullptr);
    Vst2Reference reference(KEYHOLD_VST2_PATH, 44100.0f);
    ASSERT_EQ(params->count(plugin), 3u);
    for (std::uint32_t index = 0; index < 3; ++index) {
        clap_param_info info;
        ASSERT_TRUE(params->get_info(plugin, index, &info));
        EXPECT_EQ(info.id, index);
        EXPECT_EQ(info.name, reference.parameterText(effGetParamName, index));
        EXPECT_EQ(info.min_value, 0.0);
        EXPECT_EQ(info.max_value, 1.0);
        EXPECT_TRUE(info.flags & CLAP_PARAM_IS_AUTOMATABLE);
        // The default is what a new instance starts with, on both sides.
        double value = -1.0;
        ASSERT_TRUE(params->get_value(plugin, index, &value));
        EXPECT_EQ(info.default_value, value);
        EXPECT_EQ(static_cast<float>(value), reference.getParameter(index));
    }
    clap_param_info info;
    EXPECT_FALSE(params->get_info(plugin, 3, &info));
    double value;
    EXPECT_FALSE(params->get_value(plugin, 3, &value));
}

TEST_F(ClapPluginTest, ValueTextsAreTheVst2TextsAndReadBack) {
    ClapInstance instance(library, host);
    const clap_plugin* plugin = instance.plugin();
    const auto* params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    Vst2Reference reference(KEYHOLD_VST2_PATH, 44100.0f);
    for (std::int32_t index = 0; index < 3; ++index) {
        for (double value : {0.0, 0.031622779, 0.1, 0.25, 0.5, 0.9, 1.0}) {
            reference.setParameter(index, static_cast<float>(value));
            const std::string expected = reference.parameterText(effGetParamDisplay, index);
            char text[64];
            ASSERT_TRUE(params->value_to_text(plugin, index, value, text, sizeof text));
            EXPECT_EQ(text, expected) << index << " " << value;
            // Text back to a value gives one that shows the same text.
            double back = -1.0;
            ASSERT_TRUE(params->text_to_value(plugin, index, text, &back)) << text;
            char again[64];
            ASSERT_TRUE(params->value_to_text(plugin, index, back, again, sizeof again));
            EXPECT_STREQ(again, text);
        }
    }
    // A short buffer gets a cut, terminated text; none at all, or an unknown id, gets nothing.
    char shortText[4] = {'x', 'x', 'x', 'x'};
    ASSERT_TRUE(params->value_to_text(plugin, keyhold::kSlope, 1.0, shortText, sizeof shortText));
    EXPECT_STREQ(shortText, "300");
    EXPECT_FALSE(params->value_to_text(plugin, keyhold::kSlope, 1.0, shortText, 0));
    EXPECT_FALSE(params->value_to_text(plugin, 3, 1.0, shortText, sizeof shortText));
    double value = 0.5;
    EXPECT_FALSE(params->text_to_value(plugin, keyhold::kFloor, "loud", &value));
    EXPECT_FALSE(params->text_to_value(plugin, 3, "1", &value));
    EXPECT_EQ(value, 0.5);
}

TEST_F(ClapPluginTest, FlushAppliesChangesWhileInactive) {
    ClapInstance instance(library, host);
    const clap_plugin* plugin = instance.plugin();
    const auto* params = instance.extension<clap_plugin_params>(CLAP_EXT_PARAMS);
    InputEvents in(
        {paramEvent(0, keyhold::kSlope, 0.5), paramEvent(0, keyhold::kFloor, 0.125), paramEvent(0, 9, 1.0)});
    OutputEvents out;
    params->flush(plugin, in.events(), out.events());
    double value;
    ASSERT_TRUE(params->get_value(plugin, keyhold::kSlope, &value));
    EXPECT_EQ(value, 0.5);
    ASSERT_TRUE(params->get_value(plugin, keyhold::kFloor, &value));
    EXPECT_EQ(value, 0.125);
    EXPECT_TRUE(out.pushed.empty()); // the host's own changes are not echoed
}

// ---- state
// -------------------------------------------------------------------------------------------------

struct ByteStream {
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    std::size_t chunk = SIZE_MAX; // most bytes one call moves
    bool fail = false;
    clap_ostream out = {this,
                        [](const clap_ostream* s, const void* buffer, std::uint64_t size) -> std::int64_t {
                            auto& self = *static_cast<ByteStream*>(s->ctx);
                            if (self.fail) {
                                return -1;
                            }
                            const std::size_t n = std::min<std::uint64_t>(size, self.chunk);
                            const auto* from = static_cast<const std::uint8_t*>(buffer);
                            self.bytes.insert(self.bytes.end(), from, from + n);
                            return static_cast<std::int64_t>(n);
                        }};
    clap_istream in = {this, [](const clap_istream* s, void* buffer, std::uint64_t size) -> std::int64_t {
                           auto& self = *static_cast<ByteStream*>(s->ctx);
                           if (self.fail) {
                               return -1;
                           }
                           const std::size_t n =
                               std::min<std::uint64_t>({size, self.chunk, self.bytes.size() - self.position});
                           if (n > 0) {
                               std::memcpy(buffer, self.bytes.data() + self.position, n);
                           }
                           self.position += n;
                           return static_cast<std::int64_t>(n);
                       }};
};

class ClapStateTest : public ClapPluginTest {
protected:
    std::vector<std::uint8_t> save(const clap_plugin* plugin) {
        const auto* state =
            static_cast<const clap_plugin_state*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        ByteStream stream;
        EXPECT_TRUE(state->save(plugin, &stream.out));
        return stream.bytes;
    }
    bool load(const clap_plugin* plugin, ByteStream& stream) {
        const auto* state =
            static_cast<const clap_plugin_state*>(plugin->get_extension(plugin, CLAP_EXT_STATE));
        return state->load(plugin, &stream.in);
    }
    void set(const clap_plugin* plugin, std::vector<AnyEvent> changes) {
        const auto* params =
            static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        InputEvents in(std::move(changes));
        params->flush(plugin, in.events(), nullptr);
    }
    double get(const clap_plugin* plugin, clap_id id) {
        const auto* params =
            static_cast<const clap_plugin_params*>(plugin->get_extension(plugin, CLAP_EXT_PARAMS));
        double value = -1.0;
        params->get_value(plugin, id, &value);
        return value;
    }
};

TEST_F(ClapStateTest, RoundTripInPiecesOfAnySize) {
    ClapInstance source(library, host);
    set(source.plugin(), {paramEvent(0, 0, 0.75), paramEvent(0, 1, 0.5), paramEvent(0, 2, 0.25)});
    const std::vector<std::uint8_t> saved = save(source.plugin());
    ASSERT_EQ(saved.size(), keyhold::kSavedStateSize);
    EXPECT_EQ(std::memcmp(saved.data(), "KHst", 4), 0);

    // Streams that hand out the bytes in pieces of a prime size, so that no piece lines up with a field.
    for (std::size_t chunk : {SIZE_MAX, std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{13}}) {
        ClapInstance target(library, host);
        host.rescans.clear();
        ByteStream stream;
        stream.bytes = saved;
        stream.chunk = chunk;
        ASSERT_TRUE(load(target.plugin(), stream)) << chunk;
        EXPECT_EQ(get(target.plugin(), 0), 0.75);
        EXPECT_EQ(get(target.plugin(), 1), 0.5);
        EXPECT_EQ(get(target.plugin(), 2), 0.25);
        EXPECT_EQ(save(target.plugin()), saved); // the program name came along too
        ASSERT_EQ(host.rescans.size(), 1u);
        EXPECT_TRUE(host.rescans[0] & CLAP_PARAM_RESCAN_VALUES);
    }
    // A stream that writes a byte at a time still receives the whole record.
    ByteStream slow;
    slow.chunk = 1;
    const auto* state = source.extension<clap_plugin_state>(CLAP_EXT_STATE);
    ASSERT_TRUE(state->save(source.plugin(), &slow.out));
    EXPECT_EQ(slow.bytes, saved);
    ByteStream broken;
    broken.fail = true;
    EXPECT_FALSE(state->save(source.plugin(), &broken.out));
    EXPECT_EQ(host.callsOffTheMainThread, 0);
}

TEST_F(ClapStateTest, BadStreamsAreRefusedAndChangeNothing) {
    ClapInstance source(library, host);
    set(source.plugin(), {paramEvent(0, 0, 0.75), paramEvent(0, 2, 0.25)});
    const std::vector<std::uint8_t> good = save(source.plugin());
    // Changes made with the check value matching again, so that only the content checks can refuse them.
    auto with = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        std::vector<std::uint8_t> changed = good;
        std::copy(bytes.begin(), bytes.end(), changed.begin() + at);
        return keyhold::state_records::resigned(changed);
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    auto floatBytes = [](float value) {
        std::vector<std::uint8_t> bytes(4);
        std::memcpy(bytes.data(), &value, 4); // the record is little-endian, as this machine
        return bytes;
    };
    std::vector<keyhold::state_records::DamagedRecord> cases = {
        {"foreign tag", with(0, {'R', 'I', 'F', 'F'})},
        {"later version", with(4, {3, 0, 0, 0})},
        {"value above 1", with(8, floatBytes(1.5f))},
        {"value below 0", with(12, floatBytes(-0.5f))},
        {"value not a number", with(16, floatBytes(nan))},
        {"name without terminator", with(24, std::vector<std::uint8_t>(32, 'x'))},
        {"version 1, truncated", keyhold::state_records::versionOneRecord(0.5f, 0.5f, 0.5f, "old")},
        {"read error", good},
    };
    cases[6].bytes.pop_back();
    for (keyhold::state_records::DamagedRecord& damaged : keyhold::state_records::everyDamage(good, true)) {
        cases.push_back(std::move(damaged));
    }
    ClapInstance target(library, host);
    set(target.plugin(), {paramEvent(0, 1, 0.125)});
    const std::vector<std::uint8_t> before = save(target.plugin());
    for (const auto& c : cases) {
        host.rescans.clear();
        ByteStream stream;
        stream.bytes = c.bytes;
        stream.fail = c.what == "read error";
        stream.chunk = 7;
        EXPECT_FALSE(load(target.plugin(), stream)) << c.what;
        EXPECT_EQ(save(target.plugin()), before) << c.what;
        EXPECT_TRUE(host.rescans.empty()) << c.what;
    }
}

TEST_F(ClapStateTest, VersionOneRecordsStillLoad) {
    ClapInstance target(library, host);
    ByteStream stream;
    stream.bytes = keyhold::state_records::versionOneRecord(0.75f, 0.5f, 0.25f, "from before");
    stream.chunk = 3;
    ASSERT_TRUE(load(target.plugin(), stream));
    EXPECT_EQ(get(target.plugin(), 0), 0.75);
    EXPECT_EQ(get(target.plugin(), 1), 0.5);
    EXPECT_EQ(get(target.plugin(), 2), 0.25);
    EXPECT_EQ(save(target.plugin()), keyhold::state_records::stateRecord(0.75f, 0.5f, 0.25f, "from before"));
}

} // namespace

namespace {

TEST_F(ClapPluginTest, GuiIsOneFixedEmbeddedSizeAndNeedsATimer) {
    const char* api = nullptr;
    bool floating = true;
    {
        ClapInstance instance(library, host);
        const clap_plugin* plugin = instance.plugin();
        const auto* gui = instance.extension<clap_plugin_gui>(CLAP_EXT_GUI);
        ASSERT_NE(gui, nullptr);
        ASSERT_TRUE(gui->get_preferred_api(plugin, &api, &floating));
        EXPECT_FALSE(floating);
        EXPECT_TRUE(gui->is_api_supported(plugin, api, false));
        EXPECT_FALSE(gui->is_api_supported(plugin, api, true));
        EXPECT_FALSE(gui->is_api_supported(plugin, "cocoa", false));
        EXPECT_FALSE(gui->create(plugin, api, true));

        std::uint32_t width = 0, height = 0;
        ASSERT_TRUE(gui->get_size(plugin, &width, &height));
        EXPECT_EQ(width, 395u);
        EXPECT_EQ(height, 239u);
        EXPECT_FALSE(gui->can_resize(plugin));
        EXPECT_TRUE(gui->set_size(plugin, 395, 239));
        EXPECT_FALSE(gui->set_size(plugin, 400, 239));

        // No parent before create; one create at a time; a destroy without create does nothing.
        clap_window window = {};
        window.api = api;
        EXPECT_FALSE(gui->set_parent(plugin, &window));
        gui->destroy(plugin);
        EXPECT_TRUE(gui->create(plugin, api, false));
        EXPECT_FALSE(gui->create(plugin, api, false));
        EXPECT_FALSE(gui->set_parent(plugin, &window)) << "a null parent window";
        gui->destroy(plugin);
        EXPECT_TRUE(host.timers.empty());
    }
    TestHost timerless;
    timerless.offerTimers = false;
    ClapInstance instance(library, timerless);
    const auto* gui = instance.extension<clap_plugin_gui>(CLAP_EXT_GUI);
    EXPECT_TRUE(gui->is_api_supported(instance.plugin(), api, false)) << "asked before the host is known";
#ifdef _WIN32
    // Windows has a timer of its own that the host's message loop serves.
    EXPECT_TRUE(gui->create(instance.plugin(), api, false));
    gui->destroy(instance.plugin());
#else
    EXPECT_FALSE(gui->create(instance.plugin(), api, false));
#endif
}

} // namespace
