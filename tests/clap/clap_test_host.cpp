#include "clap_test_host.h"

#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace keyhold::testing {

ClapLibrary::~ClapLibrary() {
    if (entryRecord != nullptr) {
        entryRecord->deinit();
    }
    if (handle != nullptr) {
#ifdef _WIN32
        FreeLibrary(static_cast<HMODULE>(handle));
#else
        dlclose(handle);
#endif
    }
}

bool ClapLibrary::load(const std::string& path) {
#ifdef _WIN32
    handle = LoadLibraryA(path.c_str());
    void* symbol = handle != nullptr
                       ? reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), "clap_entry"))
                       : nullptr;
#else
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* symbol = handle != nullptr ? dlsym(handle, "clap_entry") : nullptr;
#endif
    if (symbol == nullptr) {
        lastError = handle == nullptr ? "cannot load " + path : "no clap_entry in " + path;
        return false;
    }
    const auto* candidate = static_cast<const clap_plugin_entry*>(symbol);
    if (!clap_version_is_compatible(candidate->clap_version) || !candidate->init(path.c_str())) {
        lastError = "clap_entry refused to start";
        return false;
    }
    entryRecord = candidate;
    return true;
}

const clap_plugin_factory* ClapLibrary::factory() const {
    return static_cast<const clap_plugin_factory*>(entryRecord->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// ---- host
// --------------------------------------------------------------------------------------------------

TestHost::TestHost() : mainThread(std::this_thread::get_id()) {
    std::memset(&record, 0, sizeof record);
    record.clap_version = CLAP_VERSION_OURS;
    record.host_data = this;
    record.name = "Keyhold test host";
    record.vendor = "Kestrelith";
    record.url = "";
    record.version = "1";
    record.get_extension = [](const clap_host* host, const char* id) -> const void* {
        static const clap_host_params params = {
            [](const clap_host* h, std::uint32_t flags) {
                of(h).onMainThread();
                of(h).rescans.push_back(flags);
            },
            [](const clap_host* h, clap_id, std::uint32_t) { of(h).onMainThread(); },
            // [thread-safe, !audio-thread]: counted as a main-thread call, which it is in every test here
            [](const clap_host* h) {
                of(h).onMainThread();
                ++of(h).flushRequests;
            },
        };
        static const clap_host_timer_support timers = {
            [](const clap_host* h, std::uint32_t period, clap_id* id) {
                TestHost& self = of(h);
                self.onMainThread();
                *id = self.nextTimer++;
                self.timers.push_back({*id, period});
                ++self.timersEverRegistered;
                return true;
            },
            [](const clap_host* h, clap_id id) {
                TestHost& self = of(h);
                self.onMainThread();
                for (auto it = self.timers.begin(); it != self.timers.end(); ++it) {
                    if (it->id == id) {
                        self.timers.erase(it);
                        return true;
                    }
                }
                return false;
            },
        };
        static const clap_host_posix_fd_support fds = {
            [](const clap_host* h, int fd, std::uint32_t) {
                of(h).onMainThread();
                of(h).fds.push_back(fd);
                return true;
            },
            [](const clap_host* h, int, std::uint32_t) {
                of(h).onMainThread();
                return true;
            },
            [](const clap_host* h, int fd) {
                TestHost& self = of(h);
                self.onMainThread();
                for (auto it = self.fds.begin(); it != self.fds.end(); ++it) {
                    if (*it == fd) {
                        self.fds.erase(it);
                        return true;
                    }
                }
                return false;
            },
        };
        const TestHost& self = of(host);
        if (std::strcmp(id, CLAP_EXT_PARAMS) == 0 && self.offerParams) {
            return &params;
        }
        if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0 && self.offerTimers) {
            return &timers;
        }
        if (std::strcmp(id, CLAP_EXT_POSIX_FD_SUPPORT) == 0 && self.offerFds) {
            return &fds;
        }
        return nullptr;
    };
    record.request_restart = [](const clap_host*) {};
    record.request_process = [](const clap_host*) {};
    record.request_callback = [](const clap_host*) {};
}

void TestHost::onMainThread() {
    if (std::this_thread::get_id() != mainThread) {
        ++callsOffTheMainThread;
    }
}

// ---- instance
// ----------------------------------------------------------------------------------------------

ClapInstance::ClapInstance(const ClapLibrary& library, const TestHost& host, const char* id) {
    instance = library.factory()->create_plugin(library.factory(), host.host(), id);
    if (instance != nullptr && !instance->init(instance)) {
        instance->destroy(instance);
        instance = nullptr;
    }
    if (instance == nullptr) {
        throw std::runtime_error("the factory made no instance");
    }
}

ClapInstance::~ClapInstance() {
    deactivate();
    instance->destroy(instance);
}

bool ClapInstance::activate(double sampleRate, std::uint32_t maxFrames) {
    if (!active) {
        active = instance->activate(instance, sampleRate, 1, maxFrames);
    }
    return active;
}

void ClapInstance::deactivate() {
    if (active) {
        instance->deactivate(instance);
        active = false;
    }
}

clap_process_status ClapInstance::process(float* const* in, float* const* out, std::uint32_t frames,
                                          const clap_input_events* events,
                                          const clap_output_events* outEvents) {
    clap_audio_buffer input = {const_cast<float**>(in), nullptr, 2, 0, 0};
    clap_audio_buffer output = {const_cast<float**>(out), nullptr, 2, 0, 0};
    static const InputEvents none;
    static OutputEvents nowhere(0);
    clap_process process = {};
    process.steady_time = -1;
    process.frames_count = frames;
    process.audio_inputs = &input;
    process.audio_outputs = &output;
    process.audio_inputs_count = 1;
    process.audio_outputs_count = 1;
    process.in_events = events != nullptr ? events : none.events();
    process.out_events = outEvents != nullptr ? outEvents : nowhere.events();
    const clap_process_status status = instance->process(instance, &process);
    outputConstantMask = output.constant_mask;
    return status;
}

// ---- events
// ------------------------------------------------------------------------------------------------

AnyEvent noteEvent(std::uint16_t type, std::uint32_t time, std::int16_t key, double velocity,
                   std::int16_t channel) {
    AnyEvent event;
    std::memset(&event, 0, sizeof event);
    event.note.header = {sizeof(clap_event_note), time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
    event.note.note_id = -1;
    event.note.port_index = 0;
    event.note.channel = channel;
    event.note.key = key;
    event.note.velocity = velocity;
    return event;
}

AnyEvent midiEvent(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    AnyEvent event;
    std::memset(&event, 0, sizeof event);
    event.midi.header = {sizeof(clap_event_midi), time, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
    event.midi.port_index = 0;
    event.midi.data[0] = status;
    event.midi.data[1] = data1;
    event.midi.data[2] = data2;
    return event;
}

AnyEvent paramEvent(std::uint32_t time, clap_id id, double value) {
    AnyEvent event;
    std::memset(&event, 0, sizeof event);
    event.param.header = {sizeof(clap_event_param_value), time, CLAP_CORE_EVENT_SPACE_ID,
                          CLAP_EVENT_PARAM_VALUE, 0};
    event.param.param_id = id;
    event.param.note_id = -1;
    event.param.port_index = -1;
    event.param.channel = -1;
    event.param.key = -1;
    event.param.value = value;
    return event;
}

InputEvents::InputEvents(std::vector<AnyEvent> events) : list(std::move(events)) {
    record.ctx = this;
    record.size = [](const clap_input_events* in) {
        return static_cast<std::uint32_t>(static_cast<const InputEvents*>(in->ctx)->list.size());
    };
    record.get = [](const clap_input_events* in, std::uint32_t index) -> const clap_event_header* {
        const auto& events = static_cast<const InputEvents*>(in->ctx)->list;
        return index < events.size() ? &events[index].header : nullptr;
    };
}

OutputEvents::OutputEvents(std::size_t capacity) : capacity(capacity) {
    record.ctx = this;
    record.try_push = [](const clap_output_events* out, const clap_event_header* event) {
        auto& self = *static_cast<OutputEvents*>(out->ctx);
        if (self.pushed.size() >= self.capacity || event->size > sizeof(AnyEvent)) {
            return false;
        }
        AnyEvent copy;
        std::memset(&copy, 0, sizeof copy);
        std::memcpy(&copy, event, event->size);
        self.pushed.push_back(copy);
        return true;
    };
}

} // namespace keyhold::testing
