// Driving real Qt dialogs in tests, on the offscreen platform: input sent through the window as
// the platform would send it, and message boxes answered from their own event loop.
#pragma once

#include "platform/dialog.h"
#include "tests/support/dialog_test_support.h"

#include <QList>
#include <QPoint>
#include <QString>
#include <Qt>

#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QWidget;

// Runs work on the GUI thread from its event loop, after the events already queued.
void PostToQtLoop(QWidget* context, std::function<void()> work);

// Asks done from the Qt loop every few milliseconds until it answers true, then runs then;
// gives up, failing the test, after 30 s (and runs then all the same, so the test can end).
void PollQt(std::function<bool()> done, std::function<void()> then);
// The program's drop window has opened on the Qt backend.
bool QtWindowOpen();
// From the Qt loop with the program's window open: converts the WAV file at wav, opens the
// Compare dialog on its row by a double-click, runs inCompare from the loop once the dialog
// shows, and closes the window once the dialog has ended.
void CompareAfterJobThenClose(const std::string& wav, std::function<void(QWidget*)> inCompare);
// Runs the program's window on the Qt backend until it closes, its sound on the headless
// backend and its settings beside executableFolder.
void RunQtProgram(const std::string& executableFolder);

// A key press and release delivered to the window, which hands them to its focus widget.
void SendKeyToQtWindow(QWidget* window, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// The caption's close box, as the window manager reports it.
bool CloseQtWindowFromFrame(QWidget* window);
// A left click at pos, in the widget's own coordinates.
void ClickQtWidget(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers = Qt::NoModifier);
// Opens the combo box's list and clicks item index in it, as the user picks an item. False when
// the list did not take the click; it is closed again either way.
bool PickQtComboItem(QComboBox* combo, int index);

// The file URL of a local path, its bytes percent-encoded as a file manager writes them, so
// that a name that is not UTF-8 survives.
QString LocalFileUrl(const std::string& path);

// Drags urls (text/uri-list) from outside over pos of the window and, when drop is true,
// drops them there; the modifiers pick the proposed action (Shift: move). Returns whether the
// window took the drag, that is showed a drop cursor, and the drop action it chose.
struct QtDragOutcome {
    bool accepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};
QtDragOutcome DragUrlsOntoQtWindow(QWidget* window, QPoint pos, const QList<QString>& urls,
                                   Qt::DropActions possible, Qt::KeyboardModifiers modifiers,
                                   bool drop);

// What the answered box showed.
struct SeenQtMessageBox {
    std::string text;
    std::string caption;
    int icon = 0;             // QMessageBox::Icon
    int buttons = 0;          // QMessageBox::StandardButtons
    int defaultButton = 0;    // QMessageBox::StandardButton
    QWidget* parent = nullptr;
    bool windowModal = false;
    bool onGuiThread = false;
};

// The next message box to open is answered with answer, from the box's own event loop, as
// soon as it shows; None stands for the Esc key. Call from any thread while the GUI thread
// runs an event loop; the QApplication must exist. seen, when given, is filled before the
// answer is given.
void AnswerNextQtMessageBox(DialogAnswer answer, SeenQtMessageBox* seen = nullptr);

// The visible top-level window of that title, or nullptr.
QWidget* ShownQtWindowTitled(const QString& title);

// The top-level widgets that still exist; a test that leaves one behind leaked a window.
QList<QWidget*> QtTopLevelWindows();

// The Qt backend in the contract tests: boxes answered by script, clicks, drops, selections and
// timer ticks made through the widgets, read-backs from the widgets.
const DialogBackendCase& QtBackendCase();
