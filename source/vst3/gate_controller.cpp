#include "vst3/gate_controller.h"

#include "core/parameters.h"
#include "vst3/gate_activity_source.h"
#include "vst3/gate_view.h"
#include "vst3/plugin_identity.h"
#include "vst3/state_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace keyhold::vst3 {

namespace {

bool isParameter(ParamID id) {
    return id < static_cast<ParamID>(kNumParams);
}

// The two switches of the VST3 layer's own, beside the core's parameters.
bool isSwitch(ParamID id) {
    return id == kAllNotesOffParamId || id == kBypassParamId;
}

constexpr int32 kMidiChannels = 16;
// The all-notes-off parameter and the bypass are listed after the real ones.
constexpr int32 kAllNotesOffIndex = kNumParams;
constexpr int32 kBypassIndex = kNumParams + 1;

// A switch's two steps as texts: any value at or above the middle is the upper step.
const char* switchText(ParamID id, ParamValue valueNormalized) {
    const bool upper = valueNormalized >= 0.5;
    if (id == kBypassParamId) {
        return upper ? "On" : "Off";
    }
    return upper ? "1" : "0";
}

// What a new instance holds, read once from a core as the component starts with it.
const SavedState& initialState() {
    static const SavedState state = [] {
        const GateCore fresh;
        return captureState(fresh);
    }();
    return state;
}

} // namespace

GateController::GateController() : current(initialState()) {}

GateController::~GateController() {
    terminate();
}

GateController* GateController::create() {
    return new (std::nothrow) GateController;
}

tresult GateController::queryInterface(const TUID iid, void** object) {
    IEditController* controller = this;
    return answerQuery(*this, iid, object,
                       {{FUnknown::iid, controller},
                        {IPluginBase::iid, controller},
                        {IEditController::iid, controller},
                        {IConnectionPoint::iid, static_cast<IConnectionPoint*>(this)},
                        {IMidiMapping::iid, static_cast<IMidiMapping*>(this)}});
}

uint32 GateController::addRef() {
    return references.add();
}

uint32 GateController::release() {
    const uint32 left = references.drop();
    if (left == 0) {
        delete this;
    }
    return left;
}

tresult GateController::initialize(FUnknown* hostContext) {
    if (context != nullptr) {
        return kResultFalse;
    }
    context = hostContext;
    if (context != nullptr) {
        context->addRef();
    }
    return kResultOk;
}

tresult GateController::terminate() {
    setComponentHandler(nullptr);
    peer.reset();
    activity = nullptr;
    if (context != nullptr) {
        context->release();
        context = nullptr;
    }
    return kResultOk;
}

void GateController::adopt(const SavedState& state) {
    current = state;
    for (int32 index = 0; index < kNumParams; ++index) {
        for (GateView* view : views) {
            view->parameterChanged(index);
        }
    }
}

tresult GateController::setComponentState(IBStream* state) {
    SavedState saved;
    if (!readSavedState(state, &saved)) {
        return kResultFalse;
    }
    adopt(saved);
    return kResultOk;
}

tresult GateController::setState(IBStream* state) {
    return setComponentState(state);
}

tresult GateController::getState(IBStream* state) {
    return writeSavedState(state, current) ? kResultOk : kResultFalse;
}

int32 GateController::getParameterCount() {
    return kNumParams + 2;
}

tresult GateController::getParameterInfo(int32 paramIndex, ParameterInfo& info) {
    if (paramIndex == kAllNotesOffIndex) {
        // Hidden and not automatable, so hosts that list only what a user may see or automate show the
        // three parameters of every other format. Its two steps make any value a host hands on a trigger.
        std::memset(&info, 0, sizeof info);
        info.id = kAllNotesOffParamId;
        copyText("All Notes Off", info.title, 128);
        copyText("All Notes Off", info.shortTitle, 128);
        info.stepCount = 1;
        info.defaultNormalizedValue = 0.0;
        info.unitId = kRootUnitId;
        // Read-only too: only the host's mapping of controller 123 moves it.
        info.flags = vst3::ParameterInfo::kIsHidden | vst3::ParameterInfo::kIsReadOnly;
        return kResultOk;
    }
    if (paramIndex == kBypassIndex) {
        std::memset(&info, 0, sizeof info);
        info.id = kBypassParamId;
        copyText("Bypass", info.title, 128);
        copyText("Bypass", info.shortTitle, 128);
        info.stepCount = 1;
        info.defaultNormalizedValue = 0.0;
        info.unitId = kRootUnitId;
        info.flags = vst3::ParameterInfo::kCanAutomate | vst3::ParameterInfo::kIsBypass;
        return kResultOk;
    }
    if (!isParameterIndex(paramIndex)) {
        return kInvalidArgument;
    }
    const keyhold::ParameterInfo& parameter = kParameters[paramIndex];
    std::memset(&info, 0, sizeof info);
    info.id = static_cast<ParamID>(paramIndex);
    copyText(parameter.name, info.title, 128);
    copyText(parameter.name, info.shortTitle, 128);
    copyText(parameter.label, info.units, 128);
    info.stepCount = 0;
    info.defaultNormalizedValue = parameter.initial;
    info.unitId = kRootUnitId;
    info.flags = vst3::ParameterInfo::kCanAutomate;
    return kResultOk;
}

tresult GateController::getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) {
    if ((!isParameter(id) && !isSwitch(id)) || string == nullptr || std::isnan(valueNormalized)) {
        return kInvalidArgument;
    }
    if (isSwitch(id)) {
        copyText(switchText(id, valueNormalized), string, 128);
        return kResultOk;
    }
    char text[kHostTextSize] = {};
    formatHostValue(static_cast<int32>(id), static_cast<float>(valueNormalized), text);
    copyText(text, string, 128);
    return kResultOk;
}

tresult GateController::getParamValueByString(ParamID id, char16* string, ParamValue& valueNormalized) {
    if ((!isParameter(id) && !isSwitch(id)) || string == nullptr) {
        return kInvalidArgument;
    }
    // The parser reads ASCII; any other character makes the text something it cannot read.
    char text[64];
    std::size_t length = 0;
    for (; string[length] != u'\0'; ++length) {
        if (length + 1 >= sizeof text || string[length] > 0x7F) {
            return kResultFalse;
        }
        text[length] = static_cast<char>(string[length]);
    }
    text[length] = '\0';
    if (isSwitch(id)) {
        for (const double step : {0.0, 1.0}) {
            if (std::strcmp(text, switchText(id, step)) == 0) {
                valueNormalized = step;
                return kResultOk;
            }
        }
        return kResultFalse;
    }
    float value = 0.0f;
    if (!parseHostValue(static_cast<int32>(id), text, &value)) {
        return kResultFalse;
    }
    valueNormalized = value;
    return kResultOk;
}

// The host sees the values as the normalised numbers that the texts describe, as in every format.
ParamValue GateController::normalizedParamToPlain(ParamID, ParamValue valueNormalized) {
    return valueNormalized;
}

ParamValue GateController::plainParamToNormalized(ParamID, ParamValue plainValue) {
    return plainValue;
}

ParamValue GateController::getParamNormalized(ParamID id) {
    if (id == kAllNotesOffParamId) {
        return allNotesOff;
    }
    if (id == kBypassParamId) {
        return current.bypass ? 1.0 : 0.0;
    }
    return isParameter(id) ? current.values[id] : 0.0;
}

void GateController::store(int32 index, float newValue) {
    current.values[index] = newValue;
    for (GateView* view : views) {
        view->parameterChanged(index);
    }
}

tresult GateController::setParamNormalized(ParamID id, ParamValue value) {
    if ((!isParameter(id) && !isSwitch(id)) || std::isnan(value)) {
        return kInvalidArgument;
    }
    if (id == kBypassParamId) {
        current.bypass = value >= 0.5;
        return kResultOk;
    }
    if (id == kAllNotesOffParamId) {
        // Only read back: the notes are let go by the component, as the change reaches its audio.
        allNotesOff = std::clamp(value, 0.0, 1.0);
        return kResultOk;
    }
    store(static_cast<int32>(id), static_cast<float>(std::clamp(value, 0.0, 1.0)));
    return kResultOk;
}

tresult GateController::setComponentHandler(IComponentHandler* newHandler) {
    if (newHandler == handler) {
        return kResultOk;
    }
    if (newHandler != nullptr) {
        newHandler->addRef();
    }
    if (handler != nullptr) {
        handler->release();
    }
    handler = newHandler;
    return kResultOk;
}

IPlugView* GateController::createView(FIDString name) {
    if (name == nullptr || std::strcmp(name, kEditorViewName) != 0) {
        return nullptr;
    }
    return GateView::create(*this);
}

tresult GateController::connect(IConnectionPoint* other) {
    const tresult result = peer.connect(other);
    void* source = nullptr;
    if (result == kResultOk && other->queryInterface(IGateActivitySource::iid.bytes, &source) == kResultOk) {
        activity = static_cast<IGateActivitySource*>(source)->gateActivity();
        static_cast<IGateActivitySource*>(source)->release();
    }
    return result;
}

tresult GateController::disconnect(IConnectionPoint* other) {
    const tresult result = peer.disconnect(other);
    if (result == kResultOk) {
        activity = nullptr;
    }
    return result;
}

tresult GateController::notify(IMessage* message) {
    // The component sends nothing: its state reaches the controller through setComponentState.
    return message != nullptr ? kResultFalse : kInvalidArgument;
}

tresult GateController::getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                    CtrlNumber midiControllerNumber, ParamID& id) {
    if (busIndex != 0 || channel < 0 || channel >= kMidiChannels ||
        midiControllerNumber != kCtrlAllNotesOff) {
        return kResultFalse;
    }
    id = kAllNotesOffParamId;
    return kResultTrue;
}

void GateController::beginGesture(int32 index) {
    if (!isParameterIndex(index)) {
        return;
    }
    held[index] = true;
    if (handler != nullptr) {
        handler->beginEdit(static_cast<ParamID>(index));
    }
}

void GateController::performGesture(int32 index, float newValue) {
    if (!isParameterIndex(index)) {
        return;
    }
    // The window shows its own change first; then the host hears of it and passes it to the component. A
    // change outside a drag (a Ctrl+click's reset) is a gesture of its own, since hosts record automation
    // only within one.
    store(index, newValue);
    if (handler != nullptr) {
        const auto id = static_cast<ParamID>(index);
        if (!held[index]) {
            handler->beginEdit(id);
        }
        handler->performEdit(id, newValue);
        if (!held[index]) {
            handler->endEdit(id);
        }
    }
}

void GateController::endGesture(int32 index) {
    if (!isParameterIndex(index)) {
        return;
    }
    held[index] = false;
    if (handler != nullptr) {
        handler->endEdit(static_cast<ParamID>(index));
    }
}

float GateController::value(int32 index) const {
    return isParameterIndex(index) ? current.values[index] : current.values[kSlope];
}

void GateController::addView(GateView* view) {
    views.push_back(view);
}

void GateController::removeView(GateView* view) {
    views.erase(std::remove(views.begin(), views.end(), view), views.end());
}

} // namespace keyhold::vst3
