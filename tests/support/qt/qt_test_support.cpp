/*
 * Drives the real Qt windows from tests by sending them the events a user's mouse, keyboard or
 * file manager would cause. Application-wide event filters watch for message boxes, menus and save
 * boxes, record what they show and post the answer into their own event loops. The contract tests'
 * functions run their work on the dialog's thread through WithWindow and are gathered in one table
 * of operations. The last part polls from timers on the Qt loop, so that a test can follow a
 * running job while the window stays responsive.
 */
#include "tests/support/qt/qt_test_support.h"

#include "app/drop_window.h"
#include "tests/support/drop_window_support.h"
#include "batch/batch_job.h"
#include "platform/headless/headless_sound.h"
#include "platform/qt/qt_dialog.h"
#include "resources/resource_ids.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <deque>
#include <mutex>

namespace {

// Presses the button of answer on the box, from the box's own loop once the current event is
// done; None, or a button the box lacks, stands for the Esc key.
void PressLater(QMessageBox* box, DialogAnswer answer) {
    // The guarded pointer turns null when the box is destroyed, so the posted call can tell that
    // it has gone.
    QPointer<QMessageBox> target(box);
    // Queued because the caller is still inside the Show event: a click now would end the box
    // before its own loop had begun to wait for an answer.
    QMetaObject::invokeMethod(
        box,
        [target, answer] {
            if (target.isNull()) {
                return;
            }
            QMessageBox::StandardButton button = QMessageBox::NoButton;
            switch (answer) {
            case DialogAnswer::Ok: button = QMessageBox::Ok; break;
            case DialogAnswer::Yes: button = QMessageBox::Yes; break;
            case DialogAnswer::No: button = QMessageBox::No; break;
            case DialogAnswer::Cancel: button = QMessageBox::Cancel; break;
            case DialogAnswer::None: break;
            }
            // button() gives null both for NoButton and for a button the box does not have, which
            // leads both cases to the Esc branch.
            if (QAbstractButton* pressed = target->button(button)) {
                pressed->click();
            } else {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(target, &press);
            }
        },
        Qt::QueuedConnection);
}

// Sees the next message box show, notes what it shows, then answers it from the box's own
// loop; removes itself after that one box.
class MessageBoxAnswerer final : public QObject {
public:
    // seen may be null when the test does not care what the box showed; otherwise it has to stay
    // alive until the box has appeared.
    MessageBoxAnswerer(DialogAnswer answer, SeenQtMessageBox* seen)
        : answer_(answer), seen_(seen) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        // Other objects' events pass through untouched. done_ keeps a second Show from being
        // answered by this same filter.
        if (box == nullptr || event->type() != QEvent::Show || done_) {
            return false;
        }
        done_ = true;
        if (seen_ != nullptr) {
            seen_->text = box->text().toStdString();
            seen_->caption = box->windowTitle().toStdString();
            seen_->icon = box->icon();
            seen_->buttons = static_cast<int>(box->standardButtons());
            // 0 stands for a box that has no default button.
            seen_->defaultButton =
                box->defaultButton() != nullptr ? box->standardButton(box->defaultButton()) : 0;
            seen_->parent = box->parentWidget();
            seen_->windowModal = box->windowModality() == Qt::WindowModal;
            seen_->onGuiThread = QThread::currentThread() == qApp->thread();
        }
        PressLater(box, answer_);
        qApp->removeEventFilter(this);
        // Deleting at once would destroy the object while its own eventFilter is still running;
        // deleteLater waits for the event loop.
        deleteLater();
        // False lets the box handle its Show event as usual.
        return false;
    }

private:
    DialogAnswer answer_;
    SeenQtMessageBox* seen_;
    bool done_ = false;
};

}  // namespace

// The work runs on context's thread in a later turn of its loop, even when the caller is already
// on that thread. If context is destroyed first, the work is dropped.
void PostToQtLoop(QWidget* context, std::function<void()> work) {
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

void SendKeyToQtWindow(QWidget* window, int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    // Sent to the native window's handle, the key goes through Qt's own routing to the focused
    // widget and its shortcut handling. A widget that has no handle yet gets the key directly, at
    // its focus widget if there is one.
    QObject* receiver = window->windowHandle();
    if (receiver == nullptr) {
        receiver = window->focusWidget() != nullptr ? window->focusWidget() : window;
    }
    QApplication::sendEvent(receiver, &press);
    QApplication::sendEvent(receiver, &release);
}

// Needs a window that already has its handle. False means that the window refused to close.
bool CloseQtWindowFromFrame(QWidget* window) { return window->windowHandle()->close(); }

void ClickQtWidget(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers) {
    const QPointF local(pos);
    const QPointF global(widget->mapToGlobal(pos));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      modifiers);
    // The held buttons describe the state after the event, so a release of the left button reports
    // none.
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                        Qt::NoButton, modifiers);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

bool PickQtComboItem(QComboBox* combo, int index) {
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    // Built from the combo's own column and root, since the popup may show a part of a larger
    // model.
    const QModelIndex item =
        list->model()->index(index, combo->modelColumn(), combo->rootModelIndex());
    // The click needs a position inside the visible part of the list, so an item further down is
    // scrolled into view first.
    list->scrollTo(item);
    // Item views take mouse input on their viewport, and visualRect is in the viewport's
    // coordinates.
    ClickQtWidget(list->viewport(), list->visualRect(item).center());
    // A click the list takes closes it.
    const bool taken = !list->isVisible();
    // A click that was not taken, as on a disabled item, would leave the popup open over the
    // window for the steps that follow.
    if (!taken) {
        combo->hidePopup();
    }
    return taken;
}

QString LocalFileUrl(const std::string& path) {
    const QByteArray bytes(path.data(), static_cast<qsizetype>(path.size()));
    return QStringLiteral("file://") + QString::fromLatin1(bytes.toPercentEncoding("/"));
}

QtDragOutcome DragUrlsOntoQtWindow(QWidget* window, QPoint pos, const QList<QString>& urls,
                                   Qt::DropActions possible, Qt::KeyboardModifiers modifiers,
                                   bool drop) {
    // May live on the stack because sendEvent returns after the event has been handled.
    QMimeData data;
    QList<QUrl> list;
    for (const QString& url : urls) {
        list.push_back(QUrl(url));
    }
    data.setUrls(list);

    // Through the window, so that the drag finds its target the way a real one does.
    QWindow* handle = window->windowHandle();
    QDragEnterEvent enter(pos, possible, &data, Qt::LeftButton, modifiers);
    QApplication::sendEvent(handle, &enter);
    // The drop action is reported for an accepted drag alone; a refused one gives IgnoreAction
    // whatever the event holds.
    QtDragOutcome outcome{enter.isAccepted(), enter.isAccepted() ? enter.dropAction()
                                                                 : Qt::IgnoreAction};
    if (!outcome.accepted) {
        return outcome;  // the file manager drops nothing on a window that refused
    }
    if (drop) {
        QDropEvent dropped(QPointF(pos), possible, &data, Qt::LeftButton, modifiers);
        QApplication::sendEvent(handle, &dropped);
        // The drop has its own verdict, which replaces the one from the enter event: a window may
        // accept the drag and still refuse the drop.
        outcome.accepted = dropped.isAccepted();
        outcome.action = dropped.isAccepted() ? dropped.dropAction() : Qt::IgnoreAction;
    } else {
        // Without a drop, the leave event ends the drag, so that the window does not go on
        // believing one is over it.
        QDragLeaveEvent leave;
        QApplication::sendEvent(handle, &leave);
    }
    return outcome;
}

void AnswerNextQtMessageBox(DialogAnswer answer, SeenQtMessageBox* seen) {
    auto install = [answer, seen] {
        auto* answerer = new MessageBoxAnswerer(answer, seen);
        qApp->installEventFilter(answerer);
    };
    // The box opens on the GUI thread; the filter has to live there too.
    if (QThread::currentThread() == qApp->thread()) {
        install();
    } else {
        // Blocking makes sure that the filter is in place before the caller goes on to open the
        // box. On the GUI thread itself a blocking call would wait for its own loop forever, hence
        // the branch above.
        QMetaObject::invokeMethod(qApp, install, Qt::BlockingQueuedConnection);
    }
}

// Hidden windows with the same title are passed over; null means that none is showing now.
QWidget* ShownQtWindowTitled(const QString& title) {
    for (QWidget* widget : QtTopLevelWindows()) {
        if (widget->isVisible() && widget->windowTitle() == title) {
            return widget;
        }
    }
    return nullptr;
}

QList<QWidget*> QtTopLevelWindows() {
    // Before the application object exists there are no windows to ask for, and the list is empty.
    return qApp != nullptr ? QApplication::topLevelWidgets() : QList<QWidget*>();
}

// ---- The contract tests' case

namespace {

// Shared between the test's thread, which sets answers and collects boxes, and the GUI thread,
// which uses up the answers and adds the boxes. The mutex guards both containers.
struct ScriptedBoxes {
    std::mutex mutex;
    std::deque<DialogAnswer> answers;
    std::vector<ShownMessageBox> shown;
};

ScriptedBoxes& Boxes() {
    static ScriptedBoxes boxes;
    return boxes;
}

// Answers every box that shows: by the script while it lasts, then with the box's default.
class ScriptedAnswerer final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box == nullptr || event->type() != QEvent::Show) {
            return false;
        }
        ShownMessageBox shown;
        shown.text = box->text().toStdString();
        shown.caption = box->windowTitle().toStdString();
        // A Yes button is enough to tell the two button sets apart, since MessageButtons is read
        // back here as YesNoCancel or Ok.
        shown.buttons = box->button(QMessageBox::Yes) != nullptr ? MessageButtons::YesNoCancel
                                                                 : MessageButtons::Ok;
        shown.icon = box->icon() == QMessageBox::Question  ? MessageIcon::Question
                     : box->icon() == QMessageBox::Warning ? MessageIcon::Warning
                                                           : MessageIcon::Information;
        // Used once the script has run out, so that an unexpected box cannot leave the test
        // waiting for a user.
        DialogAnswer answer =
            shown.buttons == MessageButtons::Ok ? DialogAnswer::Ok : DialogAnswer::Cancel;
        {
            // Taking the answer and recording the box under one lock keeps both lists in step: the
            // first answer belongs to the first box shown.
            std::lock_guard<std::mutex> lock(Boxes().mutex);
            if (!Boxes().answers.empty()) {
                answer = Boxes().answers.front();
                Boxes().answers.pop_front();
            }
            Boxes().shown.push_back(shown);
        }
        PressLater(box, answer);
        // The filter stays installed, unlike MessageBoxAnswerer, and goes on answering later
        // boxes.
        return false;
    }
};

// A filter lives on the GUI thread, where the boxes and menus it watches open.
void InstallOnGuiThread(const std::function<void()>& install) {
    if (QThread::currentThread() == qApp->thread()) {
        install();
    } else {
        // Returns after install has run, so the caller can open a box or menu straight away.
        QMetaObject::invokeMethod(qApp, install, Qt::BlockingQueuedConnection);
    }
}

// Chooses from every menu that shows, by the script while it lasts, else dismisses it: from the
// menu's own loop, the item made active and Enter pressed, as the user would with the keys.
class ScriptedChooser final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu == nullptr || event->type() != QEvent::Show) {
            return false;
        }
        std::vector<PopupMenuItem> items;
        for (QAction* action : menu->actions()) {
            // The menu doubles an ampersand so that it shows as one.
            items.push_back({action->data().toInt(),
                             action->text().replace(QStringLiteral("&&"), QStringLiteral("&"))
                                 .toStdString(),
                             action->isEnabled()});
        }
        // Asked for while the menu is showing, with the items as the user would see them, so the
        // script helper gets both the record and its next choice in one call.
        const int command = NextScriptedMenuCommand(items);
        QPointer<QMenu> target(menu);
        // The menu is still handling its Show event; the key has to wait until its loop runs.
        QMetaObject::invokeMethod(
            menu,
            [target, command] {
                if (target.isNull()) {
                    return;
                }
                // Esc stays the key unless an enabled action carries the command, so a missing or
                // disabled item dismisses the menu instead of choosing something else.
                int key = Qt::Key_Escape;
                for (QAction* action : target->actions()) {
                    if (action->data().toInt() == command && action->isEnabled()) {
                        target->setActiveAction(action);
                        key = Qt::Key_Return;
                    }
                }
                QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                QApplication::sendEvent(target, &press);
            },
            Qt::QueuedConnection);
        return false;
    }
};

// Answers each save box from its own loop as soon as it shows, after noting what it showed.
class ScriptedSaveBoxAnswer : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QFileDialog*>(watched);
        if (box == nullptr || event->type() != QEvent::Show) {
            return false;
        }
        const QStringList chosen = box->selectedFiles();
        // Reduced to the file name, because the folder is recorded separately from the box's
        // directory.
        const QString name = chosen.isEmpty() ? QString() : QFileInfo(chosen.front()).fileName();
        const std::string path =
            NextScriptedSavePath({box->windowTitle().toStdString(),
                                  QFile::encodeName(box->directory().absolutePath()).toStdString(),
                                  QFile::encodeName(name).toStdString()});
        // The box is also the context of the posted call, so the call is dropped if the box is
        // destroyed first, and the plain pointer in the lambda is never used after that.
        QMetaObject::invokeMethod(
            box,
            [box, path] {
                // An empty path in the script stands for the user cancelling the box.
                if (path.empty()) {
                    box->reject();
                    return;
                }
                box->selectFile(QFile::decodeName(QByteArray::fromStdString(path)));
                // accept is protected in QFileDialog but public in QDialog. The call is virtual,
                // so the file dialog's own accept still runs.
                static_cast<QDialog*>(box)->accept();
            },
            Qt::QueuedConnection);
        return false;
    }
};

void QtChooseNextSavePaths(const std::vector<std::string>& paths) {
    // The script is replaced on each call, but the filter is installed once: two of them would
    // both take a path from the script for the same box.
    ScriptSavePaths(paths);
    static bool installed = false;
    // If no application could be made, installed stays false and the next call tries again.
    if (!installed && EnsureQtApplication()) {
        InstallOnGuiThread([] { qApp->installEventFilter(new ScriptedSaveBoxAnswer()); });
        installed = true;
    }
}

void QtChooseNextMenuItems(const std::vector<int>& commands) {
    // Set before the filter goes in, so the first menu to show already finds its script.
    ScriptMenuCommands(commands);
    static bool installed = false;
    if (!installed && EnsureQtApplication()) {
        InstallOnGuiThread([] { qApp->installEventFilter(new ScriptedChooser()); });
        installed = true;
    }
}

// While a modal window other than this one is up, this one takes no input.
bool BlockedByModal(QWidget* window) {
    // A window that is itself the active modal one is not blocked.
    QWidget* modal = QApplication::activeModalWidget();
    return modal != nullptr && modal != window;
}

// Runs work on the dialog's thread with its window, unless the dialog has ended.
template <class Work>
void WithWindow(DialogWindow* dialog, Work work) {
    // The functions below pass lambdas that write to their locals by reference, so they rely on
    // this call not returning before the work has run. When the dialog has ended, the work is
    // skipped and those locals keep their starting values, such as false, -1 or an empty string.
    CallOnDialogThread(dialog, [&] {
        if (QWidget* window = QtDialogWidget(dialog)) {
            work(window);
        }
    });
}

void QtAnswerNext(const std::vector<DialogAnswer>& answers) {
    {
        std::lock_guard<std::mutex> lock(Boxes().mutex);
        // Replaces what an earlier test left unused instead of adding to it.
        Boxes().answers.assign(answers.begin(), answers.end());
    }
    static bool installed = false;
    if (!installed && EnsureQtApplication()) {
        InstallOnGuiThread([] { qApp->installEventFilter(new ScriptedAnswerer()); });
        installed = true;
    }
}

std::vector<ShownMessageBox> QtTakeShown() {
    std::lock_guard<std::mutex> lock(Boxes().mutex);
    std::vector<ShownMessageBox> shown;
    // Empties the shared list in the same step, so the next call reports just the boxes shown
    // since this one.
    shown.swap(Boxes().shown);
    return shown;
}

bool QtPressButton(DialogWindow* dialog, int id) {
    bool taken = false;
    WithWindow(dialog, [&](QWidget* window) {
        // A user could not reach the button behind another modal window, so the press is reported
        // as not taken. The input functions below follow the same rule.
        if (BlockedByModal(window)) {
            return;
        }
        if (auto* button = qobject_cast<QPushButton*>(QtControlWidget(dialog, id))) {
            // Read before the click, since the click's handler may disable the button or close the
            // window.
            taken = button->isEnabled();
            if (taken) {
                button->click();
            }
        } else if (id == CommandOk || id == CommandCancel) {
            // To the window itself, as the key comes with no push button focused; a focused
            // button would take Enter for itself.
            taken = true;
            QKeyEvent press(QEvent::KeyPress, id == CommandOk ? Qt::Key_Return : Qt::Key_Escape,
                            Qt::NoModifier);
            QApplication::sendEvent(window, &press);
        }
    });
    return taken;
}

bool QtDropFiles(DialogWindow* dialog, const std::vector<std::string>& paths) {
    bool taken = false;
    WithWindow(dialog, [&](QWidget* window) {
        // The drag events are sent to the window's handle, so a window without one cannot take
        // them.
        if (BlockedByModal(window) || window->windowHandle() == nullptr) {
            return;
        }
        QList<QString> urls;
        for (const std::string& path : paths) {
            urls.push_back(LocalFileUrl(path));
        }
        taken = DragUrlsOntoQtWindow(window, window->rect().center(), urls, Qt::CopyAction,
                                     Qt::NoModifier, true)
                    .accepted;
        // The window hands a drop on from its event loop; let it do that now.
        QCoreApplication::sendPostedEvents(window, QEvent::MetaCall);
    });
    return taken;
}

bool QtSelectRows(DialogWindow* dialog, int id, const std::vector<int>& rows) {
    bool taken = false;
    WithWindow(dialog, [&](QWidget* window) {
        auto* tree = qobject_cast<QTreeWidget*>(QtControlWidget(dialog, id));
        if (tree == nullptr || !tree->isEnabled() || BlockedByModal(window)) {
            return;
        }
        QItemSelection selection;
        for (int row : rows) {
            // One bad row stops the call before the selection is touched, so it is never half
            // applied.
            if (row < 0 || row >= tree->topLevelItemCount()) {
                return;
            }
            const QModelIndex index = tree->model()->index(row, 0);
            selection.select(index, index);
        }
        // The whole set is applied in one step: it replaces the old selection, and Rows widens
        // each index from its first column to the full row. An empty list of rows therefore clears
        // the selection.
        tree->selectionModel()->select(
            selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        taken = true;
    });
    return taken;
}

bool QtSelectComboItem(DialogWindow* dialog, int id, int index) {
    bool taken = false;
    WithWindow(dialog, [&](QWidget* window) {
        auto* combo = qobject_cast<QComboBox*>(QtControlWidget(dialog, id));
        // The index is checked before the popup opens, because an invalid item has no rectangle to
        // click.
        if (combo == nullptr || !combo->isEnabled() || BlockedByModal(window) || index < 0 ||
            index >= combo->count()) {
            return;
        }
        taken = PickQtComboItem(combo, index);
    });
    return taken;
}

bool QtFireTimer(DialogWindow* dialog, int timerId) {
    bool fired = false;
    WithWindow(dialog, [&](QWidget*) { fired = FireQtDialogTimer(dialog, timerId); });
    return fired;
}

// As a drag of the thumb: pressed, moved, released.
bool QtMoveTrackBar(DialogWindow* dialog, int id, int position) {
    bool taken = false;
    WithWindow(dialog, [&](QWidget* window) {
        auto* slider = qobject_cast<QSlider*>(QtControlWidget(dialog, id));
        if (slider == nullptr || !slider->isEnabled() || BlockedByModal(window)) {
            return;
        }
        // While the slider is down, a change of position counts as a move by the user. Setting the
        // value directly would skip the pressed, moved and released signals. Qt keeps the position
        // within the slider's range.
        slider->setSliderDown(true);
        slider->setSliderPosition(position);
        slider->setSliderDown(false);
        taken = true;
    });
    return taken;
}

// The list under the user's hand, with the focus, as a click or a key would leave it; nullptr
// where the user could not reach it.
QTreeWidget* ReachableList(DialogWindow* dialog, int id, QWidget* window) {
    auto* tree = qobject_cast<QTreeWidget*>(QtControlWidget(dialog, id));
    if (tree == nullptr || !tree->isEnabled() || BlockedByModal(window)) {
        return nullptr;
    }
    // A key sent to the window goes to its focus widget, so without this Enter could reach a
    // button instead of the list.
    tree->setFocus(Qt::MouseFocusReason);
    return tree;
}

// The middle of the row's own text, where a click lands on the row whatever the list's styles.
bool RowPoint(QTreeWidget* tree, int row, QPoint& point) {
    // On false, point is left unchanged.
    if (row < 0 || row >= tree->topLevelItemCount()) {
        return false;
    }
    // The rectangle covers the first column and is in viewport coordinates, so the mouse events
    // have to go to the viewport and not to the tree.
    point = tree->visualRect(tree->model()->index(row, 0)).center();
    return true;
}

void SendMouse(QWidget* widget, QEvent::Type type, Qt::MouseButton button, QPoint pos) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, held,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

bool QtDoubleClickRow(DialogWindow* dialog, int id, int row) {
    bool taken = false;
    WithWindow(dialog, [&](QWidget* window) {
        QTreeWidget* tree = ReachableList(dialog, id, window);
        QPoint pos;
        if (tree == nullptr || !RowPoint(tree, row, pos)) {
            return;
        }
        QWidget* viewport = tree->viewport();
        SendMouse(viewport, QEvent::MouseButtonPress, Qt::LeftButton, pos);
        SendMouse(viewport, QEvent::MouseButtonRelease, Qt::LeftButton, pos);
        // The double-click event takes the place of the second press, as Qt delivers it: press,
        // release, double-click, release.
        SendMouse(viewport, QEvent::MouseButtonDblClick, Qt::LeftButton, pos);
        SendMouse(viewport, QEvent::MouseButtonRelease, Qt::LeftButton, pos);
        // Set after the events, which may run a whole modal dialog before they return.
        taken = true;
    });
    return taken;
}

bool QtPressEnterInList(DialogWindow* dialog, int id) {
    bool taken = false;
    WithWindow(dialog, [&](QWidget* window) {
        QTreeWidget* tree = ReachableList(dialog, id, window);
        if (tree == nullptr) {
            return;
        }
        // Sent through the window and not to the list, so that the key takes the route a real one
        // would.
        SendKeyToQtWindow(window, Qt::Key_Return);
        taken = true;
    });
    return taken;
}

bool QtOpenListContextMenu(DialogWindow* dialog, int id, int row) {
    bool taken = false;
    WithWindow(dialog, [&](QWidget* window) {
        QTreeWidget* tree = ReachableList(dialog, id, window);
        if (tree == nullptr) {
            return;
        }
        taken = true;
        // -1 asks for the menu by keyboard. Other rows outside the list, such as -2, fail in
        // RowPoint and give false.
        if (row == -1) {
            // What the window makes of the Menu key for its focus widget; a key event sent
            // here would not go through the platform's handling that makes it.
            const QPoint middle = tree->rect().center();
            QContextMenuEvent menu(QContextMenuEvent::Keyboard, middle, tree->mapToGlobal(middle));
            QApplication::sendEvent(tree, &menu);
            return;
        }
        QPoint pos;
        if (!RowPoint(tree, row, pos)) {
            taken = false;
            return;
        }
        QWidget* viewport = tree->viewport();
        // The right click comes before the menu event, so the row has had its chance to become
        // selected or current by the time the menu is built.
        SendMouse(viewport, QEvent::MouseButtonPress, Qt::RightButton, pos);
        SendMouse(viewport, QEvent::MouseButtonRelease, Qt::RightButton, pos);
        // A mouse menu goes to the viewport with the click's position, while the keyboard one
        // above goes to the tree.
        QContextMenuEvent menu(QContextMenuEvent::Mouse, pos, viewport->mapToGlobal(pos));
        QApplication::sendEvent(viewport, &menu);
    });
    return taken;
}

// The key as the keyboard gives it: a capital with Shift.
bool QtPressKey(DialogWindow* dialog, char key) {
    bool taken = false;
    WithWindow(dialog, [&](QWidget* window) {
        if (BlockedByModal(window)) {
            return;
        }
        const bool capital = key >= 'A' && key <= 'Z';
        // Qt's letter codes are those of the capitals: 'c' gives 2 + Key_A, which is Key_C, and
        // 'C' already has that value, so the two differ in the Shift modifier alone. Digits and
        // other characters pass through unchanged.
        const int code = key >= 'a' && key <= 'z' ? key - 'a' + Qt::Key_A : key;
        SendKeyToQtWindow(window, code, capital ? Qt::ShiftModifier : Qt::NoModifier);
        taken = true;
    });
    return taken;
}

std::string QtEmptyText(DialogWindow* dialog, int id) {
    std::string text;
    WithWindow(dialog, [&](QWidget*) { text = QtListEmptyText(dialog, id); });
    return text;
}

std::string QtTitle(DialogWindow* dialog) {
    std::string title;
    WithWindow(dialog, [&](QWidget*) { title = QtDialogTitle(dialog); });
    return title;
}

// What the widget itself holds, not the backend's copy of what it was given.
std::string QtShownText(DialogWindow* dialog, int id) {
    std::string text;
    WithWindow(dialog, [&](QWidget*) {
        QWidget* widget = QtControlWidget(dialog, id);
        // Buttons and labels are read; another kind of widget, or none, gives an empty string.
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            text = button->text().toStdString();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            text = label->text().toStdString();
        }
    });
    return text;
}

bool QtDropsAccepted(DialogWindow* dialog) {
    bool accepted = false;
    WithWindow(dialog, [&](QWidget* window) { accepted = window->acceptDrops(); });
    return accepted;
}

CursorShape QtCursor(DialogWindow* dialog) {
    CursorShape shape = CursorShape::Arrow;
    WithWindow(dialog, [&](QWidget*) {
        // The override cursor belongs to the whole application, not to this window. A shape other
        // than the wait cursor is reported as the arrow.
        const QCursor* cursor = QApplication::overrideCursor();
        if (cursor != nullptr && cursor->shape() == Qt::WaitCursor) {
            shape = CursorShape::Wait;
        }
    });
    return shape;
}

int QtProgress(DialogWindow* dialog, int id) {
    // Stays -1 when the id names no progress bar or the dialog has ended.
    int position = -1;
    WithWindow(dialog, [&](QWidget*) {
        if (auto* bar = qobject_cast<QProgressBar*>(QtControlWidget(dialog, id))) {
            position = bar->value();
        }
    });
    return position;
}

std::vector<std::string> QtComboItems(DialogWindow* dialog, int id) {
    std::vector<std::string> items;
    WithWindow(dialog, [&](QWidget*) {
        if (auto* combo = qobject_cast<QComboBox*>(QtControlWidget(dialog, id))) {
            // The count comes from the widget itself, and the text of each item from the backend's
            // reader.
            for (int i = 0; i < combo->count(); ++i) {
                items.push_back(QtComboItemText(dialog, id, i));
            }
        }
    });
    return items;
}

// The columns as the header shows them, left to right; the sub-item is the model column.
std::vector<ListColumnReadBack> QtColumns(DialogWindow* dialog, int id) {
    std::vector<ListColumnReadBack> columns;
    WithWindow(dialog, [&](QWidget*) {
        auto* tree = qobject_cast<QTreeWidget*>(QtControlWidget(dialog, id));
        if (tree == nullptr) {
            return;
        }
        QHeaderView* header = tree->header();
        for (int visual = 0; visual < header->count(); ++visual) {
            // Visual places and model columns differ once the user has moved a header section:
            // with model column 2 dragged to the front, the first entry returned has sub-item 2.
            const int logical = header->logicalIndex(visual);
            // A hidden section still counts in header->count(), so it has to be skipped here.
            if (header->isSectionHidden(logical)) {
                continue;
            }
            const bool right = (tree->headerItem()->textAlignment(logical) & Qt::AlignRight) != 0;
            columns.push_back({QtListColumnTitle(dialog, id, logical),
                               header->sectionSize(logical),
                               right ? ColumnAlign::Right : ColumnAlign::Left, logical});
        }
    });
    return columns;
}

bool QtDialogEnabled(DialogWindow* dialog) {
    bool enabled = false;
    // Measures whether another modal window blocks this one, not the widget's enabled flag. An
    // ended dialog gives false.
    WithWindow(dialog, [&](QWidget* window) { enabled = !BlockedByModal(window); });
    return enabled;
}

// The table through which the shared contract tests reach this backend. Designated initializers
// have to follow the order in which DialogBackendCase declares its members.
const DialogBackendCase qtCase = {
    .name = "qt",
    .backend = QtDialogBackend,
    .answerNextMessageBoxes = QtAnswerNext,
    .takeShownMessageBoxes = QtTakeShown,
    .pressButton = QtPressButton,
    .dropFiles = QtDropFiles,
    .selectListRows = QtSelectRows,
    .selectComboItem = QtSelectComboItem,
    .fireTimer = QtFireTimer,
    .moveTrackBar = QtMoveTrackBar,
    .doubleClickListRow = QtDoubleClickRow,
    .pressEnterInList = QtPressEnterInList,
    .openListContextMenu = QtOpenListContextMenu,
    .pressKey = QtPressKey,
    .chooseNextMenuItems = QtChooseNextMenuItems,
    .takeShownMenus = TakeScriptedMenus,
    .chooseNextSavePaths = QtChooseNextSavePaths,
    .takeShownSaveBoxes = TakeScriptedSaveBoxes,
    .title = QtTitle,
    .shownText = QtShownText,
    .dropsAccepted = QtDropsAccepted,
    .cursor = QtCursor,
    .progressPosition = QtProgress,
    .comboItems = QtComboItems,
    .listColumns = QtColumns,
    .listEmptyText = QtEmptyText,
    .isDialogEnabled = QtDialogEnabled,
};

}  // namespace

const DialogBackendCase& QtBackendCase() { return qtCase; }

namespace {

using PollClock = std::chrono::steady_clock;

void PollQtUntil(std::function<bool()> done, std::function<void()> then,
                 PollClock::time_point deadline) {
    // The condition is tested before the deadline, so one that comes true late still counts as
    // met.
    if (done()) {
        then();
        return;
    }
    if (PollClock::now() > deadline) {
        ADD_FAILURE() << "timed out";
        // The continuation runs after a time-out as well, because it usually holds the step that
        // closes the window; without it the Qt loop would go on and the test would hang.
        then();
        return;
    }
    // A timer instead of a waiting loop leaves the GUI thread free to do the work being waited
    // for. The captures are copies, since this call has returned when the timer fires, and the
    // deadline is a fixed point in time that the repeated calls share.
    QTimer::singleShot(5, qApp, [=] { PollQtUntil(done, then, deadline); });
}

}  // namespace

void PollQt(std::function<bool()> done, std::function<void()> then) {
    // When the condition already holds, then runs before this returns; otherwise it runs later
    // from the Qt loop, at the latest soon after 30 seconds.
    PollQtUntil(std::move(done), std::move(then), PollClock::now() + std::chrono::seconds(30));
}

bool QtWindowOpen() { return QtDialogWidget(OpenDropDialog()) != nullptr; }

void CompareAfterJobThenClose(const std::string& wav, std::function<void(QWidget*)> inCompare) {
    DialogWindow* window = OpenDropDialog();
    // Set up before the job starts, so that the closing box cannot appear without an answer
    // waiting.
    AnswerNextQtMessageBox(DialogAnswer::Ok);  // "Completed."
    HandleDroppedFiles(window, {wav});
    PollQt(
        [window] {
            // The job's flag alone is not enough: the controls may still be locked or the final
            // box still open when it drops, and the double-click below would then be refused.
            return !batchJob.busy.load() && IsControlEnabled(window, ControlConfig) &&
                   QApplication::activeModalWidget() == nullptr;
        },
        [window, inCompare] {
            auto compare = [] { return ShownQtWindowTitled(QStringLiteral("Compare")); };
            // Scheduled before the double-click, which does not return while the Compare dialog is
            // open. The timer goes on firing in that dialog's own loop and calls inCompare there,
            // which has to close the dialog. After a time-out inCompare may be given null.
            PollQt([compare] { return compare() != nullptr; },
                   [compare, inCompare] { inCompare(compare()); });
            // Returns once the dialog the double-click opened has ended.
            EXPECT_TRUE(QtBackendCase().doubleClickListRow(window, ControlResultsList, 0));
            CloseQtWindowFromFrame(QtDialogWidget(window));
        });
}

// Blocks until the window closes, so the steps that drive it have to be posted to the Qt loop
// beforehand. The window is real but sound goes to the headless backend, so no audio device is
// needed.
void RunQtProgram(const std::string& executableFolder) {
    AppInstance instance;
    instance.dialogBackend = &QtDialogBackend();
    instance.soundBackend = &HeadlessSoundBackend();
    instance.executableFolder = executableFolder;
    RunDropWindow(instance);
}
