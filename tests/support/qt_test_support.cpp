/*
 * Plays the user in front of live Qt widgets by building Qt events and sending them with
 * sendEvent, so an input has been handled by the time its helper returns. Keys, closes and drags
 * enter through the native window behind a widget, while clicks go straight to the widget. Message
 * boxes need another path, because the code that opens one waits for it: an application-wide event
 * filter is installed beforehand, catches the box as it shows and queues the answer for the box's
 * loop.
 */
#include "tests/support/qt_test_support.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <QWindow>

namespace {

// Sees the next message box show, notes what it shows, then answers it from the box's own
// loop; removes itself after that one box.
class MessageBoxAnswerer final : public QObject {
public:
    MessageBoxAnswerer(DialogAnswer answer, SeenQtMessageBox* seen)
        : answer_(answer), seen_(seen) {}

    // The return value is false on every path, so watched objects, the box included, still get
    // their events. Being on the application object, the filter runs before the box handles Show
    // itself.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* box = qobject_cast<QMessageBox*>(watched);
        if (box == nullptr || event->type() != QEvent::Show || done_) {
            return false;
        }
        done_ = true;
        if (seen_ != nullptr) {
            seen_->text = box->text().toStdString();
            seen_->caption = box->windowTitle().toStdString();
            seen_->icon = box->icon();
            seen_->buttons = static_cast<int>(box->standardButtons());
            seen_->defaultButton =
                box->defaultButton() != nullptr ? box->standardButton(box->defaultButton()) : 0;
            seen_->parent = box->parentWidget();
            seen_->windowModal = box->windowModality() == Qt::WindowModal;
            seen_->onGuiThread = QThread::currentThread() == qApp->thread();
        }
        // The queued call may outlive both objects: the box can be destroyed first, and this
        // answerer deletes itself, so the call holds a guarded pointer and its own copy of the
        // answer.
        QPointer<QMessageBox> target(box);
        const DialogAnswer answer = answer_;
        // Show arrives from inside the call that shows the box, before exec() has entered its
        // loop. A click made right here would come too early, so it is queued for that loop.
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
                // An answer for which the box has no button ends the same way as None, with Esc.
                if (QAbstractButton* pressed = target->button(button)) {
                    pressed->click();
                } else {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QApplication::sendEvent(target, &press);
                }
            },
            Qt::QueuedConnection);
        qApp->removeEventFilter(this);
        // A plain delete would destroy the object while its own method is still running.
        deleteLater();
        return false;
    }

private:
    DialogAnswer answer_;
    // Borrowed and possibly null; it must stay valid until the box shows.
    SeenQtMessageBox* seen_;
    bool done_ = false;
};

}  // namespace

// The context is also the receiver: if it is destroyed before the loop gets there, the work is
// dropped.
void PostToQtLoop(QWidget* context, std::function<void()> work) {
    QMetaObject::invokeMethod(context, std::move(work), Qt::QueuedConnection);
}

// The window must have been shown, since windowHandle() is null before the native window exists.
// The events carry no text, so they suit keys such as Tab or Esc but type no letters.
void SendKeyToQtWindow(QWidget* window, int key, Qt::KeyboardModifiers modifiers) {
    QWindow* handle = window->windowHandle();
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(handle, &press);
    QApplication::sendEvent(handle, &release);
}

bool CloseQtWindowFromFrame(QWidget* window) { return window->windowHandle()->close(); }

void ClickQtWidget(QWidget* widget, QPoint pos, Qt::KeyboardModifiers modifiers) {
    const QPointF local(pos);
    const QPointF global(widget->mapToGlobal(pos));
    // The buttons argument tells what is held after the event: the left button on the press,
    // nothing on the release.
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                      modifiers);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton,
                        Qt::NoButton, modifiers);
    QApplication::sendEvent(widget, &press);
    QApplication::sendEvent(widget, &release);
}

QtDragOutcome DragUrlsOntoQtWindow(QWidget* window, QPoint pos, const QList<QString>& urls,
                                   Qt::DropActions possible, Qt::DropAction proposed, bool drop) {
    // The drag events only point at this data, which can live on the stack because each one is
    // sent synchronously.
    QMimeData data;
    QList<QUrl> list;
    for (const QString& url : urls) {
        list.push_back(QUrl(url));
    }
    data.setUrls(list);

    // Through the window, so that the drag finds its target the way a real one does.
    QWindow* handle = window->windowHandle();
    QDragEnterEvent enter(pos, possible, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(proposed);
    QApplication::sendEvent(handle, &enter);
    QtDragOutcome outcome{enter.isAccepted(), enter.isAccepted() ? enter.dropAction()
                                                                 : Qt::IgnoreAction};
    if (!outcome.accepted) {
        return outcome;  // the file manager drops nothing on a window that refused
    }
    if (drop) {
        QDropEvent dropped(QPointF(pos), possible, &data, Qt::LeftButton, Qt::NoModifier);
        dropped.setDropAction(proposed);
        QApplication::sendEvent(handle, &dropped);
        // The drop's own verdict replaces that of the enter event, as a window may take the drag
        // and still refuse the drop.
        outcome.accepted = dropped.isAccepted();
        outcome.action = dropped.isAccepted() ? dropped.dropAction() : Qt::IgnoreAction;
    } else {
        QDragLeaveEvent leave;
        QApplication::sendEvent(handle, &leave);
    }
    return outcome;
}

// Use one call per box: two answerers waiting together would both react to the same Show. One
// whose box never opens stays installed and answers whichever box comes later.
void AnswerNextQtMessageBox(DialogAnswer answer, SeenQtMessageBox* seen) {
    auto install = [answer, seen] {
        auto* answerer = new MessageBoxAnswerer(answer, seen);
        qApp->installEventFilter(answerer);
    };
    // The box opens on the GUI thread; the filter has to live there too.
    if (QThread::currentThread() == qApp->thread()) {
        install();
    } else {
        // Blocking means the filter is in place on return, so the caller may open the box at once.
        // On the GUI thread itself this connection would deadlock, hence the direct call above.
        QMetaObject::invokeMethod(qApp, install, Qt::BlockingQueuedConnection);
    }
}

QList<QWidget*> QtTopLevelWindows() {
    return qApp != nullptr ? QApplication::topLevelWidgets() : QList<QWidget*>();
}
