// The Qt Widgets backend of the dialog manager: the real window.
#pragma once

#include "platform/dialog_backend.h"

class QWidget;

// The backend record to hand to RunModalDialog. A QApplication is made on the first dialog
// when none exists; the dialogs then run on the thread that made it.
const DialogBackend& QtDialogBackend();

// For tests and tools that look at the real widgets; call them on the dialog's thread. Both
// give nullptr for a dialog of another backend, an ended dialog or an unknown identifier.
QWidget* QtDialogWidget(DialogWindow* dialog);
QWidget* QtControlWidget(DialogWindow* dialog, int id);
