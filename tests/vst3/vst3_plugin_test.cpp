// The VST3 bundle as a host sees it before any audio: the factory and its classes, the buses, the
// parameters with their texts (the VST 2 plug-in's, read through its own entry), and the saved state.
#include "core/parameters.h"
#include "core/saved_state.h"
#include "keyhold/version.h"
#include "vst2_reference.h"
#include "vst3_host.h"

#include "host/plugin_instance.h"
#include "state_records.h"
#include "version_only_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace keyhold::vst3test {
namespace {

class Vst3Plugin : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(module.load(bundleLibrary(KEYHOLD_VST3_BUNDLE))) << module.error(); }

    IPluginFactory3* factory3() { return query<IPluginFactory3>(module.factory()); }

    Vst3Module module;
};

TEST_F(Vst3Plugin, TheFactoryDescribesAComponentAndItsController) {
    IPluginFactory* factory = module.factory();
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    EXPECT_STREQ(info.vendor, "Kestrelith");
    EXPECT_STREQ(info.url, KEYHOLD_WEB_LINK);
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
    ASSERT_EQ(factory->countClasses(), 2);

    IPluginFactory3* factory3 = this->factory3();
    ASSERT_NE(factory3, nullptr);
    struct Expected {
        const char* category;
        const char* name;
        const char* subCategories;
        uint32 flags;
    } const expected[] = {{"Audio Module Class", "Keyhold", "Fx|Dynamics", kDistributable},
                          {"Component Controller Class", "Keyhold Controller", "", 0}};
    for (int32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(expected[i].name);
        PClassInfo plain{};
        PClassInfo2 second{};
        PClassInfoW wide{};
        ASSERT_EQ(factory->getClassInfo(i, &plain), kResultOk);
        ASSERT_EQ(factory3->getClassInfo2(i, &second), kResultOk);
        ASSERT_EQ(factory3->getClassInfoUnicode(i, &wide), kResultOk);
        EXPECT_STREQ(plain.category, expected[i].category);
        EXPECT_STREQ(plain.name, expected[i].name);
        EXPECT_EQ(plain.cardinality, kManyInstances);
        EXPECT_EQ(std::memcmp(plain.cid, second.cid, 16), 0);
        EXPECT_EQ(std::memcmp(plain.cid, wide.cid, 16), 0);
        EXPECT_STREQ(second.subCategories, expected[i].subCategories);
        EXPECT_STREQ(wide.subCategories, expected[i].subCategories);
        EXPECT_EQ(second.classFlags, expected[i].flags);
        EXPECT_STREQ(second.vendor, "Kestrelith");
        EXPECT_STREQ(second.version, KEYHOLD_VERSION);
        EXPECT_EQ(narrow(wide.name), expected[i].name);
        EXPECT_EQ(narrow(wide.vendor), "Kestrelith");
        EXPECT_EQ(narrow(wide.version), KEYHOLD_VERSION);
    }
    PClassInfo beyond{};
    EXPECT_EQ(factory->getClassInfo(2, &beyond), kInvalidArgument);
    EXPECT_EQ(factory->getClassInfo(-1, &beyond), kInvalidArgument);

    // The component names the controller class as its controller.
    PClassInfo componentInfo{};
    PClassInfo controllerInfo{};
    factory->getClassInfo(0, &componentInfo);
    factory->getClassInfo(1, &controllerInfo);
    void* made = nullptr;
    ASSERT_EQ(factory->createInstance(componentInfo.cid, IComponent::iid.bytes, &made), kResultOk);
    auto* component = static_cast<IComponent*>(made);
    TUID controllerId{};
    ASSERT_EQ(component->getControllerClassId(controllerId), kResultOk);
    EXPECT_EQ(std::memcmp(controllerId, controllerInfo.cid, 16), 0);
    EXPECT_EQ(component->release(), 0u);

    const char unknown[16] = {1, 2, 3};
    made = &made;
    EXPECT_EQ(factory->createInstance(unknown, IComponent::iid.bytes, &made), kNoInterface);
    EXPECT_EQ(made, nullptr);
    // A class asked for an interface it does not have is made and freed again.
    EXPECT_EQ(factory->createInstance(componentInfo.cid, IEditController::iid.bytes, &made), kNoInterface);
    EXPECT_EQ(made, nullptr);
}

TEST_F(Vst3Plugin, EachObjectAnswersForItsInterfacesOnly) {
    Vst3Instance plugin(module.factory());
    ASSERT_TRUE(plugin.ready());
    struct Case {
        const char* what;
        FUnknown* object;
        std::vector<const Uid*> has;
        std::vector<const Uid*> hasNot;
    } const cases[] = {
        {"component",
         plugin.component,
         {&FUnknown::iid, &IPluginBase::iid, &IComponent::iid, &IAudioProcessor::iid, &IConnectionPoint::iid,
          &IProcessContextRequirements::iid},
         {&IEditController::iid, &IMidiMapping::iid, &IPlugView::iid, &IPluginFactory::iid}},
        {"controller",
         plugin.controller,
         {&FUnknown::iid, &IPluginBase::iid, &IEditController::iid, &IConnectionPoint::iid,
          &IMidiMapping::iid},
         {&IComponent::iid, &IAudioProcessor::iid, &IPlugView::iid, &IProcessContextRequirements::iid}},
        {"factory",
         module.factory(),
         {&FUnknown::iid, &IPluginFactory::iid, &IPluginFactory2::iid, &IPluginFactory3::iid},
         {&IComponent::iid}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const Uid* iid : c.has) {
            void* result = nullptr;
            EXPECT_EQ(c.object->queryInterface(iid->bytes, &result), kResultOk);
            ASSERT_NE(result, nullptr);
            static_cast<FUnknown*>(result)->release();
        }
        for (const Uid* iid : c.hasNot) {
            void* result = &result;
            EXPECT_EQ(c.object->queryInterface(iid->bytes, &result), kNoInterface);
            EXPECT_EQ(result, nullptr);
        }
    }
    // The gate reads nothing of the transport.
    auto* requirements = query<IProcessContextRequirements>(plugin.component);
    ASSERT_NE(requirements, nullptr);
    EXPECT_EQ(requirements->getProcessContextRequirements(), 0u);
    requirements->release();
}

TEST_F(Vst3Plugin, OneStereoInputAndOutputAndOneEventInput) {
    Vst3Instance plugin(module.factory());
    ASSERT_TRUE(plugin.ready());
    IComponent* component = plugin.component;
    EXPECT_EQ(component->getBusCount(kAudio, kInput), 1);
    EXPECT_EQ(component->getBusCount(kAudio, kOutput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kInput), 1);
    EXPECT_EQ(component->getBusCount(kEvent, kOutput), 0);
    struct Case {
        int32 type;
        int32 direction;
        int32 channels;
        const char* name;
    } const buses[] = {
        {kAudio, kInput, 2, "Input"}, {kAudio, kOutput, 2, "Output"}, {kEvent, kInput, 16, "MIDI Input"}};
    for (const Case& c : buses) {
        BusInfo bus{};
        ASSERT_EQ(component->getBusInfo(c.type, c.direction, 0, bus), kResultOk);
        EXPECT_EQ(bus.mediaType, c.type);
        EXPECT_EQ(bus.direction, c.direction);
        EXPECT_EQ(bus.channelCount, c.channels);
        EXPECT_EQ(bus.busType, kMain);
        EXPECT_EQ(bus.flags, BusInfo::kDefaultActive);
        EXPECT_EQ(narrow(bus.name), c.name);
        EXPECT_EQ(component->getBusInfo(c.type, c.direction, 1, bus), kInvalidArgument);
    }
    BusInfo none{};
    EXPECT_EQ(component->getBusInfo(kEvent, kOutput, 0, none), kInvalidArgument);

    IAudioProcessor* processor = plugin.processor;
    SpeakerArrangement arrangement = 0;
    EXPECT_EQ(processor->getBusArrangement(kInput, 0, arrangement), kResultOk);
    EXPECT_EQ(arrangement, kStereo);
    SpeakerArrangement stereo[] = {kStereo};
    SpeakerArrangement mono[] = {kSpeakerL};
    EXPECT_EQ(processor->setBusArrangements(stereo, 1, stereo, 1), kResultTrue);
    EXPECT_EQ(processor->setBusArrangements(mono, 1, stereo, 1), kResultFalse);
    EXPECT_EQ(processor->setBusArrangements(stereo, 1, mono, 1), kResultFalse);
    EXPECT_EQ(processor->canProcessSampleSize(kSample32), kResultTrue);
    EXPECT_EQ(processor->canProcessSampleSize(kSample64), kResultFalse);
    ProcessSetup doubles{kRealtime, kSample64, 512, 44100.0};
    EXPECT_EQ(processor->setupProcessing(doubles), kResultFalse);
    EXPECT_EQ(processor->getLatencySamples(), 0u);
    EXPECT_EQ(processor->getTailSamples(), 0u);
}

TEST_F(Vst3Plugin, ParametersHaveTheVst2NamesUnitsAndTexts) {
    Vst3Instance plugin(module.factory());
    ASSERT_TRUE(plugin.ready());
    host::Vst2Instance vst2(KEYHOLD_VST2_PLUGIN, &host::versionOnlyHost);
    ASSERT_TRUE(vst2.ok()) << vst2.error();
    AEffect* effect = vst2.effect();

    IEditController* controller = plugin.controller;
    ASSERT_EQ(controller->getParameterCount(), 5) << "the three, the hidden all-notes-off and the bypass";
    for (int32 index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        vst3::ParameterInfo info{};
        ASSERT_EQ(controller->getParameterInfo(index, info), kResultOk);
        EXPECT_EQ(info.id, static_cast<ParamID>(index));
        EXPECT_EQ(narrow(info.title), vst2.text(effGetParamName, index));
        EXPECT_EQ(narrow(info.shortTitle), vst2.text(effGetParamName, index));
        EXPECT_EQ(narrow(info.units), vst2.text(effGetParamLabel, index));
        EXPECT_EQ(info.stepCount, 0);
        EXPECT_EQ(info.flags, vst3::ParameterInfo::kCanAutomate);
        EXPECT_EQ(static_cast<float>(info.defaultNormalizedValue), effect->getParameter(effect, index));
        EXPECT_EQ(static_cast<float>(controller->getParamNormalized(index)),
                  effect->getParameter(effect, index));

        for (const float value : {0.0f, 0.001f, 0.0316227786f, 0.25f, 0.5f, 0.999f, 1.0f}) {
            effect->setParameter(effect, index, value);
            String128 text{};
            ASSERT_EQ(controller->getParamStringByValue(index, value, text), kResultOk);
            EXPECT_EQ(narrow(text), vst2.text(effGetParamDisplay, index)) << value;
        }
    }
    vst3::ParameterInfo info{};
    EXPECT_EQ(controller->getParameterInfo(5, info), kInvalidArgument);
    EXPECT_EQ(controller->getParameterInfo(-1, info), kInvalidArgument);
    String128 text{};
    EXPECT_EQ(controller->getParamStringByValue(3, 0.5, text), kInvalidArgument);
}

TEST_F(Vst3Plugin, TypedValuesAreReadBackAndNonsenseIsRefused) {
    Vst3Instance plugin(module.factory());
    ASSERT_TRUE(plugin.ready());
    IEditController* controller = plugin.controller;
    struct Case {
        ParamID id;
        const char16_t* text;
        tresult result;
        double value;
    } const cases[] = {
        {0, u"3000", kResultOk, 1.0},          {0, u"0", kResultOk, 0.0},
        {1, u"0.5", kResultOk, 0.5},           {2, u"0", kResultOk, 1.0},
        {2, u"-oo", kResultOk, 0.0},           {2, u"-inf", kResultOk, 0.0},
        {1, u"loud", kResultFalse, -1.0},      {1, u"", kResultFalse, -1.0},
        {1, u"0.5\u00e9", kResultFalse, -1.0}, {3, u"0.5", kInvalidArgument, -1.0},
        {123, u"1", kResultOk, 1.0},           {123, u"0", kResultOk, 0.0},
        {123, u"0.5", kResultFalse, -1.0},     {123, u"on", kResultFalse, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(narrow(c.text));
        std::u16string text(c.text);
        ParamValue value = -1.0;
        EXPECT_EQ(controller->getParamValueByString(c.id, text.data(), value), c.result);
        EXPECT_NEAR(value, c.value, 1e-6);
    }
    // A value's text reads back to the same text.
    for (ParamID id = 0; id < 3; ++id) {
        String128 shown{};
        String128 again{};
        ParamValue value = 0.0;
        ASSERT_EQ(controller->getParamStringByValue(id, 0.4, shown), kResultOk);
        ASSERT_EQ(controller->getParamValueByString(id, shown, value), kResultOk);
        ASSERT_EQ(controller->getParamStringByValue(id, value, again), kResultOk);
        EXPECT_EQ(narrow(again), narrow(shown));
    }
}

// A host asks the mapping for each controller it is given on each bus and channel.
TEST_F(Vst3Plugin, OnlyControllerOneTwoThreeOfTheEventBusIsMappedOnEveryChannel) {
    Vst3Instance plugin(module.factory());
    ASSERT_TRUE(plugin.ready());
    for (int16 channel = 0; channel < 16; ++channel) {
        ParamID id = 999;
        ASSERT_EQ(midiAssignment(plugin.controller, 0, channel, kCtrlAllNotesOff, id), kResultTrue)
            << channel;
        EXPECT_EQ(id, 123u) << channel;
    }
    struct Case {
        int32 bus;
        int16 channel;
        CtrlNumber controller;
    } const unmapped[] = {
        {0, 0, 7},   {0, 15, 64}, {0, 0, kPitchBend}, {0, 3, kAfterTouch}, {0, 0, 120},  {0, 0, 122},
        {0, 0, 124}, {0, 0, -1},  {1, 0, 123},        {-1, 0, 123},        {0, 16, 123}, {0, -1, 123},
    };
    for (const Case& c : unmapped) {
        SCOPED_TRACE(::testing::Message()
                     << "bus " << c.bus << " channel " << c.channel << " controller " << c.controller);
        ParamID id = 999;
        EXPECT_EQ(midiAssignment(plugin.controller, c.bus, c.channel, c.controller, id), kResultFalse);
        EXPECT_EQ(id, 999u) << "left alone";
    }
}

TEST_F(Vst3Plugin, HostValuesReachTheControllerHeldToTheRange) {
    Vst3Instance plugin(module.factory());
    IEditController* controller = plugin.controller;
    EXPECT_EQ(controller->setParamNormalized(kVelocityInfluence, 0.25), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(kVelocityInfluence), 0.25);
    EXPECT_EQ(controller->setParamNormalized(kFloor, 1.5), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(kFloor), 1.0);
    EXPECT_EQ(controller->setParamNormalized(kFloor, std::nan("")), kInvalidArgument);
    EXPECT_EQ(controller->getParamNormalized(kFloor), 1.0);
    EXPECT_EQ(controller->setParamNormalized(3, 0.5), kInvalidArgument);
    EXPECT_EQ(controller->normalizedParamToPlain(kSlope, 0.3), 0.3);
    EXPECT_EQ(controller->plainParamToNormalized(kSlope, 0.3), 0.3);
}

// A record as the plug-in writes it, with the given values and name.
std::vector<std::uint8_t> record(float slope, float velocity, float floor, const char* name) {
    return state_records::stateRecord(slope, velocity, floor, name);
}

std::vector<std::uint8_t> componentState(IComponent* component) {
    MemoryStream stream;
    EXPECT_EQ(component->getState(&stream), kResultOk);
    return stream.bytes;
}

std::vector<std::uint8_t> controllerState(IEditController* controller) {
    MemoryStream stream;
    EXPECT_EQ(controller->getState(&stream), kResultOk);
    return stream.bytes;
}

TEST_F(Vst3Plugin, StatesRoundTripThroughBothHalves) {
    Vst3Instance first(module.factory());
    ASSERT_TRUE(first.ready());
    const std::vector<std::uint8_t> initial = componentState(first.component);
    EXPECT_EQ(initial, record(kParameters[kSlope].initial, 0.0f, 0.0f, "push the button"));
    EXPECT_EQ(controllerState(first.controller), initial);

    // Values set through the audio path, a name set through a restored state.
    const std::vector<std::uint8_t> saved = record(0.5f, 0.25f, 0.75f, "gated strings");
    MemoryStream in(saved);
    in.chunk = 5; // a host stream that hands out a few bytes at a time
    ASSERT_EQ(first.component->setState(&in), kResultOk);
    EXPECT_EQ(componentState(first.component), saved);

    Vst3Instance second(module.factory());
    MemoryStream toComponent(saved);
    MemoryStream toController(saved);
    MemoryStream controllerOwn(saved);
    ASSERT_EQ(second.component->setState(&toComponent), kResultOk);
    ASSERT_EQ(second.controller->setComponentState(&toController), kResultOk);
    ASSERT_EQ(second.controller->setState(&controllerOwn), kResultOk);
    EXPECT_EQ(componentState(second.component), saved);
    EXPECT_EQ(controllerState(second.controller), saved);
    EXPECT_EQ(second.controller->getParamNormalized(kSlope), 0.5);
    EXPECT_EQ(second.controller->getParamNormalized(kVelocityInfluence), 0.25);
    EXPECT_EQ(second.controller->getParamNormalized(kFloor), 0.75);

    // Whatever follows the record in the host's stream stays unread.
    std::vector<std::uint8_t> longer = saved;
    longer.push_back(0xAB);
    MemoryStream withTail(longer);
    ASSERT_EQ(second.component->setState(&withTail), kResultOk);
    EXPECT_EQ(withTail.position, kSavedStateSize);
    EXPECT_EQ(in.references() + toComponent.references() + withTail.references(), 0);
}

TEST_F(Vst3Plugin, BadStatesAreRefusedAndChangeNothing) {
    Vst3Instance plugin(module.factory());
    ASSERT_TRUE(plugin.ready());
    const std::vector<std::uint8_t> good = record(0.5f, 0.25f, 0.75f, "kept");
    MemoryStream first(good);
    MemoryStream firstController(good);
    ASSERT_EQ(plugin.component->setState(&first), kResultOk);
    ASSERT_EQ(plugin.controller->setComponentState(&firstController), kResultOk);

    struct Case {
        std::string what;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    for (const std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{8},
                                     std::size_t{20}, kSavedStateSize - 1}) {
        cases.push_back({"truncated", {good.begin(), good.begin() + static_cast<long>(length)}});
    }
    std::vector<std::uint8_t> foreign = good;
    std::memcpy(foreign.data(), "CcnK", 4);
    cases.push_back({"another plug-in's tag", foreign});
    std::vector<std::uint8_t> future = good;
    future[4] = 99;
    cases.push_back({"a version this build does not read", future});
    cases.push_back({"a value above 1", record(0.5f, 1.5f, 0.75f, "kept")});
    cases.push_back({"a value that is not a number", record(std::nanf(""), 0.25f, 0.75f, "kept")});
    std::vector<std::uint8_t> unterminated = good;
    std::fill(unterminated.end() - 4 - kProgramNameSize, unterminated.end() - 4, 'x');
    cases.push_back({"a name without its terminator", state_records::resigned(unterminated)});
    cases.push_back({"noise", std::vector<std::uint8_t>(kSavedStateSize, 0xFF)});
    std::vector<std::uint8_t> oldCut = state_records::versionOneRecord(0.5f, 0.5f, 0.5f, "old");
    oldCut.pop_back();
    cases.push_back({"a version-1 record cut short", oldCut});
    // Whatever follows a record in a host's stream is not read, so a longer stream is no damage here.
    for (state_records::DamagedRecord& damaged : state_records::everyDamage(good, false)) {
        cases.push_back({damaged.what, std::move(damaged.bytes)});
    }

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryStream toComponent(c.bytes);
        MemoryStream toController(c.bytes);
        MemoryStream controllerOwn(c.bytes);
        EXPECT_EQ(plugin.component->setState(&toComponent), kResultFalse);
        EXPECT_EQ(plugin.controller->setComponentState(&toController), kResultFalse);
        EXPECT_EQ(plugin.controller->setState(&controllerOwn), kResultFalse);
        EXPECT_EQ(componentState(plugin.component), good);
        EXPECT_EQ(controllerState(plugin.controller), good);
    }
    EXPECT_EQ(plugin.component->setState(nullptr), kResultFalse);
    EXPECT_EQ(plugin.controller->setComponentState(nullptr), kResultFalse);
    EXPECT_EQ(plugin.component->getState(nullptr), kResultFalse);
    EXPECT_EQ(componentState(plugin.component), good);
}

TEST_F(Vst3Plugin, RecordsOfBothVersionsLoadThroughStreamsOfAnyPieceSize) {
    const std::vector<std::uint8_t> current = record(0.5f, 0.25f, 0.75f, "gated strings");
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } records[] = {
        {"current", current},
        {"version 1", state_records::versionOneRecord(0.5f, 0.25f, 0.75f, "gated strings")},
    };
    // Prime sizes, so that the pieces never line up with the header or a field.
    for (const auto& r : records) {
        for (const std::size_t chunk :
             {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{13}}) {
            SCOPED_TRACE(std::string(r.what) + ", pieces of " + std::to_string(chunk));
            Vst3Instance plugin(module.factory());
            ASSERT_TRUE(plugin.ready());
            MemoryStream toComponent(r.bytes), toController(r.bytes), controllerOwn(r.bytes);
            toComponent.chunk = toController.chunk = controllerOwn.chunk = chunk;
            ASSERT_EQ(plugin.component->setState(&toComponent), kResultOk);
            EXPECT_EQ(componentState(plugin.component), current);
            ASSERT_EQ(plugin.controller->setComponentState(&toController), kResultOk);
            EXPECT_EQ(controllerState(plugin.controller), current);
            ASSERT_EQ(plugin.controller->setState(&controllerOwn), kResultOk);
            EXPECT_EQ(controllerState(plugin.controller), current);
            EXPECT_EQ(toComponent.position, r.bytes.size());
        }
    }
}

TEST_F(Vst3Plugin, StatesTakeTheValuesTheAudioPathSet) {
    Vst3Instance plugin(module.factory());
    ASSERT_TRUE(plugin.start(44100.0, 64));
    ParameterChanges changes;
    changes.add(0, 10, 0.2);
    changes.add(2, 63, 0.6);
    changes.add(1, 5, 1.7); // out of range: held to 1, so that the saved state stays readable
    std::vector<float> left(64), right(64);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {left.data(), right.data()};
    ASSERT_EQ(plugin.process(in, out, 64, nullptr, &changes), kResultOk);
    const std::vector<std::uint8_t> state = componentState(plugin.component);
    EXPECT_EQ(state, record(0.2f, 1.0f, 0.6f, "push the button"));
    MemoryStream again(state);
    EXPECT_EQ(plugin.component->setState(&again), kResultOk);
}

// The mapped parameter is listed after the three, for hosts that need every mapped parameter listed, but
// hidden and not automatable; it is no part of either state, whatever the host does with it.
TEST_F(Vst3Plugin, TheAllNotesOffParameterIsHiddenAndNeverSaved) {
    Vst3Instance plugin(module.factory());
    ASSERT_TRUE(plugin.start(44100.0, 64));
    IEditController* controller = plugin.controller;
    vst3::ParameterInfo info{};
    ASSERT_EQ(controller->getParameterInfo(3, info), kResultOk);
    EXPECT_EQ(info.id, 123u);
    EXPECT_EQ(narrow(info.title), "All Notes Off");
    EXPECT_EQ(info.flags, vst3::ParameterInfo::kIsHidden | vst3::ParameterInfo::kIsReadOnly);
    EXPECT_EQ(info.stepCount, 1);
    EXPECT_EQ(info.defaultNormalizedValue, 0.0);
    EXPECT_EQ(controller->getParamNormalized(123), 0.0);
    for (const auto& [value, shown] : {std::pair{0.0, "0"}, {0.4, "0"}, {0.6, "1"}, {1.0, "1"}}) {
        String128 text{};
        ASSERT_EQ(controller->getParamStringByValue(123, value, text), kResultOk);
        EXPECT_EQ(narrow(text), shown) << value;
    }
    EXPECT_EQ(controller->normalizedParamToPlain(123, 1.0), 1.0);
    EXPECT_EQ(controller->plainParamToNormalized(123, 1.0), 1.0);

    const std::vector<std::uint8_t> before = controllerState(controller);
    EXPECT_EQ(before, record(kParameters[kSlope].initial, 0.0f, 0.0f, "push the button"));
    EXPECT_EQ(controller->setParamNormalized(123, 1.0), kResultOk);
    EXPECT_EQ(controller->getParamNormalized(123), 1.0);
    EXPECT_EQ(controller->setParamNormalized(123, std::nan("")), kInvalidArgument);
    EXPECT_EQ(controllerState(controller), before);
    for (ParamID id = 0; id < 3; ++id) {
        EXPECT_EQ(static_cast<float>(controller->getParamNormalized(id)), kParameters[id].initial) << id;
    }

    ParameterChanges changes;
    changes.add(123, 5, 1.0);
    changes.add(123, 20, 0.0);
    std::vector<float> left(64), right(64);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {left.data(), right.data()};
    ASSERT_EQ(plugin.process(in, out, 64, nullptr, &changes), kResultOk);
    EXPECT_EQ(componentState(plugin.component), before);
}

TEST_F(Vst3Plugin, TheComponentAndControllerAreConnectedAndLetGoOfEachOther) {
    Vst3Instance plugin(module.factory());
    ASSERT_TRUE(plugin.ready());
    // The host's connection: each point holds the other until disconnected.
    auto* componentPoint = query<IConnectionPoint>(plugin.component);
    auto* controllerPoint = query<IConnectionPoint>(plugin.controller);
    ASSERT_NE(componentPoint, nullptr);
    ASSERT_NE(controllerPoint, nullptr);
    EXPECT_EQ(componentPoint->connect(controllerPoint), kResultFalse) << "already connected";
    EXPECT_EQ(componentPoint->disconnect(componentPoint), kInvalidArgument) << "not its peer";
    EXPECT_EQ(componentPoint->notify(nullptr), kInvalidArgument);
    componentPoint->release();
    controllerPoint->release();
    EXPECT_EQ(plugin.controller->setComponentHandler(&plugin.handler), kResultOk);
    EXPECT_EQ(plugin.handler.references(), 1) << "the controller holds the host's handler once";
}

TEST_F(Vst3Plugin, ProcessingWithoutBuffersStillMovesTheParameters) {
    Vst3Instance plugin(module.factory());
    ASSERT_TRUE(plugin.start(44100.0, 512));
    ParameterChanges changes;
    changes.add(2, 0, 0.9);
    EventList events;
    events.noteOn(0, 60, 100);
    ProcessData data{};
    data.symbolicSampleSize = kSample32;
    data.numSamples = 0; // a host flushing parameters
    data.inputParameterChanges = &changes;
    data.inputEvents = &events;
    EXPECT_EQ(plugin.processor->process(data), kResultOk);
    data.numSamples = 256; // a host bug: samples, no buffers
    EXPECT_EQ(plugin.processor->process(data), kResultOk);
    EXPECT_EQ(componentState(plugin.component),
              record(kParameters[kSlope].initial, 0.0f, 0.9f, "push the button"));
    data.symbolicSampleSize = kSample64;
    EXPECT_EQ(plugin.processor->process(data), kResultFalse);
}

// The bypass's id, which hosts keep in their projects' automation.
constexpr ParamID kBypassId = 1000;

TEST_F(Vst3Plugin, TheBypassIsAnAutomatableSwitchSavedWithTheState) {
    Vst3Instance plugin(module.factory());
    ASSERT_TRUE(plugin.start(44100.0, 64));
    IEditController* controller = plugin.controller;
    vst3::ParameterInfo info{};
    ASSERT_EQ(controller->getParameterInfo(4, info), kResultOk);
    EXPECT_EQ(info.id, kBypassId);
    EXPECT_EQ(narrow(info.title), "Bypass");
    EXPECT_EQ(info.flags, vst3::ParameterInfo::kCanAutomate | vst3::ParameterInfo::kIsBypass);
    EXPECT_EQ(info.stepCount, 1);
    EXPECT_EQ(info.defaultNormalizedValue, 0.0);
    for (const auto& [value, shown] : {std::pair{0.0, "Off"}, {0.4, "Off"}, {0.6, "On"}, {1.0, "On"}}) {
        String128 text{};
        ASSERT_EQ(controller->getParamStringByValue(kBypassId, value, text), kResultOk);
        EXPECT_EQ(narrow(text), shown) << value;
        ParamValue back = -1.0;
        ASSERT_EQ(controller->getParamValueByString(kBypassId, text, back), kResultOk);
        EXPECT_EQ(back, value >= 0.5 ? 1.0 : 0.0);
    }
    char16 nonsense[] = u"maybe";
    ParamValue untouched = 0.25;
    EXPECT_EQ(controller->getParamValueByString(kBypassId, nonsense, untouched), kResultFalse);
    EXPECT_EQ(untouched, 0.25);

    // The host switches it on in a block; the component's state carries it, and another instance takes it up
    // in both halves.
    ParameterChanges changes;
    changes.add(kBypassId, 10, 1.0);
    std::vector<float> left(64, 0.5f), right(64, -0.5f);
    const float* in[2] = {left.data(), right.data()};
    float* out[2] = {left.data(), right.data()};
    ASSERT_EQ(plugin.process(in, out, 64, nullptr, &changes), kResultOk);
    const std::vector<std::uint8_t> saved = componentState(plugin.component);
    EXPECT_EQ(saved,
              state_records::stateRecord(kParameters[kSlope].initial, 0.0f, 0.0f, "push the button", true));

    Vst3Instance second(module.factory());
    ASSERT_TRUE(second.ready());
    EXPECT_EQ(second.controller->getParamNormalized(kBypassId), 0.0);
    MemoryStream forComponent(saved);
    MemoryStream forController(saved);
    ASSERT_EQ(second.component->setState(&forComponent), kResultOk);
    ASSERT_EQ(second.controller->setComponentState(&forController), kResultOk);
    EXPECT_EQ(componentState(second.component), saved);
    EXPECT_EQ(second.controller->getParamNormalized(kBypassId), 1.0);
    EXPECT_EQ(second.controller->setParamNormalized(kBypassId, 0.0), kResultOk);
    EXPECT_EQ(controllerState(second.controller),
              state_records::stateRecord(kParameters[kSlope].initial, 0.0f, 0.0f, "push the button"));
}

// The output's silence flags say, channel by channel, whether every sample of the block is 0, whatever the
// host's input flags claim.
TEST_F(Vst3Plugin, OutputSilenceFlagsFollowTheSamples) {
    struct Case {
        const char* what;
        float floor;
        float left, right; // the input's constant samples
        uint64 inputFlags;
        bool note;
        uint64 flags;
    } const cases[] = {
        {"floor at -oo, no note: silence whatever comes in", 0.0f, 0.5f, -0.25f, 0, false, 3},
        {"floor open: the input passes", 0.5f, 0.5f, -0.25f, 0, false, 0},
        {"floor open over a silent right channel", 0.5f, 0.5f, 0.0f, 2, false, 2},
        {"input flags that claim silence change nothing", 0.5f, 0.5f, -0.25f, 3, false, 0},
        {"a note opens the gate", 0.0f, 0.5f, -0.25f, 0, true, 0},
        {"a note over silence", 0.0f, 0.0f, 0.0f, 3, true, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Vst3Instance plugin(module.factory());
        ASSERT_TRUE(plugin.start(44100.0, 256));
        std::vector<float> inL(256, c.left), inR(256, c.right), outL(256, 7.0f), outR(256, 7.0f);
        float* inputs[2] = {inL.data(), inR.data()};
        float* outputs[2] = {outL.data(), outR.data()};
        AudioBusBuffers input{2, c.inputFlags, {inputs}};
        AudioBusBuffers output{2, 0xFFFF, {outputs}};
        ParameterChanges changes;
        changes.add(2, 0, c.floor);
        EventList events;
        if (c.note) {
            events.noteOn(0, 60, 100);
        }
        ProcessData data{};
        data.symbolicSampleSize = kSample32;
        data.numSamples = 256;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &input;
        data.outputs = &output;
        data.inputParameterChanges = &changes;
        data.inputEvents = &events;
        ASSERT_EQ(plugin.processor->process(data), kResultOk);
        EXPECT_EQ(output.silenceFlags, c.flags);
        auto silent = [](const std::vector<float>& samples) {
            return std::all_of(samples.begin(), samples.end(), [](float x) { return x == 0.0f; });
        };
        EXPECT_EQ(silent(outL), (c.flags & 1) != 0);
        EXPECT_EQ(silent(outR), (c.flags & 2) != 0);
    }
}

// The bundle's moduleinfo.json, which hosts may read instead of loading the library, says what the factory
// says: its factory info and, class by class, every field of the class info.
TEST_F(Vst3Plugin, TheModuleInfoFileSaysWhatTheFactorySays) {
    std::ifstream file(KEYHOLD_VST3_MODULEINFO, std::ios::binary);
    ASSERT_TRUE(file) << KEYHOLD_VST3_MODULEINFO;
    const std::string json{std::istreambuf_iterator<char>(file), {}};
    auto field = [](const char* key, const std::string& value) {
        return "\"" + std::string(key) + "\": " + value;
    };
    auto text = [](const char* value) { return "\"" + std::string(value) + "\""; };
    auto expectIn = [](const std::string& part, const std::string& expected) {
        EXPECT_NE(part.find(expected), std::string::npos) << expected << " missing in\n" << part;
    };

    IPluginFactory3* factory = factory3();
    ASSERT_NE(factory, nullptr);
    PFactoryInfo info{};
    ASSERT_EQ(factory->getFactoryInfo(&info), kResultOk);
    const std::size_t classesAt = json.find("\"Classes\": [");
    ASSERT_NE(classesAt, std::string::npos);
    const std::string head = json.substr(0, classesAt);
    for (const std::string& expected :
         {field("Name", text("Keyhold")), field("Version", text(KEYHOLD_VERSION)),
          field("Vendor", text(info.vendor)), field("URL", text(info.url)), field("E-Mail", text(info.email)),
          field("Unicode", "true"), field("Classes Discardable", "false"),
          field("Component Non Discardable", "false")}) {
        expectIn(head, expected);
    }

    // The class IDs as the format writes them, and the factory's IDs are those.
    const struct {
        const char* text;
        Uid uid;
    } ids[] = {{"D1CE181C2E114CE4BBF3970AE562DAE2", makeUid(0xD1CE181C, 0x2E114CE4, 0xBBF3970A, 0xE562DAE2)},
               {"9C9106B5D96E48F9AAB550B3BDA3C49A", makeUid(0x9C9106B5, 0xD96E48F9, 0xAAB550B3, 0xBDA3C49A)}};
    ASSERT_EQ(factory->countClasses(), 2);
    std::size_t listed = 0;
    for (std::size_t at = json.find("\"CID\""); at != std::string::npos; at = json.find("\"CID\"", at + 1)) {
        ++listed;
    }
    EXPECT_EQ(listed, 2u);
    for (int32 i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        PClassInfo2 c{};
        ASSERT_EQ(factory->getClassInfo2(i, &c), kResultOk);
        EXPECT_EQ(std::memcmp(c.cid, ids[i].uid.bytes, 16), 0);
        const std::size_t start = json.find(field("CID", text(ids[i].text)));
        ASSERT_NE(start, std::string::npos);
        const std::string entry = json.substr(start, json.find("\"CID\"", start + 1) - start);
        std::string categories = "[";
        for (const char* part = c.subCategories; *part != '\0';) {
            const char* end = std::strchr(part, '|');
            const std::string item = end != nullptr ? std::string(part, end) : std::string(part);
            categories += (categories.size() > 1 ? ", " : "") + text(item.c_str());
            part = end != nullptr ? end + 1 : part + item.size();
        }
        categories += "]";
        for (const std::string& expected :
             {field("Category", text(c.category)), field("Name", text(c.name)),
              field("Vendor", text(c.vendor)), field("Version", text(c.version)),
              field("SDKVersion", text(c.sdkVersion)), field("Sub Categories", categories),
              field("Class Flags", std::to_string(c.classFlags)),
              field("Cardinality", std::to_string(c.cardinality))}) {
            expectIn(entry, expected);
        }
    }
}

} // namespace
} // namespace keyhold::vst3test
