#include "toolkit/aeff_gui_editor.h"

namespace keyhold::toolkit {

AEffGUIEditor::AEffGUIEditor(AudioEffectX* effect, BackendFactory makeBackend)
    : AEffEditor(effect), effectX(effect),
      makeBackend(makeBackend != nullptr ? makeBackend : createPlatformBackend) {}

AEffGUIEditor::~AEffGUIEditor() {
    // A host should close the window first; if it did not, the window must not outlive its editor.
    delete frame;
}

bool AEffGUIEditor::getRect(ERect** rectangle) {
    *rectangle = &rect;
    return true;
}

bool AEffGUIEditor::open(void* parent) {
    AEffEditor::open(parent);
    postUpdate();
    return true;
}

void AEffGUIEditor::close() {
    delete frame;
    frame = nullptr;
    AEffEditor::close();
}

void AEffGUIEditor::idle() {
    if (frame == nullptr || frame->isTrackingMouse()) {
        return;
    }
    updateIfPosted();
    frame->dispatchEvents();
    if (frame != nullptr) {
        frame->redrawChanged();
    }
}

void AEffGUIEditor::setParameter(VstInt32, float) {}

void AEffGUIEditor::updateIfPosted() {
    if (updateRequested.exchange(false, std::memory_order_acq_rel)) {
        update();
    }
}

void AEffGUIEditor::beginEdit(int tag) {
    effectX->beginEdit(tag);
}

void AEffGUIEditor::endEdit(int tag) {
    effectX->endEdit(tag);
}

void AEffGUIEditor::idleWhileHeld() {
    updateIfPosted();
    effectX->masterIdle();
}

} // namespace keyhold::toolkit
