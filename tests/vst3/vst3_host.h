// The tests' own VST3 host: loads a bundle's library through its exported entry points, walks the factory,
// makes and connects the component and the controller as hosts do, and offers the host-side objects a
// plug-in talks to (streams, event lists, parameter changes, a component handler). Host objects live on the
// test's stack: their reference counts are kept so that a test can see the plug-in hand every one back.
#pragma once

#include "vst3/abi/controller.h"
#include "vst3/abi/view.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace keyhold::vst3test {

using namespace keyhold::vst3;

// The library inside a bundle, loaded with its module entry called, and its factory.
class Vst3Module {
public:
    Vst3Module() = default;
    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;
    ~Vst3Module();

    // Loads the library, calls its module entry and takes its factory; false with error() set.
    bool load(const std::string& libraryPath);
    void unload();
    IPluginFactory* factory() const { return pluginFactory; }
    // An exported function by name (null when not exported).
    void* symbol(const char* name) const;
    const std::string& error() const { return lastError; }

private:
    void* handle = nullptr;
    IPluginFactory* pluginFactory = nullptr;
    std::string lastError;
};

// The library's path inside a bundle on this platform.
std::string bundleLibrary(const std::string& bundle);

// Reference counting for objects of the test's own, which are never deleted by a release.
template <typename Interface> class HostObject : public Interface {
public:
    tresult KEYHOLD_VST3_CALL queryInterface(const TUID iid, void** object) override {
        if (sameUid(iid, FUnknown::iid) || sameUid(iid, Interface::iid)) {
            addRef();
            *object = this;
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32 KEYHOLD_VST3_CALL addRef() override { return ++count; }
    uint32 KEYHOLD_VST3_CALL release() override { return --count; }
    // References the plug-in still holds (the object starts with one of the test's own).
    int references() const { return static_cast<int>(count.load()) - 1; }

private:
    std::atomic<uint32> count{1};
};

// A stream over bytes in memory. `chunk` limits each read and write (0: no limit), as some hosts' streams do.
class MemoryStream : public HostObject<IBStream> {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<std::uint8_t> contents) : bytes(std::move(contents)) {}

    tresult KEYHOLD_VST3_CALL read(void* buffer, int32 numBytes, int32* numBytesRead) override;
    tresult KEYHOLD_VST3_CALL write(void* buffer, int32 numBytes, int32* numBytesWritten) override;
    tresult KEYHOLD_VST3_CALL seek(int64 position, int32 mode, int64* result) override;
    tresult KEYHOLD_VST3_CALL tell(int64* position) override;

    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
    std::size_t chunk = 0;
};

class EventList : public HostObject<IEventList> {
public:
    // A note event of bus 0; `velocity` is the MIDI velocity, handed over as the format does (v / 127).
    void noteOn(int32 offset, int pitch, int velocity, int channel = 0);
    // A note-on with the format's velocity as given, whatever it is.
    void noteOnWithVelocity(int32 offset, int pitch, float velocity, int channel = 0);
    void noteOff(int32 offset, int pitch, int channel = 0);

    int32 KEYHOLD_VST3_CALL getEventCount() override { return static_cast<int32>(events.size()); }
    tresult KEYHOLD_VST3_CALL getEvent(int32 index, Event& event) override;
    tresult KEYHOLD_VST3_CALL addEvent(Event& event) override;

    std::vector<Event> events;
};

class ValueQueue : public HostObject<IParamValueQueue> {
public:
    explicit ValueQueue(ParamID id) : id(id) {}

    ParamID KEYHOLD_VST3_CALL getParameterId() override { return id; }
    int32 KEYHOLD_VST3_CALL getPointCount() override { return static_cast<int32>(points.size()); }
    tresult KEYHOLD_VST3_CALL getPoint(int32 index, int32& sampleOffset, ParamValue& value) override;
    tresult KEYHOLD_VST3_CALL addPoint(int32 sampleOffset, ParamValue value, int32& index) override;

    ParamID id;
    std::vector<std::pair<int32, ParamValue>> points;
};

class ParameterChanges : public HostObject<IParameterChanges> {
public:
    // Adds a point to the queue of `id`, making the queue when it is the first.
    void add(ParamID id, int32 offset, ParamValue value);

    int32 KEYHOLD_VST3_CALL getParameterCount() override { return static_cast<int32>(queues.size()); }
    IParamValueQueue* KEYHOLD_VST3_CALL getParameterData(int32 index) override;
    IParamValueQueue* KEYHOLD_VST3_CALL addParameterData(const ParamID& id, int32& index) override;

    std::deque<ValueQueue> queues; // stays where it is as queues are added
};

// Records the edits the plug-in reports, as "begin 0", "perform 0 0.5", "end 0".
class RecordingHandler : public HostObject<IComponentHandler> {
public:
    tresult KEYHOLD_VST3_CALL beginEdit(ParamID id) override;
    tresult KEYHOLD_VST3_CALL performEdit(ParamID id, ParamValue valueNormalized) override;
    tresult KEYHOLD_VST3_CALL endEdit(ParamID id) override;
    tresult KEYHOLD_VST3_CALL restartComponent(int32 flags) override;

    std::vector<std::string> calls;
    std::vector<float> values{0.0f, 0.0f, 0.0f}; // the last value performed per parameter
};

// One instance as a host makes it: component, its audio processor and its controller, initialised and
// connected, the component's state handed to the controller.
class Vst3Instance {
public:
    explicit Vst3Instance(IPluginFactory* factory);
    Vst3Instance(const Vst3Instance&) = delete;
    Vst3Instance& operator=(const Vst3Instance&) = delete;
    // Stops processing, deactivates, disconnects, terminates and releases, in the host's order.
    ~Vst3Instance();

    bool ready() const { return component != nullptr && processor != nullptr && controller != nullptr; }
    // setupProcessing for 32-bit floats, then setActive(true) and setProcessing(true).
    bool start(double sampleRate, int32 maxBlock);
    // One block of replacing processing on the main buses.
    tresult process(const float* const* in, float* const* out, int32 frames, IEventList* events = nullptr,
                    IParameterChanges* changes = nullptr);

    IComponent* component = nullptr;
    IAudioProcessor* processor = nullptr;
    IEditController* controller = nullptr;
    RecordingHandler handler;

private:
    IConnectionPoint* componentPoint = nullptr;
    IConnectionPoint* controllerPoint = nullptr;
    bool active = false;
};

// Asks an object for an interface; null when it has none.
template <typename Interface> Interface* query(FUnknown* object) {
    void* result = nullptr;
    if (object == nullptr || object->queryInterface(Interface::iid.bytes, &result) != kResultOk) {
        return nullptr;
    }
    return static_cast<Interface*>(result);
}

// What the controller's MIDI mapping answers for a controller of an event bus and channel, asked as a host
// asks; kNoInterface when the controller has no mapping.
tresult midiAssignment(IEditController* controller, int32 bus, int16 channel, CtrlNumber number, ParamID& id);

// UTF-16 text of the interface's fixed fields as 8-bit text (ASCII expected).
std::string narrow(const char16* text);

} // namespace keyhold::vst3test
