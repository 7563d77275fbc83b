// One Keyhold instance as a CLAP host sees it: the clap_plugin record and the extensions it offers, each call
// translated into the plug-in core, the parameter table or the panel. Nothing of the gate lives here.
#pragma once

#include "clap/abi/clap_abi.h"
#include "clap/edit_queue.h"
#include "clap/held_notes.h"
#include "core/gate_core.h"
#include "editor/edit_controller.h"
#include "editor/gate_panel.h"

#include <memory>

namespace keyhold::clap {

extern const clap_plugin_descriptor kDescriptor;

class GatePlugin final : private ParameterObserver, private EditController {
public:
    // Null when the instance cannot be made (no memory). [UI thread]
    static const clap_plugin* create(const clap_host* host);

    // The instance behind a record this library made.
    static GatePlugin& of(const clap_plugin* plugin) {
        return *static_cast<GatePlugin*>(plugin->plugin_data);
    }

    // clap_plugin
    bool init();                                              // [UI thread]
    void destroy();                                           // [UI thread]
    bool activate(double sampleRate);                         // [UI thread]
    void deactivate();                                        // [UI thread]
    bool startProcessing();                                   // [audio thread]
    void stopProcessing();                                    // [audio thread]
    void reset();                                             // [audio thread]
    clap_process_status process(const clap_process& process); // [audio thread]
    const void* extension(const char* id);                    // [any thread]

    // params
    bool parameterInfo(std::uint32_t index, clap_param_info* info);                 // [UI thread]
    bool getParameterValue(clap_id id, double* value);                              // [UI thread]
    bool valueToText(clap_id id, double value, char* text, std::uint32_t capacity); // [UI thread]
    bool textToValue(clap_id id, const char* text, double* value);                  // [UI thread]
    void flush(const clap_input_events* in,
               const clap_output_events* out); // [audio thread while active, UI thread otherwise]

    // state
    bool save(const clap_ostream* stream); // [UI thread]
    bool load(const clap_istream* stream); // [UI thread]

    // gui, timer-support, posix-fd-support
    bool isWindowApiSupported(const char* api, bool floating) const; // [UI thread]
    bool createGui(const char* api, bool floating);                  // [UI thread]
    void destroyGui();                                               // [UI thread]
    bool setParent(const clap_window* window);                       // [UI thread]
    bool setGuiScale(double scale);                                  // [UI thread]
    bool guiSize(std::uint32_t* width, std::uint32_t* height) const; // [UI thread]
    void onTimer(clap_id timer);                                     // [UI thread]
    void onFd(int fd);                                               // [UI thread]
    void idlePanel();                                                // [UI thread]

private:
    explicit GatePlugin(const clap_host* host);
    ~GatePlugin() override;

    // ParameterObserver: tells the panel, whichever thread stored the value. [any thread]
    void parameterChanged(std::int32_t index, float value) override;
    // EditController, for the panel. [UI thread]
    void beginEdit(std::int32_t index) override;
    void performEdit(std::int32_t index, float value) override;
    void endEdit(std::int32_t index) override;
    float parameterValue(std::int32_t index) override;
    std::uint32_t gateActivity() override { return core.gateActivity(); }
    // The window's DPI changed the panel's scale: the host is asked for the new size.
    void panelResized(int width, int height) override;
    void queueEdit(const Edit& edit);

    // Applies one parameter event of the host's; false if the event is not one. [audio thread while active,
    // UI thread otherwise]
    bool applyParameterEvent(const clap_event_header& event);
    // Hands the panel's edits to the host, oldest first, as far as its queue takes them.
    void sendEdits(const clap_output_events* out);
    // Queues one parameter event of the host's in the core, at its sample. [audio thread]
    void queueParameterEvent(const clap_event_header& event);
    // Adds one note or MIDI event of the host's to the core's MIDI intake, at its sample, wildcards resolved
    // against the held keys. [audio thread]
    void addNote(const clap_event_header& event);
    // Follows the keys a MIDI event holds or lets go. [audio thread]
    void trackMidi(std::uint8_t status, std::uint8_t data1, std::uint8_t data2);

    clap_plugin record;
    const clap_host* host;
    const clap_host_params* hostParams = nullptr;
    const clap_host_timer_support* hostTimers = nullptr;
    const clap_host_posix_fd_support* hostFds = nullptr;
    const clap_host_gui* hostGui = nullptr;
    GateCore core;
    HeldNotes held;
    std::unique_ptr<GatePanel>
        panel; // from init to destroy, so that a parameter change never meets a dead one
    EditQueue edits;
    bool sliderHeld[kNumParams] = {}; // the sliders the user holds [UI thread]
    bool guiCreated = false;
    bool timerRegistered = false;
    clap_id timer = CLAP_INVALID_ID;
    int watchedFd = -1;
    std::uintptr_t windowsTimer = 0; // a Win32 thread timer, where the host offers none
};

} // namespace keyhold::clap
