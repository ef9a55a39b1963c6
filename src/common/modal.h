#pragma once
// Modal dialogs are shown through ShowModal(), the form factory's one door.
// The real modal loop is a nested event loop, as a message box's is: timers
// and socket events go on being handled while the dialog is open. Tests
// install a runner (fmtest::ScriptedModals in tests/support) that runs a
// nested event loop for a moment, then fills the dialog's fields and ends
// it, instead of running a real modal loop.
#include <functional>

class QDialog;

namespace fm {

// Runs the dialog modally; returns its result, mrOk (1) or mrCancel (2).
int ShowModal(QDialog &dialog);

using ModalRunner = std::function<int(QDialog &)>;
void SetModalRunner(ModalRunner runner); // nullptr: real modal loop

} // namespace fm
