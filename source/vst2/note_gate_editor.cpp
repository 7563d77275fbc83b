#include "vst2/note_gate_editor.h"

namespace keyhold {

NoteGateEditor::NoteGateEditor(NoteGateEffect* effect, toolkit::BackendFactory makeBackend)
    : AEffEditor(effect), effectX(effect), panel(*this, makeBackend) {
    rect.top = 0;
    rect.left = 0;
    rect.bottom = static_cast<std::int16_t>(panel.height());
    rect.right = static_cast<std::int16_t>(panel.width());
}

NoteGateEditor::~NoteGateEditor() = default;

bool NoteGateEditor::getRect(ERect** rectangle) {
    rect.bottom = static_cast<std::int16_t>(panel.height());
    rect.right = static_cast<std::int16_t>(panel.width());
    *rectangle = &rect;
    return true;
}

bool NoteGateEditor::open(void* parent) {
    if (panel.isOpen()) {
        return true;
    }
    AEffEditor::open(parent);
    if (!panel.open(parent)) {
        AEffEditor::close();
        return false;
    }
    return true;
}

void NoteGateEditor::close() {
    panel.close();
    AEffEditor::close();
}

void NoteGateEditor::idle() {
    panel.idle();
}

void NoteGateEditor::parameterChanged(std::int32_t index, float) {
    panel.parameterChanged(index);
}

void NoteGateEditor::beginEdit(std::int32_t index) {
    effectX->beginEdit(index);
}

void NoteGateEditor::performEdit(std::int32_t index, float value) {
    effectX->setParameterAutomated(index, value);
}

void NoteGateEditor::endEdit(std::int32_t index) {
    effectX->endEdit(index);
}

float NoteGateEditor::parameterValue(std::int32_t index) {
    return effectX->getParameter(index);
}

void NoteGateEditor::idleWhileHeld() {
    effectX->masterIdle();
}

void NoteGateEditor::panelResized(int width, int height) {
    rect.bottom = static_cast<std::int16_t>(height);
    rect.right = static_cast<std::int16_t>(width);
    effectX->sizeWindow(width, height);
}

std::uint32_t NoteGateEditor::gateActivity() {
    return effectX->gateCore().gateActivity();
}

} // namespace keyhold
