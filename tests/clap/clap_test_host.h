// A CLAP host for the tests: loads a library through its exported clap_entry, walks the factory, makes
// instances, and offers the host extensions Keyhold asks for (params, timer-support, posix-fd-support),
// recording every call. Each host call checks that it arrives on the thread the format names for it.
#pragma once

#include "clap/abi/clap_abi.h"
#include "core/parameters.h" // the parameter indices

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace keyhold::testing {

using namespace keyhold::clap;

class ClapLibrary {
public:
    ClapLibrary() = default;
    ClapLibrary(const ClapLibrary&) = delete;
    ClapLibrary& operator=(const ClapLibrary&) = delete;
    ~ClapLibrary();

    // Loads the library, finds clap_entry and calls its init; false with error() set otherwise.
    bool load(const std::string& path);
    const clap_plugin_entry* entry() const { return entryRecord; }
    const clap_plugin_factory* factory() const;
    const std::string& error() const { return lastError; }

private:
    void* handle = nullptr;
    const clap_plugin_entry* entryRecord = nullptr;
    std::string lastError;
};

class TestHost {
public:
    TestHost();
    TestHost(const TestHost&) = delete;
    TestHost& operator=(const TestHost&) = delete;

    const clap_host* host() const { return &record; }

    // What the plug-in asked of the host.
    int flushRequests = 0;
    std::vector<std::uint32_t> rescans;
    struct Timer {
        clap_id id;
        std::uint32_t periodMs;
    };
    std::vector<Timer> timers; // registered now
    std::vector<int> fds;      // registered now
    int timersEverRegistered = 0;
    int callsOffTheMainThread = 0; // host calls the format allows only on the main thread

    // Which extensions the host offers; a test may withdraw one before the instance is made.
    bool offerParams = true;
    bool offerTimers = true;
    bool offerFds = true;

private:
    static TestHost& of(const clap_host* host) { return *static_cast<TestHost*>(host->host_data); }
    void onMainThread();

    clap_host record;
    std::thread::id mainThread;
    clap_id nextTimer = 7;
};

// An instance made and initialised through the factory; destroyed (deactivated first) with the object.
class ClapInstance {
public:
    ClapInstance(const ClapLibrary& library, const TestHost& host, const char* id = KEYHOLD_CLAP_ID);
    ~ClapInstance();
    ClapInstance(const ClapInstance&) = delete;
    ClapInstance& operator=(const ClapInstance&) = delete;

    const clap_plugin* plugin() const { return instance; }
    template <typename T> const T* extension(const char* id) const {
        return static_cast<const T*>(instance->get_extension(instance, id));
    }
    // [main-thread] true if the instance took it.
    bool activate(double sampleRate = 44100.0, std::uint32_t maxFrames = 4096);
    void deactivate();
    // Calls process with one stereo input and output (which may be the same buffers). [audio-thread]
    clap_process_status process(float* const* in, float* const* out, std::uint32_t frames,
                                const clap_input_events* events, const clap_output_events* outEvents);
    // The output's constant_mask as the last process left it.
    std::uint64_t outputConstantMask = 0;

private:
    const clap_plugin* instance = nullptr;
    bool active = false;
};

// One event of any kind the tests send, kept as the bytes a host hands over.
union AnyEvent {
    clap_event_header header;
    clap_event_note note;
    clap_event_midi midi;
    clap_event_param_value param;
    clap_event_param_gesture gesture;
};

AnyEvent noteEvent(std::uint16_t type, std::uint32_t time, std::int16_t key, double velocity,
                   std::int16_t channel = 0);
AnyEvent midiEvent(std::uint32_t time, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
AnyEvent paramEvent(std::uint32_t time, clap_id id, double value);

// A clap_input_events over a list of events, in the list's order.
class InputEvents {
public:
    explicit InputEvents(std::vector<AnyEvent> list = {});
    InputEvents(const InputEvents&) = delete; // the record points at this object
    InputEvents& operator=(const InputEvents&) = delete;
    const clap_input_events* events() const { return &record; }

private:
    std::vector<AnyEvent> list;
    clap_input_events record;
};

// A clap_output_events that keeps what the plug-in pushes, up to `capacity` events.
class OutputEvents {
public:
    explicit OutputEvents(std::size_t capacity = 1024);
    OutputEvents(const OutputEvents&) = delete; // the record points at this object
    OutputEvents& operator=(const OutputEvents&) = delete;
    const clap_output_events* events() const { return &record; }
    std::vector<AnyEvent> pushed;

private:
    std::size_t capacity;
    clap_output_events record;
};

} // namespace keyhold::testing
