// The Qt Widgets backend of the dialog manager: the real window.
#pragma once

#include "platform/dialog_backend.h"

#include <string>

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
// The texts the program gave, byte for byte, where the widgets show only their display form;
// empty where the functions above give nullptr, or for an index or sub-item that has none.
std::string QtDialogTitle(DialogWindow* dialog);
std::string QtComboItemText(DialogWindow* dialog, int id, int index);
std::string QtListColumnTitle(DialogWindow* dialog, int id, int subItem);
// One tick of the dialog's timer, as if its period had passed; false when it is not set.
bool FireQtDialogTimer(DialogWindow* dialog, int timerId);
