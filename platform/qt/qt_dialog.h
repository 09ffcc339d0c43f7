// The Qt Widgets backend of the dialog manager: the real window.
#pragma once

#include "platform/dialog_backend.h"

class QWidget;

// The backend record to hand to RunModalDialog. A QApplication is made on the first dialog
// when none exists; the dialogs then run on the thread that made it.
const DialogBackend& QtDialogBackend();

// Makes that QApplication now, on the calling thread, unless one exists. False when the
// process already has an application without widgets.
bool EnsureQtApplication();

// For tests and tools that look at the real widgets; call them on the dialog's thread. Both
// give nullptr for a dialog of another backend, an ended dialog or an unknown identifier.
QWidget* QtDialogWidget(DialogWindow* dialog);
QWidget* QtControlWidget(DialogWindow* dialog, int id);
// One tick of the dialog's timer, as if its period had passed; false when it is not set.
bool FireQtDialogTimer(DialogWindow* dialog, int timerId);
