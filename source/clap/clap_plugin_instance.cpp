// The instance's lifecycle, its ports and parameters, its state, and the tables of functions a host calls.
#include "clap/clap_plugin_instance.h"

#include "core/parameters.h"
#include "core/saved_state.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace keyhold::clap {

namespace {

GatePlugin& self(const clap_plugin* plugin) {
    return GatePlugin::of(plugin);
}

void copyText(char* target, std::size_t size, const char* text) {
    std::snprintf(target, size, "%s", text);
}

const clap_plugin_audio_ports kAudioPorts = {
    // [UI thread]
    [](const clap_plugin*, bool) -> std::uint32_t { return 1; },
    // [UI thread]
    [](const clap_plugin*, std::uint32_t index, bool isInput, clap_audio_port_info* info) -> bool {
        if (index != 0 || info == nullptr) {
            return false;
        }
        info->id = 0;
        copyText(info->name, sizeof info->name, isInput ? "Input" : "Output");
        info->flags = CLAP_AUDIO_PORT_IS_MAIN;
        info->channel_count = 2;
        info->port_type = CLAP_PORT_STEREO;
        info->in_place_pair = 0; // the core renders correctly with outputs over inputs
        return true;
    },
};

const clap_plugin_note_ports kNotePorts = {
    // [UI thread]
    [](const clap_plugin*, bool isInput) -> std::uint32_t { return isInput ? 1 : 0; },
    // [UI thread]
    [](const clap_plugin*, std::uint32_t index, bool isInput, clap_note_port_info* info) -> bool {
        if (!isInput || index != 0 || info == nullptr) {
            return false;
        }
        info->id = 0;
        info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
        info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
        copyText(info->name, sizeof info->name, "Notes");
        return true;
    },
};

const clap_plugin_params kParams = {
    // [UI thread]
    [](const clap_plugin*) -> std::uint32_t { return kNumParams; },
    // [UI thread]
    [](const clap_plugin* p, std::uint32_t index, clap_param_info* info) {
        return self(p).parameterInfo(index, info);
    },
    // [UI thread]
    [](const clap_plugin* p, clap_id id, double* value) { return self(p).getParameterValue(id, value); },
    // [UI thread]
    [](const clap_plugin* p, clap_id id, double value, char* text, std::uint32_t capacity) {
        return self(p).valueToText(id, value, text, capacity);
    },
    // [UI thread]
    [](const clap_plugin* p, clap_id id, const char* text, double* value) {
        return self(p).textToValue(id, text, value);
    },
    // [audio thread while active, UI thread otherwise]
    [](const clap_plugin* p, const clap_input_events* in, const clap_output_events* out) {
        self(p).flush(in, out);
    },
};

const clap_plugin_state kState = {
    // [UI thread]
    [](const clap_plugin* p, const clap_ostream* stream) { return self(p).save(stream); },
    // [UI thread]
    [](const clap_plugin* p, const clap_istream* stream) { return self(p).load(stream); },
};

} // namespace

extern const clap_plugin_gui kGui;
extern const clap_plugin_timer_support kTimerSupport;
extern const clap_plugin_posix_fd_support kPosixFdSupport;

const clap_plugin* GatePlugin::create(const clap_host* host) {
    auto* instance = new (std::nothrow) GatePlugin(host);
    if (instance == nullptr) {
        return nullptr;
    }
    if (!instance->core.isReady()) {
        delete instance;
        return nullptr;
    }
    return &instance->record;
}

GatePlugin::GatePlugin(const clap_host* host) : host(host) {
    record.desc = &kDescriptor;
    record.plugin_data = this;
    record.init = [](const clap_plugin* p) { return self(p).init(); };
    record.destroy = [](const clap_plugin* p) { self(p).destroy(); };
    record.activate = [](const clap_plugin* p, double rate, std::uint32_t, std::uint32_t) {
        return self(p).activate(rate);
    };
    record.deactivate = [](const clap_plugin* p) { self(p).deactivate(); };
    record.start_processing = [](const clap_plugin* p) { return self(p).startProcessing(); };
    record.stop_processing = [](const clap_plugin* p) { self(p).stopProcessing(); };
    record.reset = [](const clap_plugin* p) { self(p).reset(); };
    record.process = [](const clap_plugin* p, const clap_process* process) -> clap_process_status {
        return process != nullptr ? self(p).process(*process) : CLAP_PROCESS_ERROR;
    };
    record.get_extension = [](const clap_plugin* p, const char* id) { return self(p).extension(id); };
    record.on_main_thread = [](const clap_plugin*) {};
}

GatePlugin::~GatePlugin() = default;

bool GatePlugin::init() {
    auto lookUp = [this](const char* id) {
        return host->get_extension != nullptr ? host->get_extension(host, id) : nullptr;
    };
    hostParams = static_cast<const clap_host_params*>(lookUp(CLAP_EXT_PARAMS));
    hostTimers = static_cast<const clap_host_timer_support*>(lookUp(CLAP_EXT_TIMER_SUPPORT));
    hostFds = static_cast<const clap_host_posix_fd_support*>(lookUp(CLAP_EXT_POSIX_FD_SUPPORT));
    hostGui = static_cast<const clap_host_gui*>(lookUp(CLAP_EXT_GUI));
    panel.reset(new (std::nothrow) GatePanel(*this));
    if (panel == nullptr) {
        return false;
    }
    core.setParameterObserver(this);
    return true;
}

void GatePlugin::destroy() {
    destroyGui();
    core.setParameterObserver(nullptr);
    delete this;
}

bool GatePlugin::activate(double sampleRate) {
    core.setSampleRate(static_cast<float>(sampleRate));
    core.suspend();
    held.releaseAll();
    return true;
}

void GatePlugin::deactivate() {
    core.suspend();
    held.releaseAll();
}

bool GatePlugin::startProcessing() {
    return true;
}

void GatePlugin::stopProcessing() {
    // Notes held across a pause in processing keep sounding when it resumes, as in a host that merely stops
    // calling the VST 2 effect's process.
}

void GatePlugin::reset() {
    core.suspend();
    held.releaseAll();
}

const void* GatePlugin::extension(const char* id) {
    if (id == nullptr) {
        return nullptr;
    }
    const struct {
        const char* id;
        const void* table;
    } extensions[] = {
        {CLAP_EXT_AUDIO_PORTS, &kAudioPorts},
        {CLAP_EXT_NOTE_PORTS, &kNotePorts},
        {CLAP_EXT_PARAMS, &kParams},
        {CLAP_EXT_STATE, &kState},
        {CLAP_EXT_GUI, &kGui},
        {CLAP_EXT_TIMER_SUPPORT, &kTimerSupport},
        {CLAP_EXT_POSIX_FD_SUPPORT, &kPosixFdSupport},
    };
    for (const auto& extension : extensions) {
        if (std::strcmp(id, extension.id) == 0) {
            return extension.table;
        }
    }
    return nullptr;
}

// ---- parameters
// ----------------------------------------------------------------------------------------------

bool GatePlugin::parameterInfo(std::uint32_t index, clap_param_info* info) {
    if (index >= kNumParams || info == nullptr) {
        return false;
    }
    const ParameterInfo& parameter = kParameters[index];
    std::memset(info, 0, sizeof *info);
    info->id = index; // ids are the indices: stable for saved automation
    info->flags = CLAP_PARAM_IS_AUTOMATABLE;
    info->cookie = nullptr;
    copyText(info->name, sizeof info->name, parameter.name);
    info->min_value = parameter.minimum;
    info->max_value = parameter.maximum;
    info->default_value = parameter.initial;
    return true;
}

bool GatePlugin::getParameterValue(clap_id id, double* value) {
    if (id >= kNumParams || value == nullptr) {
        return false;
    }
    *value = core.getParameter(static_cast<std::int32_t>(id));
    return true;
}

bool GatePlugin::valueToText(clap_id id, double value, char* text, std::uint32_t capacity) {
    if (id >= kNumParams || text == nullptr || capacity == 0) {
        return false;
    }
    char formatted[kHostTextSize] = {};
    formatHostValue(static_cast<std::int32_t>(id), static_cast<float>(value), formatted);
    copyText(text, capacity, formatted);
    return true;
}

bool GatePlugin::textToValue(clap_id id, const char* text, double* value) {
    if (id >= kNumParams || text == nullptr || value == nullptr) {
        return false;
    }
    float parsed = 0.0f;
    if (!parseHostValue(static_cast<std::int32_t>(id), text, &parsed)) {
        return false;
    }
    *value = parsed;
    return true;
}

// ---- state
// ---------------------------------------------------------------------------------------------------

bool GatePlugin::save(const clap_ostream* stream) {
    if (stream == nullptr || stream->write == nullptr) {
        return false;
    }
    std::uint8_t bytes[kSavedStateSize];
    encodeState(captureState(core), bytes);
    std::size_t done = 0;
    while (done < sizeof bytes) {
        const std::int64_t wrote = stream->write(stream, bytes + done, sizeof bytes - done);
        if (wrote <= 0 || static_cast<std::uint64_t>(wrote) > sizeof bytes - done) {
            return false;
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool GatePlugin::load(const clap_istream* stream) {
    if (stream == nullptr || stream->read == nullptr) {
        return false;
    }
    // One byte more than a record: a longer stream is not one of ours and is refused, not cut.
    std::uint8_t bytes[kSavedStateSize + 1];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        const std::int64_t read = stream->read(stream, bytes + got, sizeof bytes - got);
        if (read == 0) {
            break;
        }
        if (read < 0 || static_cast<std::uint64_t>(read) > sizeof bytes - got) {
            return false;
        }
        got += static_cast<std::size_t>(read);
    }
    SavedState state;
    if (!decodeState(bytes, got, &state)) {
        return false;
    }
    applyState(core, state);
    if (hostParams != nullptr && hostParams->rescan != nullptr) {
        hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES);
    }
    return true;
}

// ---- the panel's side
// ----------------------------------------------------------------------------------------

void GatePlugin::parameterChanged(std::int32_t index, float) {
    if (panel != nullptr) {
        panel->parameterChanged(index);
    }
}

void GatePlugin::beginEdit(std::int32_t index) {
    if (isParameterIndex(index)) {
        sliderHeld[index] = true;
        queueEdit({Edit::kBegin, index, 0.0f});
    }
}

void GatePlugin::performEdit(std::int32_t index, float value) {
    if (!isParameterIndex(index)) {
        return;
    }
    core.setParameter(index, value);
    // A change outside a drag (a Ctrl+click's reset) is a gesture of its own, since hosts record automation
    // only within one.
    const bool alone = !sliderHeld[index];
    if (alone) {
        queueEdit({Edit::kBegin, index, 0.0f});
    }
    queueEdit({Edit::kValue, index, value});
    if (alone) {
        queueEdit({Edit::kEnd, index, 0.0f});
    }
}

void GatePlugin::endEdit(std::int32_t index) {
    if (isParameterIndex(index)) {
        sliderHeld[index] = false;
        queueEdit({Edit::kEnd, index, 0.0f});
    }
}

float GatePlugin::parameterValue(std::int32_t index) {
    return core.getParameter(index);
}

void GatePlugin::queueEdit(const Edit& edit) {
    if (!isParameterIndex(edit.index)) {
        return;
    }
    edits.push(edit);
    // The host answers with a process or a flush call, in which the edit reaches it.
    if (hostParams != nullptr && hostParams->request_flush != nullptr) {
        hostParams->request_flush(host);
    }
}

} // namespace keyhold::clap
