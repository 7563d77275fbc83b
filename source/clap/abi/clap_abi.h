// The part of the CLAP plug-in interface that Keyhold uses, declared from the format's published layouts,
// identifiers and constants. Only what the plug-in and its test host touch is here. Every struct is plain C
// layout; the static_asserts at the end pin sizes and offsets for the 64-bit targets Keyhold is built for.
//
// Thread tags follow the format's rules: [main-thread] is the host's UI thread, [audio-thread] the thread
// that processes, [thread-safe] any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace keyhold::clap {

extern "C" {

using clap_id = std::uint32_t;
constexpr clap_id CLAP_INVALID_ID = UINT32_MAX;

constexpr std::size_t CLAP_NAME_SIZE = 256;
constexpr std::size_t CLAP_PATH_SIZE = 1024;

struct clap_version {
    std::uint32_t major;
    std::uint32_t minor;
    std::uint32_t revision;
};
// The interface version this build is written against; a host accepts any 1.x.
constexpr clap_version CLAP_VERSION_OURS = {1, 2, 2};

constexpr bool clap_version_is_compatible(const clap_version& v) {
    return v.major >= 1;
}

// ---- events
// ------------------------------------------------------------------------------------------------

struct clap_event_header {
    std::uint32_t size; // of the whole event, header included
    std::uint32_t time; // sample offset within the block
    std::uint16_t space_id;
    std::uint16_t type;
    std::uint32_t flags;
};

constexpr std::uint16_t CLAP_CORE_EVENT_SPACE_ID = 0;

enum : std::uint16_t {
    CLAP_EVENT_NOTE_ON = 0,
    CLAP_EVENT_NOTE_OFF = 1,
    CLAP_EVENT_NOTE_CHOKE = 2, // not for the gate: ignored
    CLAP_EVENT_PARAM_VALUE = 5,
    CLAP_EVENT_PARAM_GESTURE_BEGIN = 7,
    CLAP_EVENT_PARAM_GESTURE_END = 8,
    CLAP_EVENT_MIDI = 10,
};

struct clap_event_note {
    clap_event_header header;
    std::int32_t note_id; // -1: none
    std::int16_t port_index;
    std::int16_t channel; // 0..15, -1 for all
    std::int16_t key;     // 0..127, -1 for all
    double velocity;      // 0..1
};

struct clap_event_param_value {
    clap_event_header header;
    clap_id param_id;
    void* cookie;
    std::int32_t note_id;
    std::int16_t port_index;
    std::int16_t channel;
    std::int16_t key;
    double value;
};

struct clap_event_param_gesture {
    clap_event_header header;
    clap_id param_id;
};

struct clap_event_midi {
    clap_event_header header;
    std::uint16_t port_index;
    std::uint8_t data[3];
};

struct clap_input_events {
    void* ctx;
    std::uint32_t (*size)(const clap_input_events* list);
    // Null when index is out of range.
    const clap_event_header* (*get)(const clap_input_events* list, std::uint32_t index);
};

struct clap_output_events {
    void* ctx;
    // Copies the event; false when the host's queue is full.
    bool (*try_push)(const clap_output_events* list, const clap_event_header* event);
};

// ---- process
// -----------------------------------------------------------------------------------------------

struct clap_audio_buffer {
    float** data32;
    double** data64;
    std::uint32_t channel_count;
    std::uint32_t latency;
    std::uint64_t constant_mask; // bit c: every sample of channel c has the same value
};

struct clap_event_transport; // never read

struct clap_process {
    std::int64_t steady_time;
    std::uint32_t frames_count;
    const clap_event_transport* transport;
    const clap_audio_buffer* audio_inputs;
    clap_audio_buffer* audio_outputs;
    std::uint32_t audio_inputs_count;
    std::uint32_t audio_outputs_count;
    const clap_input_events* in_events;
    const clap_output_events* out_events;
};

using clap_process_status = std::int32_t;
enum : clap_process_status {
    CLAP_PROCESS_ERROR = 0,
    CLAP_PROCESS_CONTINUE = 1,
    CLAP_PROCESS_CONTINUE_IF_NOT_QUIET = 2, // the host may stop calling while input and output are quiet
    CLAP_PROCESS_TAIL = 3,                  // the tail extension says how long to go on
    CLAP_PROCESS_SLEEP = 4,                 // nothing to do until the next event or a change of the input
};

// ---- host, plug-in, factory, entry
// -------------------------------------------------------------------------

struct clap_host {
    clap_version clap_version;
    void* host_data;
    const char* name;
    const char* vendor;
    const char* url;
    const char* version;
    // [thread-safe]
    const void* (*get_extension)(const clap_host* host, const char* extension_id);
    // [thread-safe]
    void (*request_restart)(const clap_host* host);
    // [thread-safe]
    void (*request_process)(const clap_host* host);
    // [thread-safe] asks for on_main_thread
    void (*request_callback)(const clap_host* host);
};

struct clap_plugin_descriptor {
    clap_version clap_version;
    const char* id;
    const char* name;
    const char* vendor;
    const char* url;
    const char* manual_url;
    const char* support_url;
    const char* version;
    const char* description;
    const char* const* features; // null-terminated
};

struct clap_plugin {
    const clap_plugin_descriptor* desc;
    void* plugin_data;
    bool (*init)(const clap_plugin* plugin);    // [main-thread]
    void (*destroy)(const clap_plugin* plugin); // [main-thread & !active]
    bool (*activate)(const clap_plugin* plugin, double sample_rate, std::uint32_t min_frames_count,
                     std::uint32_t max_frames_count);    // [main-thread & !active]
    void (*deactivate)(const clap_plugin* plugin);       // [main-thread & active]
    bool (*start_processing)(const clap_plugin* plugin); // [audio-thread & active & !processing]
    void (*stop_processing)(const clap_plugin* plugin);  // [audio-thread & active & processing]
    void (*reset)(const clap_plugin* plugin);            // [audio-thread & active]
    clap_process_status (*process)(const clap_plugin* plugin,
                                   const clap_process* process); // [audio-thread & active & processing]
    const void* (*get_extension)(const clap_plugin* plugin, const char* id); // [thread-safe]
    void (*on_main_thread)(const clap_plugin* plugin);                       // [main-thread]
};

constexpr const char* CLAP_PLUGIN_FACTORY_ID = "clap.plugin-factory";

struct clap_plugin_factory {
    std::uint32_t (*get_plugin_count)(const clap_plugin_factory* factory); // [thread-safe]
    const clap_plugin_descriptor* (*get_plugin_descriptor)(const clap_plugin_factory* factory,
                                                           std::uint32_t index); // [thread-safe]
    const clap_plugin* (*create_plugin)(const clap_plugin_factory* factory, const clap_host* host,
                                        const char* plugin_id); // [thread-safe]
};

struct clap_plugin_entry {
    clap_version clap_version;
    bool (*init)(const char* plugin_path);              // [thread-safe]
    void (*deinit)();                                   // [thread-safe]
    const void* (*get_factory)(const char* factory_id); // [thread-safe]
};

constexpr const char* CLAP_PLUGIN_FEATURE_AUDIO_EFFECT = "audio-effect";
constexpr const char* CLAP_PLUGIN_FEATURE_STEREO = "stereo";
constexpr const char* CLAP_PLUGIN_FEATURE_GATE = "gate";

// ---- audio-ports
// -------------------------------------------------------------------------------------------

constexpr const char* CLAP_EXT_AUDIO_PORTS = "clap.audio-ports";
constexpr const char* CLAP_PORT_STEREO = "stereo";
constexpr std::uint32_t CLAP_AUDIO_PORT_IS_MAIN = 1u << 0;

struct clap_audio_port_info {
    clap_id id;
    char name[CLAP_NAME_SIZE];
    std::uint32_t flags;
    std::uint32_t channel_count;
    const char* port_type;
    clap_id in_place_pair;
};

struct clap_plugin_audio_ports {
    std::uint32_t (*count)(const clap_plugin* plugin, bool is_input); // [main-thread]
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input,
                clap_audio_port_info* info); // [main-thread]
};

// ---- note-ports
// --------------------------------------------------------------------------------------------

constexpr const char* CLAP_EXT_NOTE_PORTS = "clap.note-ports";
constexpr std::uint32_t CLAP_NOTE_DIALECT_CLAP = 1u << 0;
constexpr std::uint32_t CLAP_NOTE_DIALECT_MIDI = 1u << 1;

struct clap_note_port_info {
    clap_id id;
    std::uint32_t supported_dialects;
    std::uint32_t preferred_dialect;
    char name[CLAP_NAME_SIZE];
};

struct clap_plugin_note_ports {
    std::uint32_t (*count)(const clap_plugin* plugin, bool is_input); // [main-thread]
    bool (*get)(const clap_plugin* plugin, std::uint32_t index, bool is_input,
                clap_note_port_info* info); // [main-thread]
};

// ---- params
// ------------------------------------------------------------------------------------------------

constexpr const char* CLAP_EXT_PARAMS = "clap.params";
constexpr std::uint32_t CLAP_PARAM_IS_AUTOMATABLE = 1u << 5;
constexpr std::uint32_t CLAP_PARAM_RESCAN_VALUES = 1u << 0;

struct clap_param_info {
    clap_id id;
    std::uint32_t flags;
    void* cookie;
    char name[CLAP_NAME_SIZE];
    char module[CLAP_PATH_SIZE];
    double min_value;
    double max_value;
    double default_value;
};

struct clap_plugin_params {
    std::uint32_t (*count)(const clap_plugin* plugin); // [main-thread]
    bool (*get_info)(const clap_plugin* plugin, std::uint32_t param_index,
                     clap_param_info* info);                                       // [main-thread]
    bool (*get_value)(const clap_plugin* plugin, clap_id param_id, double* value); // [main-thread]
    bool (*value_to_text)(const clap_plugin* plugin, clap_id param_id, double value, char* text,
                          std::uint32_t capacity); // [main-thread]
    bool (*text_to_value)(const clap_plugin* plugin, clap_id param_id, const char* text,
                          double* value); // [main-thread]
    // [active ? audio-thread : main-thread]
    void (*flush)(const clap_plugin* plugin, const clap_input_events* in, const clap_output_events* out);
};

struct clap_host_params {
    void (*rescan)(const clap_host* host, std::uint32_t flags);                  // [main-thread]
    void (*clear)(const clap_host* host, clap_id param_id, std::uint32_t flags); // [main-thread]
    void (*request_flush)(const clap_host* host); // [thread-safe, !audio-thread]
};

// ---- state
// -------------------------------------------------------------------------------------------------

constexpr const char* CLAP_EXT_STATE = "clap.state";

struct clap_istream {
    void* ctx;
    // Bytes read, 0 at the end of the stream, -1 on error.
    std::int64_t (*read)(const clap_istream* stream, void* buffer, std::uint64_t size);
};

struct clap_ostream {
    void* ctx;
    // Bytes written, -1 on error.
    std::int64_t (*write)(const clap_ostream* stream, const void* buffer, std::uint64_t size);
};

struct clap_plugin_state {
    bool (*save)(const clap_plugin* plugin, const clap_ostream* stream); // [main-thread]
    bool (*load)(const clap_plugin* plugin, const clap_istream* stream); // [main-thread]
};

// ---- gui
// ---------------------------------------------------------------------------------------------------

constexpr const char* CLAP_EXT_GUI = "clap.gui";
constexpr const char* CLAP_WINDOW_API_X11 = "x11";
constexpr const char* CLAP_WINDOW_API_WIN32 = "win32";

struct clap_window {
    const char* api;
    union {
        void* cocoa;
        unsigned long x11;
        void* win32;
        void* ptr;
    };
};

struct clap_gui_resize_hints {
    bool can_resize_horizontally;
    bool can_resize_vertically;
    bool preserve_aspect_ratio;
    std::uint32_t aspect_ratio_width;
    std::uint32_t aspect_ratio_height;
};

// What the plug-in asks of the host's window. Every function [main-thread].
struct clap_host_gui {
    void (*resize_hints_changed)(const clap_host* host);
    bool (*request_resize)(const clap_host* host, std::uint32_t width, std::uint32_t height);
    bool (*request_show)(const clap_host* host);
    bool (*request_hide)(const clap_host* host);
    void (*closed)(const clap_host* host, bool was_destroyed);
};

// Every function [main-thread].
struct clap_plugin_gui {
    bool (*is_api_supported)(const clap_plugin* plugin, const char* api, bool is_floating);
    bool (*get_preferred_api)(const clap_plugin* plugin, const char** api, bool* is_floating);
    bool (*create)(const clap_plugin* plugin, const char* api, bool is_floating);
    void (*destroy)(const clap_plugin* plugin);
    bool (*set_scale)(const clap_plugin* plugin, double scale);
    bool (*get_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*can_resize)(const clap_plugin* plugin);
    bool (*get_resize_hints)(const clap_plugin* plugin, clap_gui_resize_hints* hints);
    bool (*adjust_size)(const clap_plugin* plugin, std::uint32_t* width, std::uint32_t* height);
    bool (*set_size)(const clap_plugin* plugin, std::uint32_t width, std::uint32_t height);
    bool (*set_parent)(const clap_plugin* plugin, const clap_window* window);
    bool (*set_transient)(const clap_plugin* plugin, const clap_window* window);
    void (*suggest_title)(const clap_plugin* plugin, const char* title);
    bool (*show)(const clap_plugin* plugin);
    bool (*hide)(const clap_plugin* plugin);
};

// ---- timer-support and posix-fd-support
// --------------------------------------------------------------------

constexpr const char* CLAP_EXT_TIMER_SUPPORT = "clap.timer-support";

struct clap_plugin_timer_support {
    void (*on_timer)(const clap_plugin* plugin, clap_id timer_id); // [main-thread]
};

struct clap_host_timer_support {
    bool (*register_timer)(const clap_host* host, std::uint32_t period_ms,
                           clap_id* timer_id);                         // [main-thread]
    bool (*unregister_timer)(const clap_host* host, clap_id timer_id); // [main-thread]
};

constexpr const char* CLAP_EXT_POSIX_FD_SUPPORT = "clap.posix-fd-support";
constexpr std::uint32_t CLAP_POSIX_FD_READ = 1u << 0;

struct clap_plugin_posix_fd_support {
    void (*on_fd)(const clap_plugin* plugin, int fd, std::uint32_t flags); // [main-thread]
};

struct clap_host_posix_fd_support {
    bool (*register_fd)(const clap_host* host, int fd, std::uint32_t flags); // [main-thread]
    bool (*modify_fd)(const clap_host* host, int fd, std::uint32_t flags);   // [main-thread]
    bool (*unregister_fd)(const clap_host* host, int fd);                    // [main-thread]
};

} // extern "C"

// ---- layouts (64-bit targets: x86-64 Linux and Windows)
// ------------------------------------------------------

static_assert(sizeof(void*) == 8, "Keyhold's CLAP layer is laid out for 64-bit targets");
static_assert(sizeof(clap_version) == 12);
static_assert(sizeof(clap_event_header) == 16);
static_assert(offsetof(clap_event_header, space_id) == 8 && offsetof(clap_event_header, type) == 10);
static_assert(offsetof(clap_event_note, note_id) == 16 && offsetof(clap_event_note, key) == 24);
static_assert(offsetof(clap_event_note, velocity) == 32 && sizeof(clap_event_note) == 40);
static_assert(offsetof(clap_event_param_value, cookie) == 24 &&
              offsetof(clap_event_param_value, note_id) == 32);
static_assert(offsetof(clap_event_param_value, value) == 48 && sizeof(clap_event_param_value) == 56);
static_assert(sizeof(clap_event_param_gesture) == 20);
static_assert(offsetof(clap_event_midi, data) == 18 && sizeof(clap_event_midi) == 24);
static_assert(sizeof(clap_input_events) == 24 && sizeof(clap_output_events) == 16);

static_assert(offsetof(clap_audio_buffer, channel_count) == 16 && sizeof(clap_audio_buffer) == 32);
static_assert(offsetof(clap_process, frames_count) == 8 && offsetof(clap_process, transport) == 16);
static_assert(offsetof(clap_process, audio_inputs_count) == 40 && offsetof(clap_process, in_events) == 48);
static_assert(sizeof(clap_process) == 64);

static_assert(offsetof(clap_host, host_data) == 16 && offsetof(clap_host, get_extension) == 56);
static_assert(sizeof(clap_host) == 88);
static_assert(offsetof(clap_plugin_descriptor, id) == 16 && offsetof(clap_plugin_descriptor, features) == 80);
static_assert(sizeof(clap_plugin_descriptor) == 88);
static_assert(offsetof(clap_plugin, init) == 16 && offsetof(clap_plugin, process) == 72);
static_assert(sizeof(clap_plugin) == 96);
static_assert(sizeof(clap_plugin_factory) == 24);
static_assert(offsetof(clap_plugin_entry, init) == 16 && sizeof(clap_plugin_entry) == 40);

static_assert(offsetof(clap_audio_port_info, flags) == 260 &&
              offsetof(clap_audio_port_info, port_type) == 272);
static_assert(sizeof(clap_audio_port_info) == 288);
static_assert(offsetof(clap_note_port_info, name) == 12 && sizeof(clap_note_port_info) == 268);
static_assert(offsetof(clap_param_info, cookie) == 8 && offsetof(clap_param_info, name) == 16);
static_assert(offsetof(clap_param_info, module) == 272 && offsetof(clap_param_info, min_value) == 1296);
static_assert(sizeof(clap_param_info) == 1320);
static_assert(sizeof(clap_plugin_params) == 48 && sizeof(clap_host_params) == 24);
static_assert(sizeof(clap_plugin_state) == 16 && sizeof(clap_istream) == 16 && sizeof(clap_ostream) == 16);
static_assert(sizeof(clap_window) == 16);
static_assert(offsetof(clap_gui_resize_hints, aspect_ratio_width) == 4 &&
              sizeof(clap_gui_resize_hints) == 12);
static_assert(sizeof(clap_plugin_gui) == 15 * 8);
static_assert(sizeof(clap_host_timer_support) == 16 && sizeof(clap_host_posix_fd_support) == 24);

} // namespace keyhold::clap
