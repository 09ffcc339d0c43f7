// The Qt Widgets backend of the dialog manager: the real window.
//
// A window that another thread keeps changing (a job filling the results list) is painted at
// the display's pace, not the worker's: from the first call of another thread on, the window's
// requests to paint itself wait, and QtHeldPaintPeriodMs later it paints once all that changed
// meanwhile; the rows added meanwhile join their list in one go just before. A stream of
// changes thus costs one layout and one paint per period, and its last state is painted at
// most a period after it was made. Calls from the window's own thread change nothing of this.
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

// What keeps Qt from opening a window on the display the environment names, as the end of a
// sentence ("neither DISPLAY nor WAYLAND_DISPLAY is set"); empty when it can try. Looked at
// without Qt, which aborts the process when no platform plugin can start. A platform chosen
// with QT_QPA_PLATFORM that needs no display (offscreen, vnc) always can.
std::string QtMissingDisplay();

// The stand-ins, best first, for a template's Japanese face, which Linux machines lack: gothic
// faces in whose widths the templates' sizes (in dialog units measured from the face itself)
// hold every text. VL PGothic is the closest (its 12-pixel cell is the original's); Noto Sans
// CJK JP, taller, holds the texts too.
inline constexpr const char* QtJapaneseFontSubstitutes[] = {"VL PGothic", "Noto Sans CJK JP"};

// 25 times a second: a list that fills looks live, and a paint costs little of each period.
inline constexpr int QtHeldPaintPeriodMs = 40;

// For tests and tools that look at the real widgets; call them on the dialog's thread. Both
// give nullptr for a dialog of another backend, an ended dialog or an unknown identifier, and
// both first put the rows held back into their lists, so the widgets hold every row added.
QWidget* QtDialogWidget(DialogWindow* dialog);
QWidget* QtControlWidget(DialogWindow* dialog, int id);
// The texts the program gave, byte for byte, where the widgets show only their display form;
// empty where the functions above give nullptr, or for an index or sub-item that has none.
std::string QtDialogTitle(DialogWindow* dialog);
std::string QtComboItemText(DialogWindow* dialog, int id, int index);
std::string QtListColumnTitle(DialogWindow* dialog, int id, int subItem);
std::string QtListEmptyText(DialogWindow* dialog, int id);
// One tick of the dialog's timer, as if its period had passed; false when it is not set.
bool FireQtDialogTimer(DialogWindow* dialog, int timerId);
