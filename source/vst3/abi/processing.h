// The processing side of the VST3 interface as Keyhold uses it: the component with its buses, the audio
// processor, the per-block data, the note events and the sample-accurate parameter changes.
#pragma once

#include "vst3/abi/base.h"

namespace keyhold::vst3 {

using ParamID = uint32;
using ParamValue = double;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using SpeakerArrangement = uint64;
using TQuarterNotes = double;

// The class category of an audio processor component.
constexpr const char8* kVstAudioEffectClass = "Audio Module Class";

enum MediaTypes : int32 { kAudio = 0, kEvent = 1 };
enum BusDirections : int32 { kInput = 0, kOutput = 1 };
enum BusTypes : int32 { kMain = 0, kAux = 1 };
enum IoModes : int32 { kSimple = 0, kAdvanced = 1, kOfflineProcessing = 2 };
enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
enum ComponentFlags : uint32 { kDistributable = 1 << 0, kSimpleModeSupported = 1 << 1 };

constexpr SpeakerArrangement kSpeakerL = 1 << 0;
constexpr SpeakerArrangement kSpeakerR = 1 << 1;
constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;

constexpr uint32 kNoTail = 0;

struct BusInfo {
    enum BusFlags : uint32 { kDefaultActive = 1 << 0, kIsControlVoltage = 1 << 1 };

    int32 mediaType;
    int32 direction;
    int32 channelCount;
    String128 name;
    int32 busType;
    uint32 flags;
};

struct RoutingInfo {
    int32 mediaType;
    int32 busIndex;
    int32 channel;
};

class IComponent : public IPluginBase {
public:
    virtual tresult KEYHOLD_VST3_CALL getControllerClassId(TUID classId) = 0;
    virtual tresult KEYHOLD_VST3_CALL setIoMode(int32 mode) = 0;
    virtual int32 KEYHOLD_VST3_CALL getBusCount(int32 type, int32 direction) = 0;
    virtual tresult KEYHOLD_VST3_CALL getBusInfo(int32 type, int32 direction, int32 index, BusInfo& bus) = 0;
    virtual tresult KEYHOLD_VST3_CALL getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult KEYHOLD_VST3_CALL activateBus(int32 type, int32 direction, int32 index, TBool state) = 0;
    virtual tresult KEYHOLD_VST3_CALL setActive(TBool state) = 0;
    virtual tresult KEYHOLD_VST3_CALL setState(IBStream* state) = 0;
    virtual tresult KEYHOLD_VST3_CALL getState(IBStream* state) = 0;

    static constexpr Uid iid = makeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
};

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers {
    int32 numChannels;
    uint64 silenceFlags;
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct NoteOnEvent {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity; // 0..1
    int32 length;
    int32 noteId;
};

struct NoteOffEvent {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

// One event of an event bus. Hosts copy whole records into the caller's storage, so the union keeps the full
// size of the interface's largest member although only the note events are read here.
struct Event {
    enum EventTypes : uint16 { kNoteOnEvent = 0, kNoteOffEvent = 1 };

    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    union {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        uint64 storage[3];
    };
};

class IEventList : public FUnknown {
public:
    virtual int32 KEYHOLD_VST3_CALL getEventCount() = 0;
    virtual tresult KEYHOLD_VST3_CALL getEvent(int32 index, Event& event) = 0;
    virtual tresult KEYHOLD_VST3_CALL addEvent(Event& event) = 0;

    static constexpr Uid iid = makeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
};

// The changes of one parameter within a block, as points in the order of their offsets.
class IParamValueQueue : public FUnknown {
public:
    virtual ParamID KEYHOLD_VST3_CALL getParameterId() = 0;
    virtual int32 KEYHOLD_VST3_CALL getPointCount() = 0;
    virtual tresult KEYHOLD_VST3_CALL getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult KEYHOLD_VST3_CALL addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

    static constexpr Uid iid = makeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
};

class IParameterChanges : public FUnknown {
public:
    virtual int32 KEYHOLD_VST3_CALL getParameterCount() = 0;
    virtual IParamValueQueue* KEYHOLD_VST3_CALL getParameterData(int32 index) = 0;
    virtual IParamValueQueue* KEYHOLD_VST3_CALL addParameterData(const ParamID& id, int32& index) = 0;

    static constexpr Uid iid = makeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
};

struct ProcessContext; // the transport; Keyhold does not read it

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

class IAudioProcessor : public FUnknown {
public:
    virtual tresult KEYHOLD_VST3_CALL setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                         SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult KEYHOLD_VST3_CALL getBusArrangement(int32 direction, int32 index,
                                                        SpeakerArrangement& arrangement) = 0;
    virtual tresult KEYHOLD_VST3_CALL canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 KEYHOLD_VST3_CALL getLatencySamples() = 0;
    virtual tresult KEYHOLD_VST3_CALL setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult KEYHOLD_VST3_CALL setProcessing(TBool state) = 0;
    virtual tresult KEYHOLD_VST3_CALL process(ProcessData& data) = 0;
    virtual uint32 KEYHOLD_VST3_CALL getTailSamples() = 0;

    static constexpr Uid iid = makeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
};

// Which fields of the transport a processor reads; a plug-in whose classes declare interface 3.7 or later
// answers it. Each bit asks for one field; 0 asks for none.
class IProcessContextRequirements : public FUnknown {
public:
    virtual uint32 KEYHOLD_VST3_CALL getProcessContextRequirements() = 0;

    static constexpr Uid iid = makeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
};

// Layouts. Doubles and 64-bit integers sit on 8-byte boundaries on both targets (Windows packs to 8).
static_assert(sizeof(BusInfo) == 276);
static_assert(offsetof(BusInfo, name) == 12);
static_assert(offsetof(BusInfo, busType) == 268);
static_assert(offsetof(BusInfo, flags) == 272);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(ProcessSetup) == 24);
static_assert(offsetof(ProcessSetup, sampleRate) == 16);
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(offsetof(AudioBusBuffers, silenceFlags) == 8);
static_assert(offsetof(AudioBusBuffers, channelBuffers32) == 16);
static_assert(sizeof(NoteOnEvent) == 20);
static_assert(sizeof(NoteOffEvent) == 16);
static_assert(offsetof(NoteOnEvent, velocity) == 8);
static_assert(offsetof(NoteOffEvent, velocity) == 4);
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, ppqPosition) == 8);
static_assert(offsetof(Event, flags) == 16);
static_assert(offsetof(Event, type) == 18);
static_assert(offsetof(Event, noteOn) == 24);
#if UINTPTR_MAX == UINT64_MAX
static_assert(sizeof(ProcessData) == 80);
static_assert(offsetof(ProcessData, inputs) == 24);
static_assert(offsetof(ProcessData, outputs) == 32);
static_assert(offsetof(ProcessData, inputParameterChanges) == 40);
static_assert(offsetof(ProcessData, inputEvents) == 56);
static_assert(offsetof(ProcessData, processContext) == 72);
#elif defined(_WIN32)
static_assert(sizeof(ProcessData) == 48);
static_assert(offsetof(ProcessData, inputs) == 20);
static_assert(offsetof(ProcessData, outputs) == 24);
static_assert(offsetof(ProcessData, inputParameterChanges) == 28);
static_assert(offsetof(ProcessData, inputEvents) == 36);
static_assert(offsetof(ProcessData, processContext) == 44);
#endif

} // namespace keyhold::vst3
