#include "vst3_host.h"

#include <algorithm>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace keyhold::vst3test {

namespace {

using ModuleEntryProc = bool (*)(void*);
using ModuleExitProc = bool (*)();

} // namespace

std::string bundleLibrary(const std::string& bundle) {
#if defined(_WIN64)
    return bundle + "/Contents/x86_64-win/Keyhold.vst3";
#elif defined(_WIN32)
    return bundle + "/Contents/x86-win/Keyhold.vst3";
#elif defined(__aarch64__)
    return bundle + "/Contents/aarch64-linux/Keyhold.so";
#else
    return bundle + "/Contents/x86_64-linux/Keyhold.so";
#endif
}

Vst3Module::~Vst3Module() {
    unload();
}

void* Vst3Module::symbol(const char* name) const {
    if (handle == nullptr) {
        return nullptr;
    }
#ifdef _WIN32
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
#else
    return dlsym(handle, name);
#endif
}

bool Vst3Module::load(const std::string& libraryPath) {
    unload();
#ifdef _WIN32
    handle = LoadLibraryA(libraryPath.c_str());
    if (handle == nullptr) {
        lastError = "cannot load " + libraryPath + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    auto entry = reinterpret_cast<bool (*)()>(symbol("InitDll"));
    const bool entered = entry != nullptr && entry();
#else
    handle = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        lastError = why != nullptr ? why : "cannot load " + libraryPath;
        return false;
    }
    auto entry = reinterpret_cast<ModuleEntryProc>(symbol("ModuleEntry"));
    const bool entered = entry != nullptr && entry(handle);
#endif
    auto getFactory = reinterpret_cast<GetFactoryProc>(symbol("GetPluginFactory"));
    if (!entered || getFactory == nullptr || (pluginFactory = getFactory()) == nullptr) {
        lastError = "the module entry failed or no factory is exported";
        unload();
        return false;
    }
    return true;
}

void Vst3Module::unload() {
    if (pluginFactory != nullptr) {
        pluginFactory->release();
        pluginFactory = nullptr;
    }
    if (handle == nullptr) {
        return;
    }
#ifdef _WIN32
    if (auto exit = reinterpret_cast<ModuleExitProc>(symbol("ExitDll"))) {
        exit();
    }
    FreeLibrary(static_cast<HMODULE>(handle));
#else
    if (auto exit = reinterpret_cast<ModuleExitProc>(symbol("ModuleExit"))) {
        exit();
    }
    dlclose(handle);
#endif
    handle = nullptr;
}

tresult MemoryStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    std::size_t count = numBytes > 0 ? static_cast<std::size_t>(numBytes) : 0;
    count = std::min(count, bytes.size() - std::min(position, bytes.size()));
    if (chunk > 0) {
        count = std::min(count, chunk);
    }
    if (count > 0) {
        std::memcpy(buffer, bytes.data() + position, count);
    }
    position += count;
    if (numBytesRead != nullptr) {
        *numBytesRead = static_cast<int32>(count);
    }
    return kResultOk;
}

tresult MemoryStream::write(void* buffer, int32 numBytes, int32* numBytesWritten) {
    std::size_t count = numBytes > 0 ? static_cast<std::size_t>(numBytes) : 0;
    if (chunk > 0) {
        count = std::min(count, chunk);
    }
    if (bytes.size() < position + count) {
        bytes.resize(position + count);
    }
    std::memcpy(bytes.data() + position, buffer, count);
    position += count;
    if (numBytesWritten != nullptr) {
        *numBytesWritten = static_cast<int32>(count);
    }
    return kResultOk;
}

tresult MemoryStream::seek(int64 offset, int32 mode, int64* result) {
    const int64 base = mode == kIBSeekSet   ? 0
                       : mode == kIBSeekCur ? static_cast<int64>(position)
                                            : static_cast<int64>(bytes.size());
    if (base + offset < 0) {
        return kInvalidArgument;
    }
    position = static_cast<std::size_t>(base + offset);
    if (result != nullptr) {
        *result = static_cast<int64>(position);
    }
    return kResultOk;
}

tresult MemoryStream::tell(int64* result) {
    if (result == nullptr) {
        return kInvalidArgument;
    }
    *result = static_cast<int64>(position);
    return kResultOk;
}

void EventList::noteOn(int32 offset, int pitch, int velocity, int channel) {
    noteOnWithVelocity(offset, pitch, static_cast<float>(velocity) / 127.0f, channel);
}

void EventList::noteOnWithVelocity(int32 offset, int pitch, float velocity, int channel) {
    Event event{};
    event.sampleOffset = offset;
    event.type = Event::kNoteOnEvent;
    event.noteOn.channel = static_cast<int16>(channel);
    event.noteOn.pitch = static_cast<int16>(pitch);
    event.noteOn.velocity = velocity;
    event.noteOn.noteId = -1;
    events.push_back(event);
}

void EventList::noteOff(int32 offset, int pitch, int channel) {
    Event event{};
    event.sampleOffset = offset;
    event.type = Event::kNoteOffEvent;
    event.noteOff.channel = static_cast<int16>(channel);
    event.noteOff.pitch = static_cast<int16>(pitch);
    event.noteOff.noteId = -1;
    events.push_back(event);
}

tresult EventList::getEvent(int32 index, Event& event) {
    if (index < 0 || index >= getEventCount()) {
        return kInvalidArgument;
    }
    event = events[static_cast<std::size_t>(index)];
    return kResultOk;
}

tresult EventList::addEvent(Event& event) {
    events.push_back(event);
    return kResultOk;
}

tresult ValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value) {
    if (index < 0 || index >= getPointCount()) {
        return kInvalidArgument;
    }
    sampleOffset = points[static_cast<std::size_t>(index)].first;
    value = points[static_cast<std::size_t>(index)].second;
    return kResultOk;
}

tresult ValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index) {
    index = getPointCount();
    points.emplace_back(sampleOffset, value);
    return kResultOk;
}

void ParameterChanges::add(ParamID id, int32 offset, ParamValue value) {
    auto queue = std::find_if(queues.begin(), queues.end(), [&](const ValueQueue& q) { return q.id == id; });
    ValueQueue& target = queue != queues.end() ? *queue : queues.emplace_back(id);
    target.points.emplace_back(offset, value);
}

IParamValueQueue* ParameterChanges::getParameterData(int32 index) {
    return index >= 0 && index < getParameterCount() ? &queues[static_cast<std::size_t>(index)] : nullptr;
}

IParamValueQueue* ParameterChanges::addParameterData(const ParamID& id, int32& index) {
    index = getParameterCount();
    return &queues.emplace_back(id);
}

tresult RecordingHandler::beginEdit(ParamID id) {
    calls.push_back("begin " + std::to_string(id));
    return kResultOk;
}

tresult RecordingHandler::performEdit(ParamID id, ParamValue valueNormalized) {
    char text[64];
    std::snprintf(text, sizeof text, "perform %u %.9g", id, valueNormalized);
    calls.emplace_back(text);
    if (id < values.size()) {
        values[id] = static_cast<float>(valueNormalized);
    }
    return kResultOk;
}

tresult RecordingHandler::endEdit(ParamID id) {
    calls.push_back("end " + std::to_string(id));
    return kResultOk;
}

tresult RecordingHandler::restartComponent(int32 flags) {
    calls.push_back("restart " + std::to_string(flags));
    return kResultOk;
}

Vst3Instance::Vst3Instance(IPluginFactory* factory) {
    if (factory == nullptr) {
        return;
    }
    // The component's class is the factory's audio module class; its controller is the one it names.
    for (int32 i = 0; i < factory->countClasses() && component == nullptr; ++i) {
        PClassInfo info{};
        if (factory->getClassInfo(i, &info) == kResultOk &&
            std::strcmp(info.category, kVstAudioEffectClass) == 0) {
            void* made = nullptr;
            if (factory->createInstance(info.cid, IComponent::iid.bytes, &made) == kResultOk) {
                component = static_cast<IComponent*>(made);
            }
        }
    }
    if (component == nullptr || component->initialize(nullptr) != kResultOk) {
        return;
    }
    processor = query<IAudioProcessor>(component);
    TUID controllerId{};
    void* made = nullptr;
    if (component->getControllerClassId(controllerId) == kResultOk &&
        factory->createInstance(controllerId, IEditController::iid.bytes, &made) == kResultOk) {
        controller = static_cast<IEditController*>(made);
    }
    if (controller == nullptr || controller->initialize(nullptr) != kResultOk) {
        return;
    }
    controller->setComponentHandler(&handler);
    componentPoint = query<IConnectionPoint>(component);
    controllerPoint = query<IConnectionPoint>(controller);
    if (componentPoint != nullptr && controllerPoint != nullptr) {
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
    }
    MemoryStream state;
    if (component->getState(&state) == kResultOk) {
        state.position = 0;
        controller->setComponentState(&state);
    }
}

Vst3Instance::~Vst3Instance() {
    if (active) {
        processor->setProcessing(false);
        component->setActive(false);
    }
    if (componentPoint != nullptr && controllerPoint != nullptr) {
        componentPoint->disconnect(controllerPoint);
        controllerPoint->disconnect(componentPoint);
    }
    if (componentPoint != nullptr) {
        componentPoint->release();
    }
    if (controllerPoint != nullptr) {
        controllerPoint->release();
    }
    if (controller != nullptr) {
        controller->setComponentHandler(nullptr);
        controller->terminate();
        controller->release();
    }
    if (processor != nullptr) {
        processor->release();
    }
    if (component != nullptr) {
        component->terminate();
        component->release();
    }
}

bool Vst3Instance::start(double sampleRate, int32 maxBlock) {
    ProcessSetup setup{kRealtime, kSample32, maxBlock, sampleRate};
    SpeakerArrangement stereo[1] = {kStereo};
    SpeakerArrangement stereoOut[1] = {kStereo};
    active = processor->setBusArrangements(stereo, 1, stereoOut, 1) == kResultTrue &&
             processor->setupProcessing(setup) == kResultOk && component->setActive(true) == kResultOk &&
             processor->setProcessing(true) == kResultOk;
    return active;
}

tresult Vst3Instance::process(const float* const* in, float* const* out, int32 frames, IEventList* events,
                              IParameterChanges* changes) {
    float* inputs[2] = {const_cast<float*>(in[0]), const_cast<float*>(in[1])};
    float* outputs[2] = {out[0], out[1]};
    AudioBusBuffers input{};
    input.numChannels = 2;
    input.channelBuffers32 = inputs;
    AudioBusBuffers output{};
    output.numChannels = 2;
    output.channelBuffers32 = outputs;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &input;
    data.outputs = &output;
    data.inputParameterChanges = changes;
    data.inputEvents = events;
    return processor->process(data);
}

tresult midiAssignment(IEditController* controller, int32 bus, int16 channel, CtrlNumber number,
                       ParamID& id) {
    IMidiMapping* mapping = query<IMidiMapping>(controller);
    if (mapping == nullptr) {
        return kNoInterface;
    }
    const tresult result = mapping->getMidiControllerAssignment(bus, channel, number, id);
    mapping->release();
    return result;
}

std::string narrow(const char16* text) {
    std::string result;
    for (; *text != u'\0'; ++text) {
        result.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    }
    return result;
}

} // namespace keyhold::vst3test
