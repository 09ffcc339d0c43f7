// The Qt backend's operations: the modal loop, the cross-thread wake-up, and each control
// operation of the contract carried out on the real widgets.

#include "platform/qt/qt_dialog.h"

#include "platform/qt/qt_dialog_window.h"

#include <QApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileDialog>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

namespace {

// Receives the wake-ups from other threads. It outlives every dialog, so a wake-up that
// arrives after its dialog ended finds nothing queued and does no harm.
std::atomic<QObject*> waker{nullptr};

// Shared by the real QTimer and FireQtDialogTimer, so a tick fired by hand reaches the dialog
// procedure by the same path as a timed one.
void DeliverTick(QtDialogWindow* dialog, int timerId) {
    DialogEvent tick;
    tick.message = DialogMessage::Timer;
    tick.id = timerId;
    DeliverDialogEvent(dialog, tick);
}

QApplication* MakeApplication() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return app;
    }
    if (QCoreApplication::instance() != nullptr) {
        return nullptr;  // an application without widgets cannot show a dialog
    }
    // QApplication keeps references to argc and argv for as long as it lives, so they are static
    // rather than locals of this call.
    static int argc = 1;
    static char name[] = "velmorandquist";
    static char* argv[] = {name, nullptr};
    // Kept until the process ends, like the dialogs that live on it.
    static QApplication* app = new QApplication(argc, argv);
    // A dialog that hides must never end the loops of the dialogs under it.
    app->setQuitOnLastWindowClosed(false);
    return app;
}

// Null for an owner of another backend, which has no Qt widget, and for one that has ended. The
// new dialog then has no parent and is centred on the primary screen.
QWidget* OwnerWidget(DialogWindow* owner) {
    if (owner == nullptr || owner->backend != &QtDialogBackend() || IsDialogEnded(owner)) {
        return nullptr;
    }
    return AsQt(owner)->widget;
}

void FocusFirstTabStop(QtDialogWindow& dialog) {
    for (const QtControl& control : dialog.controls) {
        QWidget* widget = control.widget;
        // This runs before the window is shown, when isVisible would be false for every control;
        // isHidden is true just for those hidden on purpose.
        if ((widget->focusPolicy() & Qt::TabFocus) && widget->isEnabled() && !widget->isHidden()) {
            widget->setFocus(Qt::TabFocusReason);
            return;
        }
    }
}

// Centres the whole window, frame included, as far as the frame is known yet.
void CenterOnScreen(QWidget* window, QWidget* owner) {
    QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    const QSize size = window->frameGeometry().size();
    // On a free area of 1920 by 1040 at (0, 0), a window of 400 by 300 goes to (760, 370). The
    // area's own origin is added because a panel or a second screen can shift it.
    window->move(area.x() + (area.width() - size.width()) / 2,
                 area.y() + (area.height() - size.height()) / 2);
}

// Builds the dialog, lets the procedure handle Init while the window is still hidden, runs a
// nested event loop until EndQt stops it, and then takes the widgets down in a fixed order.
// Returns the result given to EndQt, or -1 when there is no procedure, no usable application, the
// wrong thread or a failed build.
int RunQtModal(const DialogTemplate& dialogTemplate, DialogWindow* owner, DialogProc proc,
               intptr_t initParam) {
    if (proc == nullptr) {
        return -1;
    }
    QApplication* app = MakeApplication();
    // Qt widgets may be used only on the application's thread.
    if (app == nullptr || QThread::currentThread() != app->thread()) {
        return -1;
    }
    // Made on the application's thread, where the receiver then belongs; that is what brings the
    // calls queued by WakeQt over to this thread.
    if (waker.load(std::memory_order_relaxed) == nullptr) {
        waker.store(new QObject(), std::memory_order_relaxed);
    }
    QWidget* ownerWidget = OwnerWidget(owner);

    auto record = std::make_unique<QtDialogWindow>();
    record->backend = &QtDialogBackend();
    record->thread = std::this_thread::get_id();
    record->proc = proc;
    // Ownership moves away here and dialog is a plain pointer from now on. The end of this
    // function frees the widgets but not the record, whose result is still read after them.
    auto* dialog = AsQt(AdoptDialogWindow(std::move(record)));
    if (!BuildDialogWidget(*dialog, dialogTemplate, ownerWidget)) {
        CloseDialogCalls(dialog);
        return -1;
    }
    // Made before Init, because HoldDialogPaint does nothing without this timer. Single-shot: one
    // hold leads to one release. The window is its parent and deletes it.
    dialog->paintRelease = new QTimer(dialog->widget);
    dialog->paintRelease->setSingleShot(true);
    dialog->paintRelease->setInterval(QtHeldPaintPeriodMs);
    QObject::connect(dialog->paintRelease, &QTimer::timeout, dialog->widget,
                     [dialog] { ReleaseDialogPaint(dialog); });

    DialogEvent init;
    init.message = DialogMessage::Init;
    init.initParam = initParam;
    // As with WM_INITDIALOG, true asks for the focus to go to the first tab stop, and false leaves
    // it where the procedure put it.
    const bool focusFirst = DeliverDialogEvent(dialog, init);
    // The procedure may end the dialog during Init. The window is then never shown, and the code
    // goes straight to the teardown with the result already set.
    if (!dialog->ending) {
        if (focusFirst) {
            FocusFirstTabStop(*dialog);
        }
        if (dialogTemplate.style & DialogCenter) {
            CenterOnScreen(dialog->widget, ownerWidget);
        }
        dialog->widget->show();
        if (dialogTemplate.style & DialogCenter) {
            CenterOnScreen(dialog->widget, ownerWidget);  // now with the frame's size
        }
        QEventLoop loop;
        // The loop is made known before ending is tested again. An EndQt during show finds no loop
        // to stop, and exec would clear an earlier exit request and run on, so the flag has to be
        // checked here.
        dialog->loop = &loop;
        if (!dialog->ending) {
            loop.exec(QEventLoop::DialogExec);
        }
        // The loop is a local of this block; a later EndQt must not reach it through the pointer.
        dialog->loop = nullptr;
    }

    // From here on every call aimed at the dialog returns at once, so the widgets can go.
    CloseDialogCalls(dialog);
    // The override cursor belongs to the whole application and would outlast the dialog that set
    // it.
    if (dialog->waitCursorShown) {
        QApplication::restoreOverrideCursor();
        dialog->waitCursorShown = false;
    }
    // The map holds plain pointers to timers that are children of the window, so it is emptied
    // before the window deletes them.
    dialog->timers.clear();
    dialog->shortcuts.clear();  // deleted with the window
    dialog->paintHeld = false;
    dialog->paintRelease = nullptr;
    dialog->controls.clear();
    // The exchange sets the pointer to null before the destructor runs, so an event raised during
    // destruction is turned away by DeliverDialogEvent.
    delete std::exchange(dialog->widget, nullptr);
    return dialog->result;
}

// Calls from another thread: they hold the window's paint, and a long stream of them yields
// to the loop now and then, so that timers and input keep their pace.
void ServeQtCalls(DialogWindow* dialog) {
    constexpr auto servingSlice = std::chrono::milliseconds(5);
    // The hold comes before the calls are served, so that rows inserted by them see paintHeld and
    // are staged instead of shown one by one.
    HoldDialogPaint(AsQt(dialog));
    DrainDialogCalls(dialog, std::chrono::steady_clock::now() + servingSlice);
}

// Only queues the work and returns at once. ServeQtCalls runs later on the receiver's thread, with
// nothing but the dialog's pointer, so the record must still exist by then.
void WakeQt(DialogWindow* dialog) {
    if (QObject* receiver = waker.load(std::memory_order_relaxed)) {
        QMetaObject::invokeMethod(
            receiver, [dialog] { ServeQtCalls(dialog); }, Qt::QueuedConnection);
    }
}

// Hides the window and asks the loop to stop, but deletes nothing: the caller is often a handler
// of one of this window's own widgets. RunQtModal frees them once the loop has returned. The
// loop's exit code is unused; the result travels in the record.
void EndQt(DialogWindow* d, int result) {
    QtDialogWindow* dialog = AsQt(d);
    dialog->result = result;
    // Set before the window hides, so that events caused by hiding no longer reach the procedure.
    dialog->ending = true;
    if (dialog->widget != nullptr) {
        dialog->widget->hide();
    }
    if (dialog->loop != nullptr) {
        dialog->loop->exit(0);
    }
}

bool SetTextQt(DialogWindow* d, int id, const std::string& text) {
    QtControl* control = FindQtControl(AsQt(d), id);
    if (control == nullptr || control->controlClass == ControlClass::ComboBox) {
        return false;  // a drop-down list has no text of its own to set
    }
    // The bytes are kept beside the shown text, because decoding can replace invalid UTF-8 for
    // good. GetTextQt gives back these bytes. A control that is neither a push button nor a label
    // just stores them.
    control->text = text;
    if (auto* button = qobject_cast<QPushButton*>(control->widget)) {
        button->setText(DisplayText(text));
    } else if (auto* label = qobject_cast<QLabel*>(control->widget)) {
        label->setText(DisplayText(text));
    }
    return true;
}

bool GetTextQt(DialogWindow* d, int id, std::string& text) {
    QtControl* control = FindQtControl(AsQt(d), id);
    if (control == nullptr) {
        return false;
    }
    if (auto* combo = qobject_cast<QComboBox*>(control->widget)) {
        // With nothing selected the current data is an invalid QVariant, which reads as empty
        // text; the call still succeeds.
        text = TextBytesOf(combo->currentData(TextBytesRole));
    } else {
        text = control->text;
    }
    return true;
}

bool EnableQt(DialogWindow* d, int id, bool enable) {
    QtControl* control = FindQtControl(AsQt(d), id);
    if (control == nullptr) {
        return false;
    }
    control->widget->setEnabled(enable);
    return true;
}

bool IsEnabledQt(DialogWindow* d, int id) {
    QtDialogWindow* dialog = AsQt(d);
    QtControl* control = FindQtControl(dialog, id);
    // Blocked by a modal child or not, the control's own state is what counts.
    return control != nullptr && control->widget->isEnabledTo(dialog->widget);
}

void AcceptDropsQt(DialogWindow* d, bool accept) {
    QtDialogWindow* dialog = AsQt(d);
    dialog->dropsAccepted = accept;
    // Refused at the window, a drag shows no drop cursor at all.
    dialog->widget->setAcceptDrops(accept);
}

void SetTitleQt(DialogWindow* d, const std::string& title) {
    QtDialogWindow* dialog = AsQt(d);
    dialog->title = title;
    dialog->widget->setWindowTitle(DisplayText(title));
}

void SetSmallIconQt(DialogWindow* d, const IconImage& icon) {
    // An unusable image is ignored and the window keeps the icon it has.
    if (icon.width <= 0 || icon.height <= 0 || icon.pixels == nullptr || icon.palette == nullptr ||
        icon.paletteSize <= 0) {
        return;
    }
    QImage image(icon.width, icon.height, QImage::Format_Indexed8);
    if (image.isNull()) {
        return;
    }
    // Indices beyond the palette come out transparent instead of reading past it.
    QList<QRgb> colors(256, qRgba(0, 0, 0, 0));
    for (int i = 0; i < std::min(icon.paletteSize, 256); ++i) {
        // Each palette entry is taken as a QRgb, 0xAARRGGBB, so its alpha byte counts: an entry
        // with alpha 0 is transparent.
        colors[i] = icon.palette[i];
    }
    image.setColorTable(colors);
    // Copied row by row, since QImage pads each line to a multiple of 4 bytes while the source is
    // packed: a 17-pixel row takes 20 bytes here and 17 there. The source must hold width × height
    // bytes.
    for (int y = 0; y < icon.height; ++y) {
        std::memcpy(image.scanLine(y), icon.pixels + static_cast<size_t>(y) * icon.width,
                    static_cast<size_t>(icon.width));
    }
    AsQt(d)->widget->setWindowIcon(QIcon(QPixmap::fromImage(image)));
}

int SetTimerQt(DialogWindow* d, int timerId, int periodMs) {
    if (timerId < 0 || periodMs < 0) {
        return -1;
    }
    QtDialogWindow* dialog = AsQt(d);
    // A new id gets a null entry, filled below. A known id keeps its timer, and start then
    // restarts it with the new period, so setting a timer twice neither connects it twice nor
    // doubles its ticks.
    QTimer*& timer = dialog->timers[timerId];
    if (timer == nullptr) {
        timer = new QTimer(dialog->widget);
        QObject::connect(timer, &QTimer::timeout, dialog->widget,
                         [dialog, timerId] { DeliverTick(dialog, timerId); });
    }
    // Win32 raises shorter periods to its minimum of 10 ms.
    timer->start(std::max(periodMs, 10));
    return timerId;
}

bool KillTimerQt(DialogWindow* d, int timerId) {
    QtDialogWindow* dialog = AsQt(d);
    auto found = dialog->timers.find(timerId);
    // A stopped timer stays in the map, so being inactive counts as not being there: killing the
    // same timer twice gives true, then false.
    if (found == dialog->timers.end() || !found->second->isActive()) {
        return false;
    }
    // Stopped, not deleted: the program kills its timer from inside the timer's own tick.
    found->second->stop();
    return true;
}

// Qt keeps override cursors on a stack, where each set needs its own restore. The flag holds this
// dialog to one entry: Wait, Wait, Arrow pushes once and pops once.
void SetCursorQt(DialogWindow* d, CursorShape shape) {
    QtDialogWindow* dialog = AsQt(d);
    // The override cursor shows at once, also while the window's thread is busy loading.
    if (shape == CursorShape::Wait && !dialog->waitCursorShown) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        dialog->waitCursorShown = true;
    } else if (shape == CursorShape::Arrow && dialog->waitCursorShown) {
        QApplication::restoreOverrideCursor();
        dialog->waitCursorShown = false;
    }
}

// The controlClass test is what makes the static_cast valid. Null for an unknown id as well as for
// a control of another class, so callers need a single check.
ReportListView* ListOf(DialogWindow* d, int id) {
    QtControl* control = FindQtControl(AsQt(d), id);
    return control != nullptr && control->controlClass == ControlClass::ListView
               ? static_cast<ReportListView*>(control->widget)
               : nullptr;
}

DropDownListCombo* ComboOf(DialogWindow* d, int id) {
    QtControl* control = FindQtControl(AsQt(d), id);
    return control != nullptr && control->controlClass == ControlClass::ComboBox
               ? static_cast<DropDownListCombo*>(control->widget)
               : nullptr;
}

// Stores a cell twice: decoded for the screen, and as the original bytes under TextBytesRole,
// which is what GetCellQt reads. Both must change together, so cell text is set through here.
void SetCellText(QTreeWidgetItem* item, int subItem, const std::string& text) {
    item->setText(subItem, DisplayText(text));
    item->setData(subItem, TextBytesRole, TextBytes(text));
}

// Takes the null that ListOf may give, so that the cell operations need to test only the row.
QTreeWidgetItem* RowOf(ReportListView* list, int row) {
    return list != nullptr ? list->row(row) : nullptr;
}

uint32_t GetListStyleQt(DialogWindow* d, int id) {
    ReportListView* list = ListOf(d, id);
    return list != nullptr ? list->extendedStyle() : 0;
}

bool SetListStyleQt(DialogWindow* d, int id, uint32_t styles) {
    ReportListView* list = ListOf(d, id);
    if (list == nullptr) {
        return false;
    }
    list->setExtendedStyle(styles);
    return true;
}

bool InsertColumnQt(DialogWindow* d, int id, int index, ColumnAlign align, int width,
                    const std::string& title, int subItem) {
    ReportListView* list = ListOf(d, id);
    return list != nullptr && index >= 0 && list->insertColumn(index, align, width, title, subItem);
}

int RowCountQt(DialogWindow* d, int id) {
    ReportListView* list = ListOf(d, id);
    return list != nullptr ? list->rowCount() : 0;
}

int InsertRowQt(DialogWindow* d, int id, int index, const std::string& text) {
    ReportListView* list = ListOf(d, id);
    if (list == nullptr || index < 0) {
        return -1;
    }
    // Without sorting a row lands where it was asked for, or at the end.
    index = std::min(index, list->rowCount());
    auto* item = new QTreeWidgetItem();
    // Replaces the default flags, which would also let rows be dragged, dropped on and checked.
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren);
    SetCellText(item, 0, text);
    // While the paint is held the row is staged, and showStagedRows adds it to the visible list
    // later.
    list->insertRow(index, item, AsQt(d)->paintHeld);
    return index;
}

bool SetCellQt(DialogWindow* d, int id, int row, int subItem, const std::string& text) {
    ReportListView* list = ListOf(d, id);
    QTreeWidgetItem* item = RowOf(list, row);
    // A missing list gives a null item too, so the test of the item also protects the use of list
    // after it.
    if (item == nullptr || !list->hasSubItem(subItem)) {
        return false;
    }
    SetCellText(item, subItem, text);
    return true;
}

bool GetCellQt(DialogWindow* d, int id, int row, int subItem, std::string& text) {
    QTreeWidgetItem* item = RowOf(ListOf(d, id), row);
    if (item == nullptr || subItem < 0) {
        return false;
    }
    // A sub-item that no column shows reads as an empty cell.
    text = TextBytesOf(item->data(subItem, TextBytesRole));
    return true;
}

bool DeleteAllRowsQt(DialogWindow* d, int id) {
    ReportListView* list = ListOf(d, id);
    if (list == nullptr) {
        return false;
    }
    list->removeAllRows();
    return true;
}

// The search begins after start, so -1 begins at the first row. With rows 1 and 4 selected, -1
// gives 1, 1 gives 4, and 4 gives -1, which ends the walk. A start below -1 is treated as -1.
int NextSelectedRowQt(DialogWindow* d, int id, int start) {
    ReportListView* list = ListOf(d, id);
    if (list == nullptr) {
        return -1;
    }
    // Staged rows are not shown yet, so none of them can be selected.
    for (int row = std::max(start + 1, 0); row < list->topLevelItemCount(); ++row) {
        if (list->topLevelItem(row)->isSelected()) {
            return row;
        }
    }
    return -1;
}

bool SetEmptyTextQt(DialogWindow* d, int id, const std::string& text) {
    ReportListView* list = ListOf(d, id);
    if (list == nullptr) {
        return false;
    }
    list->setEmptyText(text);
    return true;
}

int AddComboQt(DialogWindow* d, int id, const std::string& text) {
    DropDownListCombo* combo = ComboOf(d, id);
    if (combo == nullptr) {
        return -1;
    }
    // QComboBox selects the first item it gets; a Win32 combo box stays without selection.
    const bool hadSelection = combo->currentIndex() != -1;
    // Raised over both steps, since adding the first item and taking its selection away each
    // change the current index: -1 to 0, then back to -1.
    combo->quiet = true;
    combo->addItem(DisplayText(text), TextBytes(text));
    if (!hadSelection) {
        combo->setCurrentIndex(-1);
    }
    combo->quiet = false;
    // Items are appended, so the new one has the last index.
    return combo->count() - 1;
}

bool SetComboQt(DialogWindow* d, int id, int index) {
    DropDownListCombo* combo = ComboOf(d, id);
    // An index of -1 is valid and clears the selection; with 3 items, -1 to 2 are accepted.
    if (combo == nullptr || index < -1 || index >= combo->count()) {
        return false;
    }
    combo->quiet = true;
    combo->setCurrentIndex(index);
    combo->quiet = false;
    return true;
}

// The answer is -1 both when nothing is selected and when id is not a combo box.
int GetComboQt(DialogWindow* d, int id) {
    DropDownListCombo* combo = ComboOf(d, id);
    return combo != nullptr ? combo->currentIndex() : -1;
}

bool SetProgressQt(DialogWindow* d, int id, int position) {
    QtControl* control = FindQtControl(AsQt(d), id);
    auto* bar = control != nullptr ? qobject_cast<QProgressBar*>(control->widget) : nullptr;
    if (bar == nullptr) {
        return false;
    }
    // QProgressBar ignores a value outside its range; a Win32 bar clamps it.
    bar->setValue(std::clamp(position, bar->minimum(), bar->maximum()));
    return true;
}

TrackBarSlider* TrackBarOf(DialogWindow* d, int id) {
    QtControl* control = FindQtControl(AsQt(d), id);
    return control != nullptr && control->controlClass == ControlClass::TrackBar
               ? static_cast<TrackBarSlider*>(control->widget)
               : nullptr;
}

bool SetTrackRangeQt(DialogWindow* d, int id, int minimum, int maximum) {
    TrackBarSlider* track = TrackBarOf(d, id);
    if (track == nullptr) {
        return false;
    }
    // A new range can push the current value to another place, so quiet covers this call as well
    // as a direct change of position.
    track->quiet = true;
    track->setTrackRange(minimum, maximum);
    track->quiet = false;
    return true;
}

bool SetTrackPositionQt(DialogWindow* d, int id, int position) {
    TrackBarSlider* track = TrackBarOf(d, id);
    if (track == nullptr) {
        return false;
    }
    track->quiet = true;
    track->setValue(std::clamp(position, track->minimum(), track->maximum()));
    track->quiet = false;
    return true;
}

int TrackPositionQt(DialogWindow* d, int id) {
    TrackBarSlider* track = TrackBarOf(d, id);
    return track != nullptr ? track->value() : -1;
}

int FocusedControlQt(DialogWindow* d) {
    QtDialogWindow* dialog = AsQt(d);
    // The window remembers its focus widget while it is inactive, so the answer does not depend on
    // this window being in front.
    QWidget* focus = dialog->widget->focusWidget();
    for (const QtControl& control : dialog->controls) {
        // A list's focus may sit in its viewport or header; it is the list's all the same.
        if (focus != nullptr && (control.widget == focus || control.widget->isAncestorOf(focus))) {
            return control.id;
        }
    }
    return -1;
}

// Replaces the whole set: the earlier shortcuts are deleted first, and an empty list leaves the
// dialog with none.
void SetShortcutsQt(DialogWindow* d, const std::vector<DialogShortcut>& shortcuts) {
    QtDialogWindow* dialog = AsQt(d);
    for (QObject* shortcut : dialog->shortcuts) {
        delete shortcut;
    }
    dialog->shortcuts.clear();
    for (const DialogShortcut& shortcut : shortcuts) {
        // 'a' becomes the two shortcuts "A" and "Shift+A", '1' becomes "1", and a blank "Space",
        // because a key sequence names that key by word. An upper-case letter fails the test below
        // and gets just the plain form.
        const QString key = QString(QChar::fromLatin1(shortcut.key)).toUpper();
        const bool letter = shortcut.key >= 'a' && shortcut.key <= 'z';
        // A letter in either case: with Shift (or Caps Lock's upper case) as without.
        for (const QString& sequence :
             letter ? QStringList{key, QStringLiteral("Shift+") + key}
                    : QStringList{shortcut.key == ' ' ? QStringLiteral("Space") : key}) {
            auto* made = new QShortcut(QKeySequence(sequence), dialog->widget);
            made->setContext(Qt::WindowShortcut);
            // The lambda runs long after this loop has moved on, so it takes a copy of the number
            // and no reference to shortcut.
            const int command = shortcut.command;
            QObject::connect(made, &QShortcut::activated, dialog->widget, [dialog, command] {
                DialogEvent event;
                event.message = DialogMessage::Command;
                event.id = command;
                DeliverDialogEvent(dialog, event);
            });
            dialog->shortcuts.push_back(made);
        }
    }
}

// The rows held back join their lists.
void ShowStagedRows(QtDialogWindow* dialog) {
    for (QtControl& control : dialog->controls) {
        if (control.controlClass == ControlClass::ListView) {
            static_cast<ReportListView*>(control.widget)->showStagedRows();
        }
    }
}

}  // namespace

// The first call starts the period and further calls return at once without restarting it, so a
// steady stream of calls cannot put off the paint for longer than one period. During teardown
// there is nothing left to hold.
void HoldDialogPaint(QtDialogWindow* dialog) {
    if (dialog->paintHeld || dialog->widget == nullptr || dialog->ending ||
        dialog->paintRelease == nullptr) {
        return;
    }
    dialog->paintHeld = true;
    dialog->paintRelease->start();
}

void ReleaseDialogPaint(QtDialogWindow* dialog) {
    if (!dialog->paintHeld) {
        return;
    }
    // The flag drops first, so that the dialog no longer counts as held when the staged rows join
    // and the update is sent.
    dialog->paintHeld = false;
    dialog->paintRelease->stop();
    ShowStagedRows(dialog);
    // The paint the window put off, now rather than from the loop, where the next call from
    // another thread could hold it again. Only what changed is painted.
    QEvent paint(QEvent::UpdateRequest);
    // sendEvent handles the event before it returns and does not take ownership, so an event on
    // the stack will do.
    QCoreApplication::sendEvent(dialog->widget, &paint);
}

// Timer ticks, shortcuts and posted events all come through here. Once the dialog is ending or its
// window is gone the procedure is not called, and the answer is false, the same as for an event it
// declined.
bool DeliverDialogEvent(QtDialogWindow* dialog, const DialogEvent& event) {
    if (dialog->ending || dialog->widget == nullptr) {
        return false;
    }
    return dialog->proc(dialog, event);
}

// The queued lambda owns the event, so the caller's copy may go. Whether the dialog is ending is
// tested on delivery: an event posted before EndQt but reached after it is dropped.
void PostDialogEvent(QtDialogWindow* dialog, DialogEvent event) {
    if (dialog->widget == nullptr) {
        return;
    }
    // Posted to the window, so that it is dropped with the window.
    QMetaObject::invokeMethod(
        dialog->widget, [dialog, event = std::move(event)] { DeliverDialogEvent(dialog, event); },
        Qt::QueuedConnection);
}

QtControl* FindQtControl(QtDialogWindow* dialog, int id) {
    if (id == -1) {
        return nullptr;  // the identifier of controls nobody addresses
    }
    // With a repeated id the first control wins. The pointer leads into dialog->controls and is
    // good only until that is cleared.
    for (QtControl& control : dialog->controls) {
        if (control.id == id) {
            return &control;
        }
    }
    return nullptr;
}

QString DisplayText(std::string_view bytes) {
    // The length is passed along, so the view needs no terminating zero. Invalid UTF-8 becomes
    // replacement characters, which is why the bytes are stored separately wherever they must be
    // read back.
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

QVariant TextBytes(std::string_view bytes) {
    // This constructor copies the bytes, so the result may outlive the view.
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string TextBytesOf(const QVariant& data) {
    // toByteArray would also convert strings and numbers. The test admits just what TextBytes
    // stored; anything else, an item without data included, reads as empty.
    if (data.typeId() != QMetaType::QByteArray) {
        return {};
    }
    const QByteArray bytes = data.toByteArray();
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool EnsureQtApplication() { return MakeApplication() != nullptr; }

// Says in words which display variable is missing, or returns an empty string when there is
// nothing to report. It looks only at the environment and makes no application, because
// QApplication aborts the process when no platform plugin can start.
std::string QtMissingDisplay() {
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != '\0';
    };
    const bool x11 = isSet("DISPLAY");
    const bool wayland = isSet("WAYLAND_DISPLAY");
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    // Without QT_QPA_PLATFORM either display will do, so both flags start true and just one
    // variable has to be set.
    bool needsX11 = true;
    bool needsWayland = true;
    if (chosen != nullptr && chosen[0] != '\0') {
        // A list of platforms tried in turn, each with options after a colon: "wayland;xcb".
        needsX11 = false;
        needsWayland = false;
        const std::string_view list(chosen);
        size_t start = 0;
        // "wayland;xcb" has 11 characters: the first turn reads 0 to 7, the next starts at 8 and
        // reads "xcb", and start = 12 ends the loop. An empty name, as after a trailing semicolon,
        // is passed over.
        while (start <= list.size()) {
            size_t end = list.find(';', start);
            end = end == std::string_view::npos ? list.size() : end;
            const std::string_view name = list.substr(start, end - start);
            // Comparing the beginning alone lets options and variants through, such as "xcb:" with
            // options or "wayland-egl".
            if (name.rfind("xcb", 0) == 0) {
                needsX11 = true;
            } else if (name.rfind("wayland", 0) == 0) {
                needsWayland = true;
            } else if (!name.empty()) {
                // Another platform, such as offscreen, may need neither display, so one such name
                // anywhere in the list settles the matter.
                return {};
            }
            start = end + 1;
        }
    }
    // The last case is a list of nothing but empty names, such as ";", which asks for no display.
    if ((needsX11 && x11) || (needsWayland && wayland) || (!needsX11 && !needsWayland)) {
        return {};
    }
    if (needsX11 && needsWayland) {
        return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    }
    // Here exactly one flag is true. Only reading QT_QPA_PLATFORM can bring that about, so chosen
    // is not null.
    return std::string(needsX11 ? "DISPLAY" : "WAYLAND_DISPLAY") +
           " is not set, and QT_QPA_PLATFORM=" + chosen + " asks for no other";
}

// There is one table for the whole process, and its address serves as the backend's identity:
// OwnerWidget and QtDialogWidget compare against it before they treat a dialog as a
// QtDialogWindow.
const DialogBackend& QtDialogBackend() {
    static const DialogBackend backend = {
        .name = "qt",
        .runModal = RunQtModal,
        .wake = WakeQt,
        .endDialog = EndQt,
        .setControlText = SetTextQt,
        .getControlText = GetTextQt,
        .enableControl = EnableQt,
        .isControlEnabled = IsEnabledQt,
        .acceptDrops = AcceptDropsQt,
        .setTitle = SetTitleQt,
        .setSmallIcon = SetSmallIconQt,
        .setTimer = SetTimerQt,
        .killTimer = KillTimerQt,
        .setCursor = SetCursorQt,
        .messageBox = MessageBoxQt,
        .getListExtendedStyle = GetListStyleQt,
        .setListExtendedStyle = SetListStyleQt,
        .insertListColumn = InsertColumnQt,
        .getListRowCount = RowCountQt,
        .insertListRow = InsertRowQt,
        .setListCellText = SetCellQt,
        .getListCellText = GetCellQt,
        .deleteAllListRows = DeleteAllRowsQt,
        .getNextSelectedListRow = NextSelectedRowQt,
        .setListEmptyText = SetEmptyTextQt,
        .addComboString = AddComboQt,
        .setComboSelection = SetComboQt,
        .getComboSelection = GetComboQt,
        .setProgressPosition = SetProgressQt,
        .setTrackBarRange = SetTrackRangeQt,
        .setTrackBarPosition = SetTrackPositionQt,
        .getTrackBarPosition = TrackPositionQt,
        .popupMenu = PopupMenuQt,
        .saveFileBox = SaveFileBoxQt,
        .getFocusedControl = FocusedControlQt,
        .setShortcuts = SetShortcutsQt,
    };
    return backend;
}

// The lookups below begin here, directly or through QtControlWidget, for two reasons: null turns
// away foreign and finished dialogs, and the staged rows are in their lists before anyone looks.
QWidget* QtDialogWidget(DialogWindow* dialog) {
    if (dialog == nullptr || dialog->backend != &QtDialogBackend()) {
        return nullptr;
    }
    // Whoever looks at the widgets finds every row added so far.
    ShowStagedRows(AsQt(dialog));
    return AsQt(dialog)->widget;
}

QWidget* QtControlWidget(DialogWindow* dialog, int id) {
    if (QtDialogWidget(dialog) == nullptr) {
        return nullptr;
    }
    QtControl* control = FindQtControl(AsQt(dialog), id);
    return control != nullptr ? control->widget : nullptr;
}

// Delivers one tick at once, before returning, and leaves the timer's own schedule as it was. A
// timer that was never set or has been killed does not fire and gives false.
bool FireQtDialogTimer(DialogWindow* dialog, int timerId) {
    if (QtDialogWidget(dialog) == nullptr) {
        return false;
    }
    QtDialogWindow* qt = AsQt(dialog);
    auto found = qt->timers.find(timerId);
    if (found == qt->timers.end() || !found->second->isActive()) {
        return false;
    }
    DeliverTick(qt, timerId);
    return true;
}

std::string QtDialogTitle(DialogWindow* dialog) {
    // The bytes as they were set, not the decoded window title; empty once the window is gone.
    return QtDialogWidget(dialog) != nullptr ? AsQt(dialog)->title : std::string();
}

std::string QtComboItemText(DialogWindow* dialog, int id, int index) {
    // The cast passes null on, and an index outside the list yields no data, so both cases end in
    // an empty string.
    auto* combo = qobject_cast<QComboBox*>(QtControlWidget(dialog, id));
    return combo != nullptr ? TextBytesOf(combo->itemData(index, TextBytesRole)) : std::string();
}

std::string QtListEmptyText(DialogWindow* dialog, int id) {
    auto* list = dynamic_cast<ReportListView*>(QtControlWidget(dialog, id));
    return list != nullptr ? list->emptyText() : std::string();
}

std::string QtListColumnTitle(DialogWindow* dialog, int id, int subItem) {
    auto* list = qobject_cast<QTreeWidget*>(QtControlWidget(dialog, id));
    if (list == nullptr || subItem < 0 || subItem >= list->columnCount()) {
        return {};
    }
    return TextBytesOf(list->headerItem()->data(subItem, TextBytesRole));
}

// Blocks until the box closes. path is written only on success; when the user cancels, or the
// choice has no local path, it keeps its old value and the result is false.
bool SaveFileBoxQt(DialogWindow* owner, const std::string& caption, const std::string& folder,
                   const std::string& name, std::string& path) {
    QFileDialog box(AsQt(owner)->widget, DisplayText(caption));
    box.setAcceptMode(QFileDialog::AcceptSave);
    box.setFileMode(QFileDialog::AnyFile);
    // Qt's own box, the same on every desktop, with the names as bytes through its URLs.
    box.setOption(QFileDialog::DontUseNativeDialog, true);
    // The caller appends to a file chosen again; asking whether to replace it would mislead.
    box.setOption(QFileDialog::DontConfirmOverwrite, true);
    box.setDirectoryUrl(QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(folder))));
    box.selectFile(QFile::decodeName(QByteArray::fromStdString(name)));
    if (box.exec() != QDialog::Accepted || box.selectedUrls().isEmpty()) {
        return false;
    }
    const std::string chosen = LocalPathOf(box.selectedUrls().first());
    if (chosen.empty()) {
        return false;
    }
    path = chosen;
    return true;
}

// Blocks until the menu closes and returns the chosen item's command, or -1 when the menu is
// dismissed. Each action carries its command as data, so the result does not depend on the item's
// place or text.
int PopupMenuQt(DialogWindow* d, int id, const std::vector<PopupMenuItem>& items) {
    QtDialogWindow* dialog = AsQt(d);
    QtControl* control = FindQtControl(dialog, id);
    // An id that matches no control opens the menu at the middle of the window; a list picks its
    // own point below.
    QWidget* anchor = control != nullptr ? control->widget : dialog->widget;
    QPoint at = anchor->mapToGlobal(anchor->rect().center());
    if (control != nullptr && control->controlClass == ControlClass::ListView) {
        at = static_cast<ReportListView*>(anchor)->menuPoint();
    }
    QMenu menu(dialog->widget);
    for (const PopupMenuItem& item : items) {
        // An ampersand in a name is shown, never taken for a mnemonic.
        QString text = DisplayText(item.text);
        text.replace(QLatin1Char('&'), QLatin1String("&&"));
        QAction* action = menu.addAction(text);
        action->setEnabled(item.enabled);
        action->setData(item.command);
    }
    QAction* chosen = menu.exec(at);
    // The action belongs to the local menu, so its command is read out before the menu goes.
    return chosen != nullptr ? chosen->data().toInt() : -1;
}
