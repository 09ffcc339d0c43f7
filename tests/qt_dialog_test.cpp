// The Qt backend on real widgets (offscreen platform): both dialogs read back from the widgets,
// the keys and the close box, drops, the list view, message boxes and calls from other threads.

#include "platform/qt/qt_dialog.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "tests/support/qt/qt_test_support.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDropEvent>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <cmath>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// One dialog run by a test. Its procedure records every message after Init and hands it on.
struct Session {
    std::function<void(DialogWindow*)> onInit;   // inside Init, before the window shows
    std::function<void(DialogWindow*)> onShown;  // from the modal loop, once the window is up
    std::function<void(DialogWindow*, const DialogEvent&)> onEvent;
    bool endOnCommand = false;  // ends the dialog with the identifier of its first command
    std::vector<DialogEvent> events;
};

std::map<DialogWindow*, Session*> sessions;

bool SessionProc(DialogWindow* dialog, const DialogEvent& event) {
    if (event.message == DialogMessage::Init) {
        auto* session = reinterpret_cast<Session*>(event.initParam);
        sessions[dialog] = session;
        QWidget* window = QtDialogWidget(dialog);
        // Only a guard against a test that would otherwise hang; no test waits for it.
        QTimer::singleShot(30000, window, [dialog] {
            ADD_FAILURE() << "the dialog was still open after 30 s";
            EndModalDialog(dialog, -2);
        });
        if (session->onInit) {
            session->onInit(dialog);
        }
        if (session->onShown) {
            PostToQtLoop(window, [dialog, session] { session->onShown(dialog); });
        }
        return true;
    }
    Session* session = sessions[dialog];
    session->events.push_back(event);
    if (session->onEvent) {
        session->onEvent(dialog, event);
    }
    if (session->endOnCommand && event.message == DialogMessage::Command) {
        EndModalDialog(dialog, event.id);
    }
    return true;
}

int RunSession(const char* name, Session& session, DialogWindow* owner = nullptr) {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(name);
    if (dialogTemplate == nullptr) {
        ADD_FAILURE() << "no template " << name;
        return -1;
    }
    return RunModalDialog(QtDialogBackend(), *dialogTemplate, owner, SessionProc,
                          reinterpret_cast<intptr_t>(&session));
}

std::string Text(QWidget* widget) {
    if (auto* button = qobject_cast<QPushButton*>(widget)) {
        return button->text().toStdString();
    }
    if (auto* label = qobject_cast<QLabel*>(widget)) {
        return label->text().toStdString();
    }
    return {};
}

// What a template's control must have become.
bool HasClassOf(QWidget* widget, const ControlTemplate& control) {
    switch (control.controlClass) {
    case ControlClass::Button:
        return qobject_cast<QPushButton*>(widget) != nullptr;
    case ControlClass::Static:
        return (control.style & StaticEtchedFrame)
                   ? qobject_cast<QFrame*>(widget) != nullptr &&
                         qobject_cast<QLabel*>(widget) == nullptr
                   : qobject_cast<QLabel*>(widget) != nullptr;
    case ControlClass::ListView:
        return qobject_cast<QTreeWidget*>(widget) != nullptr;
    case ControlClass::Progress:
        return qobject_cast<QProgressBar*>(widget) != nullptr;
    case ControlClass::ComboBox:
        return qobject_cast<QComboBox*>(widget) != nullptr;
    case ControlClass::TrackBar:
        return qobject_cast<QSlider*>(widget) != nullptr;
    }
    return false;
}

// Every control of the template, in order, with its class, text and enabled state; and no
// button made the default unless the template says so.
void ExpectBuiltFromTemplate(DialogWindow* dialog, const DialogTemplate& dialogTemplate) {
    QWidget* window = QtDialogWidget(dialog);
    const QList<QWidget*> children = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), dialogTemplate.controlCount);
    for (int i = 0; i < dialogTemplate.controlCount; ++i) {
        const ControlTemplate& control = dialogTemplate.controls[i];
        QWidget* widget = children[i];
        SCOPED_TRACE(testing::Message() << "control " << i << " (" << control.id << ")");
        EXPECT_TRUE(HasClassOf(widget, control));
        EXPECT_EQ(Text(widget), control.text != nullptr ? control.text : "");
        EXPECT_EQ(widget->isEnabled(), (control.style & StyleDisabled) == 0);
        EXPECT_FALSE(widget->isHidden());
        if (control.id != -1) {
            EXPECT_EQ(QtControlWidget(dialog, control.id), widget);
        }
        if (auto* button = qobject_cast<QPushButton*>(widget)) {
            EXPECT_FALSE(button->autoDefault());
            EXPECT_EQ(button->isDefault(), (control.style & ButtonDefault) != 0);
        }
    }
}

// The widgets that Tab visits from the focus widget on, until it comes back.
std::vector<QWidget*> TabCycle(QWidget* window) {
    std::vector<QWidget*> visited{window->focusWidget()};
    for (int i = 0; i < 20; ++i) {
        SendKeyToQtWindow(window, Qt::Key_Tab);
        if (window->focusWidget() == visited.front()) {
            break;
        }
        visited.push_back(window->focusWidget());
    }
    return visited;
}

// The vertical centre, in pixels of the window.
int MiddleY(QWidget* widget) { return widget->geometry().top() + widget->height() / 2; }

class QtDialogTest : public testing::Test {
protected:
    void TearDown() override {
        for (QWidget* window : QtTopLevelWindows()) {
            ADD_FAILURE() << "a top-level window was left behind: "
                          << window->metaObject()->className() << " "
                          << window->windowTitle().toStdString();
        }
    }
};

TEST_F(QtDialogTest, DropDialogIsBuiltFromItsTemplate) {
    const DialogTemplate& dropTemplate = *FindDialogTemplate(DropDialogName);
    Session session;
    session.onShown = [&](DialogWindow* dialog) {
        QWidget* window = QtDialogWidget(dialog);
        auto at = [&](int id) { return QtControlWidget(dialog, id); };
        ExpectBuiltFromTemplate(dialog, dropTemplate);

        // No caption text, a fixed size, a minimize box, centred on the screen.
        EXPECT_TRUE(window->windowTitle().isEmpty());
        EXPECT_EQ(window->minimumSize(), window->maximumSize());
        EXPECT_TRUE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
        EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
        const QRect screen = window->screen()->availableGeometry();
        EXPECT_LE(std::abs(window->frameGeometry().center().x() - screen.center().x()), 1);
        EXPECT_LE(std::abs(window->frameGeometry().center().y() - screen.center().y()), 1);

        // The layout, relative to itself: dialog units scale both ways alike.
        QWidget* list = at(ControlResultsList);
        EXPECT_NEAR(double(list->width()) / window->width(), 336.0 / 357.0, 0.01);
        EXPECT_NEAR(double(list->height()) / window->height(), 156.0 / 271.0, 0.01);
        QWidget* playWav = at(ControlPlayWav);
        QWidget* playOgg = at(ControlPlayOgg);
        QWidget* config = at(ControlConfig);
        QWidget* close = at(ControlCloseStop);
        EXPECT_LT(list->geometry().bottom(), playWav->geometry().top());
        EXPECT_LT(playWav->geometry().bottom(), playOgg->geometry().top());
        EXPECT_EQ(playWav->x(), playOgg->x());
        EXPECT_EQ(playWav->width(), playOgg->width());
        EXPECT_LT(playWav->geometry().right(), config->x());
        EXPECT_EQ(config->y(), playWav->y());
        EXPECT_EQ(close->y(), playOgg->y());
        EXPECT_EQ(config->width(), close->width());
        EXPECT_EQ(list->geometry().right(), at(ControlDropped)->geometry().right());
        // The text fits: the units follow the font.
        const QFontMetrics metrics(playOgg->font());
        EXPECT_LT(metrics.horizontalAdvance(QStringLiteral("Play Ogg Vorbis")), playOgg->width());
        EXPECT_GT(playOgg->height(), metrics.height());

        // The counters stand in one column, Find, Ok, Skip, Error from the top.
        const int counters[] = {ControlFindCount, ControlOkCount, ControlSkipCount,
                                ControlErrorCount};
        for (int i = 1; i < 4; ++i) {
            EXPECT_EQ(at(counters[i])->x(), at(counters[0])->x());
            EXPECT_EQ(at(counters[i])->width(), at(counters[0])->width());
            EXPECT_GT(at(counters[i])->y(), at(counters[i - 1])->y());
        }
        EXPECT_EQ(at(ControlProgress)->x(), at(ControlVersionLabel)->x());
        EXPECT_EQ(at(ControlProgress)->width(), at(ControlVersionLabel)->width());

        // "Dropped" sits left of its field, centred on the same line.
        QLabel* droppedCaption = nullptr;
        for (QLabel* label : window->findChildren<QLabel*>()) {
            if (label->text() == QStringLiteral("Dropped")) {
                droppedCaption = label;
            }
        }
        ASSERT_NE(droppedCaption, nullptr);
        EXPECT_LE(droppedCaption->geometry().right(), at(ControlDropped)->x());
        EXPECT_EQ(MiddleY(droppedCaption), MiddleY(at(ControlDropped)));
        EXPECT_EQ(droppedCaption->frameShape(), QFrame::NoFrame);

        // Static styles: alignment, sunken edge, etched lines.
        auto* dropped = qobject_cast<QLabel*>(at(ControlDropped));
        auto* count = qobject_cast<QLabel*>(at(ControlFindCount));
        auto* version = qobject_cast<QLabel*>(at(ControlVersionLabel));
        EXPECT_EQ(dropped->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
        EXPECT_EQ(count->alignment(), Qt::AlignRight | Qt::AlignVCenter);
        EXPECT_EQ(version->alignment(), Qt::AlignHCenter | Qt::AlignVCenter);
        for (QLabel* edged : {dropped, count, version}) {
            EXPECT_EQ(edged->frameShape(), QFrame::Panel);
            EXPECT_EQ(edged->frameShadow(), QFrame::Sunken);
        }
        int lines = 0;
        for (QFrame* frame : window->findChildren<QFrame*>(Qt::FindDirectChildrenOnly)) {
            if (frame->frameShape() == QFrame::VLine) {
                EXPECT_EQ(frame->frameShadow(), QFrame::Sunken);
                EXPECT_GT(frame->height(), 3 * frame->width());
                ++lines;
            }
        }
        EXPECT_EQ(lines, 2);

        auto* tree = qobject_cast<QTreeWidget*>(list);
        EXPECT_EQ(tree->selectionMode(), QAbstractItemView::ExtendedSelection);
        EXPECT_FALSE(tree->isSortingEnabled());
        EXPECT_FALSE(tree->header()->sectionsClickable());
        EXPECT_FALSE(tree->rootIsDecorated());
        auto* progress = qobject_cast<QProgressBar*>(at(ControlProgress));
        EXPECT_EQ(progress->minimum(), 0);
        EXPECT_EQ(progress->maximum(), 100);
        EXPECT_EQ(progress->value(), 0);
        EXPECT_TRUE(SetProgressPosition(dialog, ControlProgress, 140));
        EXPECT_EQ(progress->value(), 100);  // clamped, as a Win32 bar does

        // The focus starts on the list; Tab follows the template, past disabled buttons.
        EXPECT_EQ(window->focusWidget(), list);
        EXPECT_EQ(TabCycle(window), (std::vector<QWidget*>{list, config, close}));
        EnableControl(dialog, ControlPlayWav, true);
        EnableControl(dialog, ControlPlayOgg, true);
        EXPECT_EQ(TabCycle(window), (std::vector<QWidget*>{list, playWav, playOgg, config, close}));
        SendKeyToQtWindow(window, Qt::Key_Backtab, Qt::ShiftModifier);
        EXPECT_EQ(window->focusWidget(), close);

        EndModalDialog(dialog, 5);
    };
    EXPECT_EQ(RunSession(DropDialogName, session), 5);
    EXPECT_TRUE(session.events.empty());
}

TEST_F(QtDialogTest, ConfigDialogIsBuiltFromItsTemplate) {
    const DialogTemplate& configTemplate = *FindDialogTemplate(ConfigDialogName);
    Session session;
    session.onShown = [&](DialogWindow* dialog) {
        QWidget* window = QtDialogWidget(dialog);
        ExpectBuiltFromTemplate(dialog, configTemplate);
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Config"));
        EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);

        QWidget* ok = QtControlWidget(dialog, CommandOk);
        QWidget* cancel = QtControlWidget(dialog, CommandCancel);
        auto* quality = qobject_cast<QComboBox*>(QtControlWidget(dialog, ControlQualityCombo));
        auto* policy = qobject_cast<QComboBox*>(QtControlWidget(dialog, ControlPolicyCombo));
        ASSERT_NE(quality, nullptr);
        ASSERT_NE(policy, nullptr);
        EXPECT_EQ(window->focusWidget(), ok);
        EXPECT_EQ(TabCycle(window), (std::vector<QWidget*>{ok, cancel, quality, policy}));
        EXPECT_EQ(ok->y(), cancel->y());
        EXPECT_LT(ok->geometry().right(), cancel->x());

        // Closed, a drop-down list is as tall as a line of text, centred on its label.
        QLabel* qualityCaption = window->findChildren<QLabel*>().value(0);
        ASSERT_NE(qualityCaption, nullptr);
        EXPECT_EQ(qualityCaption->text(), QStringLiteral("Quality :"));
        EXPECT_FALSE(quality->isEditable());
        EXPECT_LT(quality->height(), 2 * qualityCaption->height());
        EXPECT_LE(std::abs(MiddleY(quality) - MiddleY(qualityCaption)), 4);
        EXPECT_LT(quality->geometry().bottom(), policy->y());

        // Filled, the lists start without a selection, as Win32 combo boxes do.
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(AddComboString(dialog, ControlQualityCombo, std::to_string(i)), i);
        }
        for (int i = 0; i < 30; ++i) {
            AddComboString(dialog, ControlPolicyCombo, std::to_string(i));
        }
        EXPECT_EQ(GetComboSelection(dialog, ControlQualityCombo), -1);
        EXPECT_TRUE(quality->currentText().isEmpty());
        EXPECT_TRUE(SetComboSelection(dialog, ControlQualityCombo, 3));
        EXPECT_EQ(quality->currentIndex(), 3);
        EXPECT_EQ(GetControlText(dialog, ControlQualityCombo), "3");
        EXPECT_FALSE(SetComboSelection(dialog, ControlQualityCombo, 10));
        EXPECT_EQ(quality->currentIndex(), 3);

        // Opened, each list is as tall as the template says: 306 and 258 dialog units.
        quality->showPopup();
        const int qualityRows = quality->maxVisibleItems();
        EXPECT_TRUE(quality->view()->isVisible());
        quality->hidePopup();
        policy->showPopup();
        const int policyRows = policy->maxVisibleItems();
        policy->hidePopup();
        EXPECT_GE(qualityRows, 10);
        EXPECT_LT(policyRows, qualityRows);
        EXPECT_GE(policyRows, 10);

        EndModalDialog(dialog, 0);
    };
    EXPECT_EQ(RunSession(ConfigDialogName, session), 0);
}

// The dialog ends with the command of its first message, or with NoCommand once the key has
// been handled without one, so each row checks exactly which command a key or the close box
// issued.
TEST_F(QtDialogTest, KeysAndCloseBoxIssueCommands) {
    enum class Action { Enter, KeypadEnter, Space, Esc, CloseBox };
    constexpr int NoCommand = -3;
    struct Row {
        const char* dialog;
        int focus;    // -1: the first tab stop, where the dialog put the focus
        int disable;  // a control disabled once the focus is set; 0 for none
        Action action;
        int command;
    };
    const Row rows[] = {
        // The drop window has no default button: Enter off a push button gives CommandOk.
        {DropDialogName, -1, 0, Action::Enter, CommandOk},
        {DropDialogName, -1, 0, Action::KeypadEnter, CommandOk},
        {DropDialogName, -1, 0, Action::Space, NoCommand},  // the list's own key
        // A focused push button takes Enter and Space for itself.
        {DropDialogName, ControlConfig, 0, Action::Enter, ControlConfig},
        {DropDialogName, ControlCloseStop, 0, Action::KeypadEnter, ControlCloseStop},
        {DropDialogName, ControlConfig, 0, Action::Space, ControlConfig},
        {DropDialogName, ControlCloseStop, 0, Action::Space, ControlCloseStop},
        {DropDialogName, -1, 0, Action::Esc, CommandCancel},
        {DropDialogName, ControlConfig, 0, Action::Esc, CommandCancel},
        {DropDialogName, -1, 0, Action::CloseBox, CommandCancel},
        // "OK" is the default, "Cancel" a plain push button; the first tab stop is "OK".
        {ConfigDialogName, -1, 0, Action::Enter, CommandOk},
        {ConfigDialogName, ControlQualityCombo, 0, Action::Enter, CommandOk},
        {ConfigDialogName, CommandCancel, 0, Action::Enter, CommandCancel},
        {ConfigDialogName, CommandCancel, 0, Action::Space, CommandCancel},
        {ConfigDialogName, -1, 0, Action::Space, CommandOk},
        // A disabled button is never pressed: the focus moves on, to a combo box here, and
        // Enter goes to the default; a disabled default takes no Enter at all.
        {ConfigDialogName, CommandCancel, CommandCancel, Action::Enter, CommandOk},
        {ConfigDialogName, ControlQualityCombo, CommandOk, Action::Enter, NoCommand},
        {ConfigDialogName, ControlQualityCombo, 0, Action::Esc, CommandCancel},
        {ConfigDialogName, -1, 0, Action::CloseBox, CommandCancel},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.dialog << " focus " << row.focus << " disable "
                                        << row.disable << " action "
                                        << static_cast<int>(row.action));
        Session session;
        session.endOnCommand = true;
        bool closed = false;
        session.onShown = [&](DialogWindow* dialog) {
            QWidget* window = QtDialogWidget(dialog);
            if (row.focus != -1) {
                QtControlWidget(dialog, row.focus)->setFocus(Qt::TabFocusReason);
            }
            if (row.disable != 0) {
                EnableControl(dialog, row.disable, false);
            }
            switch (row.action) {
            case Action::Enter:
                SendKeyToQtWindow(window, Qt::Key_Return);
                break;
            case Action::KeypadEnter:
                SendKeyToQtWindow(window, Qt::Key_Enter, Qt::KeypadModifier);
                break;
            case Action::Space:
                SendKeyToQtWindow(window, Qt::Key_Space);
                break;
            case Action::Esc:
                SendKeyToQtWindow(window, Qt::Key_Escape);
                break;
            case Action::CloseBox:
                // The window does not close by itself; the procedure ends it.
                closed = CloseQtWindowFromFrame(window);
                EXPECT_TRUE(window->isVisible());
                break;
            }
            // After the command the close box posts, if any.
            PostToQtLoop(window, [dialog] { EndModalDialog(dialog, NoCommand); });
        };
        EXPECT_EQ(RunSession(row.dialog, session), row.command);
        ASSERT_EQ(session.events.size(), row.command == NoCommand ? 0u : 1u);
        EXPECT_FALSE(closed);
    }
}

// The arrow keys move the focus within a group of buttons, wrapping, past disabled ones.
TEST_F(QtDialogTest, ArrowKeysStayWithinAGroup) {
    struct Row {
        const char* dialog;
        int from;
        int key;
        int to;
    };
    const Row rows[] = {
        {DropDialogName, ControlConfig, Qt::Key_Down, ControlCloseStop},
        {DropDialogName, ControlCloseStop, Qt::Key_Right, ControlResultsList},
        {DropDialogName, ControlConfig, Qt::Key_Up, ControlResultsList},
        {ConfigDialogName, CommandOk, Qt::Key_Right, CommandCancel},
        // "Quality :" starts the next group, so Cancel wraps round to OK.
        {ConfigDialogName, CommandCancel, Qt::Key_Down, CommandOk},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.dialog << " from " << row.from);
        Session session;
        session.onShown = [&](DialogWindow* dialog) {
            QWidget* window = QtDialogWidget(dialog);
            QtControlWidget(dialog, row.from)->setFocus(Qt::TabFocusReason);
            SendKeyToQtWindow(window, row.key);
            EXPECT_EQ(window->focusWidget(), QtControlWidget(dialog, row.to));
            EndModalDialog(dialog, 0);
        };
        RunSession(row.dialog, session);
        EXPECT_TRUE(session.events.empty());
    }
}

TEST_F(QtDialogTest, DroppedLocalFilesReachTheProcedureOnlyWhileAccepted) {
    const std::string folder = fixture::MakeTempFolder();
    const std::string spaced = folder + "/with space.wav";
    const std::string accented = folder + "/Grüße ü.wav";
    const std::string subfolder = folder + "/sub dir";
    ASSERT_TRUE(fixture::WriteFileBytes(spaced, {1}));
    ASSERT_TRUE(fixture::WriteFileBytes(accented, {1}));
    const auto url = [](const std::string& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path)).toString(QUrl::FullyEncoded);
    };
    const QList<QString> urls = {url(spaced), url(accented), url(subfolder + "/"),
                                 QStringLiteral("https://example.invalid/remote.wav")};

    Session session;
    QtDragOutcome first, refused, remoteOnly, second;
    session.onInit = [&](DialogWindow* dialog) { AcceptDroppedFiles(dialog, true); };
    session.onShown = [&](DialogWindow* dialog) {
        QWidget* window = QtDialogWidget(dialog);
        const QPoint overList = QtControlWidget(dialog, ControlResultsList)->geometry().center();
        remoteOnly = DragUrlsOntoQtWindow(window, overList,
                                          {QStringLiteral("https://example.invalid/a.wav")},
                                          Qt::CopyAction, Qt::NoModifier, false);
        // Offered as a move (Shift held), the drop is taken as a copy, so the source stays.
        first = DragUrlsOntoQtWindow(window, overList, urls, Qt::CopyAction | Qt::MoveAction,
                                     Qt::ShiftModifier, true);
    };
    session.onEvent = [&](DialogWindow* dialog, const DialogEvent& event) {
        if (event.message != DialogMessage::DropFiles) {
            return;
        }
        // As the drop window does while a job runs.
        AcceptDroppedFiles(dialog, false);
        QWidget* window = QtDialogWidget(dialog);
        refused = DragUrlsOntoQtWindow(window, QPoint(10, 10), urls, Qt::CopyAction,
                                       Qt::NoModifier, true);
        // Even a drop handed straight to the window is turned away.
        QMimeData data;
        data.setUrls({QUrl(urls[0])});
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
        EXPECT_FALSE(drop.isAccepted());
        AcceptDroppedFiles(dialog, true);
        second = DragUrlsOntoQtWindow(window, QPoint(10, 10), urls, Qt::CopyAction,
                                      Qt::NoModifier, false);
        PostToQtLoop(window, [dialog] { EndModalDialog(dialog, 0); });
    };
    RunSession(DropDialogName, session);
    fixture::RemoveFolder(folder);

    EXPECT_FALSE(remoteOnly.accepted);
    EXPECT_TRUE(first.accepted);
    EXPECT_EQ(first.action, Qt::CopyAction);
    EXPECT_FALSE(refused.accepted);
    EXPECT_TRUE(second.accepted);
    ASSERT_EQ(session.events.size(), 1u);
    EXPECT_EQ(session.events[0].message, DialogMessage::DropFiles);
    EXPECT_EQ(session.events[0].droppedPaths,
              (std::vector<std::string>{spaced, accented, subfolder}));
}

// File names are bytes: a name from an old Latin-1 archive is not UTF-8. The stored bytes come
// back as they were given, while the widgets show them as a file manager does, each stray
// byte as one replacement character.
struct NamedBytes {
    std::string bytes;
    std::string shown;  // UTF-8 of what the widget shows
};

const NamedBytes namesAsBytes[] = {
    {"/tmp/caf\xE9/kick\xE9.wav", "/tmp/caf\uFFFD/kick\uFFFD.wav"},
    {"/tmp/音声/ドラム.wav", "/tmp/音声/ドラム.wav"},
};

TEST_F(QtDialogTest, TextsKeepTheirBytesAndShowDecoded) {
    Session session;
    session.onShown = [&](DialogWindow* dialog) {
        const int list = ControlResultsList;
        auto* dropped = qobject_cast<QLabel*>(QtControlWidget(dialog, ControlDropped));
        auto* tree = qobject_cast<QTreeWidget*>(QtControlWidget(dialog, list));
        ASSERT_TRUE(InsertListColumn(dialog, list, 0, ColumnAlign::Left, 120, "Path", 0));
        ASSERT_TRUE(InsertListColumn(dialog, list, 1, ColumnAlign::Left, 120, "Ogg", 1));
        for (const NamedBytes& name : namesAsBytes) {
            SCOPED_TRACE(name.shown);
            EXPECT_TRUE(SetControlText(dialog, ControlDropped, name.bytes));
            EXPECT_EQ(GetControlText(dialog, ControlDropped), name.bytes);
            EXPECT_EQ(dropped->text().toStdString(), name.shown);

            ASSERT_TRUE(DeleteAllListRows(dialog, list));
            ASSERT_EQ(InsertListRow(dialog, list, 0, name.bytes), 0);
            ASSERT_TRUE(SetListCellText(dialog, list, 0, 1, name.bytes));
            for (int subItem : {0, 1}) {
                EXPECT_EQ(GetListCellText(dialog, list, 0, subItem), name.bytes);
                char buffer[260];
                EXPECT_EQ(CopyListCellText(dialog, list, 0, subItem, buffer, sizeof buffer),
                          static_cast<int>(name.bytes.size()));
                EXPECT_EQ(std::string(buffer), name.bytes);
                EXPECT_EQ(tree->topLevelItem(0)->text(subItem).toStdString(), name.shown);
            }
        }
        EndModalDialog(dialog, 0);
    };
    RunSession(DropDialogName, session);
}

// A file manager percent-encodes the bytes of a name in the uri-list. The procedure gets them
// back exactly, and so does whoever reads the path back from the "Dropped" field and opens it.
TEST_F(QtDialogTest, DroppedPathsKeepTheirBytes) {
    const std::string folder = fixture::MakeTempFolder();
    ASSERT_FALSE(folder.empty());
    const std::string latin1 = folder + "/caf\xE9.wav";
    const std::string japanese = folder + "/ドラム.wav";
    ASSERT_TRUE(fixture::WriteFileBytes(latin1, {1}));
    ASSERT_TRUE(fixture::WriteFileBytes(japanese, {2}));
    const QString folderUrl = LocalFileUrl(folder);
    const QString folderPath = QString::fromStdString(folder);
    const QList<QString> urls = {
        folderUrl + QStringLiteral("/caf%E9.wav"),
        folderUrl + QStringLiteral("/%E3%83%89%E3%83%A9%E3%83%A0.wav"),
        QStringLiteral("file://localhost") + folderPath + QStringLiteral("/caf%E9.wav"),
        // Not a file here: on another host, or cut short by a zero byte.
        QStringLiteral("file://elsewhere.invalid") + folderPath + QStringLiteral("/caf%E9.wav"),
        folderUrl + QStringLiteral("/caf%00.wav"),
    };

    Session session;
    std::string field;
    fixture::Bytes opened;
    session.onInit = [&](DialogWindow* dialog) { AcceptDroppedFiles(dialog, true); };
    session.onShown = [&](DialogWindow* dialog) {
        EXPECT_TRUE(DragUrlsOntoQtWindow(QtDialogWidget(dialog), QPoint(10, 10), urls,
                                         Qt::CopyAction, Qt::NoModifier, true)
                        .accepted);
    };
    session.onEvent = [&](DialogWindow* dialog, const DialogEvent& event) {
        if (event.message != DialogMessage::DropFiles || event.droppedPaths.empty()) {
            return;
        }
        // As the drop window writes the path and the worker reads it back.
        SetControlText(dialog, ControlDropped, event.droppedPaths[0]);
        field = GetControlText(dialog, ControlDropped);
        opened = fixture::ReadFileBytes(field);
        EndModalDialog(dialog, 0);
    };
    RunSession(DropDialogName, session);
    fixture::RemoveFolder(folder);

    ASSERT_EQ(session.events.size(), 1u);
    EXPECT_EQ(session.events[0].droppedPaths,
              (std::vector<std::string>{latin1, japanese, latin1}));
    EXPECT_EQ(field, latin1);
    EXPECT_EQ(opened, fixture::Bytes{1});
}

TEST_F(QtDialogTest, ListViewShowsColumnsRowsAndSelection) {
    Session session;
    int notifications = 0;
    session.onEvent = [&](DialogWindow*, const DialogEvent& event) {
        if (event.message == DialogMessage::Notify && event.id == ControlResultsList &&
            event.code == ListItemChanged) {
            ++notifications;
        }
    };
    session.onShown = [&](DialogWindow* dialog) {
        const int list = ControlResultsList;
        auto* tree = qobject_cast<QTreeWidget*>(QtControlWidget(dialog, list));
        QHeaderView* header = tree->header();
        EXPECT_TRUE(SetListExtendedStyle(dialog, list,
                                         GetListExtendedStyle(dialog, list) | ListFullRowSelect));
        EXPECT_EQ(GetListExtendedStyle(dialog, list), ListFullRowSelect);
        EXPECT_TRUE(InsertListColumn(dialog, list, 0, ColumnAlign::Left, 120, "Path", 0));
        EXPECT_TRUE(InsertListColumn(dialog, list, 1, ColumnAlign::Right, 60, "Channel", 1));
        EXPECT_TRUE(InsertListColumn(dialog, list, 9, ColumnAlign::Right, 50, "%", 2));
        // A column put between others moves the later ones along.
        EXPECT_TRUE(InsertListColumn(dialog, list, 1, ColumnAlign::Left, 40, "mid", 3));
        EXPECT_FALSE(InsertListColumn(dialog, list, 0, ColumnAlign::Left, 40, "again", 1));
        const int order[] = {0, 3, 1, 2};
        const char* titles[] = {"Path", "mid", "Channel", "%"};
        const int widths[] = {120, 40, 60, 50};
        for (int visual = 0; visual < 4; ++visual) {
            const int logical = header->logicalIndex(visual);
            EXPECT_EQ(logical, order[visual]);
            EXPECT_EQ(tree->headerItem()->text(logical).toStdString(), titles[visual]);
            EXPECT_EQ(header->sectionSize(logical), widths[visual]);
            EXPECT_FALSE(header->isSectionHidden(logical));
        }
        EXPECT_TRUE(tree->headerItem()->textAlignment(1) & Qt::AlignRight);

        EXPECT_EQ(InsertListRow(dialog, list, 0, "a.wav"), 0);
        EXPECT_EQ(InsertListRow(dialog, list, 1, "b.wav"), 1);
        EXPECT_EQ(InsertListRow(dialog, list, 7, "c.wav"), 2);  // past the end: appended
        EXPECT_EQ(InsertListRow(dialog, list, -1, "x.wav"), -1);
        EXPECT_EQ(GetListRowCount(dialog, list), 3);
        EXPECT_TRUE(SetListCellText(dialog, list, 1, 1, "2"));
        EXPECT_FALSE(SetListCellText(dialog, list, 1, 7, "no column"));
        EXPECT_FALSE(SetListCellText(dialog, list, 3, 1, "no row"));
        EXPECT_EQ(tree->topLevelItem(1)->text(1), QStringLiteral("2"));
        EXPECT_EQ(tree->topLevelItem(2)->text(0), QStringLiteral("c.wav"));
        EXPECT_EQ(GetListCellText(dialog, list, 1, 1), "2");
        EXPECT_EQ(GetNextSelectedListRow(dialog, list, -1), -1);
        EXPECT_EQ(notifications, 0);

        // Clicks select whole rows; Ctrl adds one; each change notifies the procedure.
        auto cell = [&](int row, int column) {
            return tree->visualRect(tree->model()->index(row, column)).center();
        };
        ClickQtWidget(tree->viewport(), cell(1, 2));
        EXPECT_EQ(GetNextSelectedListRow(dialog, list, -1), 1);
        EXPECT_EQ(GetNextSelectedListRow(dialog, list, 1), -1);
        EXPECT_EQ(notifications, 1);
        ClickQtWidget(tree->viewport(), cell(2, 0), Qt::ControlModifier);
        EXPECT_EQ(GetNextSelectedListRow(dialog, list, -1), 1);
        EXPECT_EQ(GetNextSelectedListRow(dialog, list, 1), 2);
        EXPECT_EQ(GetNextSelectedListRow(dialog, list, 2), -1);
        EXPECT_EQ(notifications, 2);

        // Without full-row select only the row's own text takes a click.
        SetListExtendedStyle(dialog, list, 0);
        ClickQtWidget(tree->viewport(), cell(0, 2));
        EXPECT_EQ(GetNextSelectedListRow(dialog, list, -1), -1);
        EXPECT_EQ(notifications, 3);
        ClickQtWidget(tree->viewport(), cell(0, 0));
        EXPECT_EQ(GetNextSelectedListRow(dialog, list, -1), 0);
        EXPECT_EQ(notifications, 4);

        // Clearing the rows keeps the columns and reports no item change.
        EXPECT_TRUE(DeleteAllListRows(dialog, list));
        EXPECT_EQ(GetListRowCount(dialog, list), 0);
        EXPECT_EQ(GetNextSelectedListRow(dialog, list, -1), -1);
        EXPECT_EQ(notifications, 4);
        EXPECT_EQ(header->sectionSize(0), 120);
        EXPECT_EQ(header->logicalIndex(1), 3);
        EXPECT_EQ(GetListCellText(dialog, list, 0, 0), "");
        EndModalDialog(dialog, 0);
    };
    RunSession(DropDialogName, session);
}

// The hint of an empty list as painted: grey, centred in the empty area, gone with the first
// row and back once the rows are deleted.
TEST_F(QtDialogTest, AnEmptyListPaintsItsHintUntilItHasARow) {
    Session session;
    session.onShown = [&](DialogWindow* dialog) {
        // Ended on every way out, a failed assertion among them.
        struct Ender {
            DialogWindow* dialog;
            ~Ender() { EndModalDialog(dialog, 0); }
        } ender{dialog};
        const int list = ControlResultsList;
        const std::string hint = "Drop a WAV file or a folder here";
        auto* tree = qobject_cast<QTreeWidget*>(QtControlWidget(dialog, list));
        ASSERT_NE(tree, nullptr);
        ASSERT_TRUE(InsertListColumn(dialog, list, 0, ColumnAlign::Left, 120, "Path", 0));
        // Each after the layouts the changes before it asked for.
        const auto grab = [&] {
            QCoreApplication::processEvents();
            return tree->viewport()->grab().toImage();
        };
        const QImage bare = grab();
        ASSERT_TRUE(SetListEmptyText(dialog, list, hint));
        const QImage hinted = grab();
        ASSERT_EQ(hinted.size(), bare.size());

        // Where the two differ, the hint is: lighter than the rows' text, across the middle.
        const int textLightness = tree->palette().color(QPalette::Text).lightness();
        int darkest = 255;
        int left = hinted.width();
        int right = -1;
        int top = hinted.height();
        for (int y = 0; y < hinted.height(); ++y) {
            for (int x = 0; x < hinted.width(); ++x) {
                if (hinted.pixel(x, y) != bare.pixel(x, y)) {
                    darkest = std::min(darkest, QColor(hinted.pixel(x, y)).lightness());
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                }
            }
        }
        ASSERT_GE(right, 0) << "no hint painted";
        EXPECT_GT(darkest, textLightness + 40);
        EXPECT_LT(darkest, 230);  // still to be read on the white
        EXPECT_LE(std::abs((left + right) / 2 - hinted.width() / 2), 2);
        EXPECT_LT(top, hinted.height() / 2);

        // A row takes its place; with the hint cleared the list looks the same.
        ASSERT_EQ(InsertListRow(dialog, list, 0, "a.wav"), 0);
        const QImage withRow = grab();
        ASSERT_TRUE(SetListEmptyText(dialog, list, ""));
        EXPECT_TRUE(grab() == withRow);
        ASSERT_TRUE(SetListEmptyText(dialog, list, hint));
        EXPECT_EQ(GetListRowCount(dialog, list), 1);
        EXPECT_TRUE(DeleteAllListRows(dialog, list));
        EXPECT_TRUE(grab() == hinted);
    };
    RunSession(DropDialogName, session);
}

TEST_F(QtDialogTest, MessageBoxesAreModalToTheirOwner) {
    struct Row {
        MessageButtons buttons;
        MessageIcon icon;
        DialogAnswer press;  // None presses Esc
        DialogAnswer expected;
        int shownButtons;
        int defaultButton;
        int shownIcon;
    };
    const int yesNoCancel = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    const Row rows[] = {
        {MessageButtons::YesNoCancel, MessageIcon::Question, DialogAnswer::Yes, DialogAnswer::Yes,
         yesNoCancel, QMessageBox::Yes, QMessageBox::Question},
        {MessageButtons::YesNoCancel, MessageIcon::Question, DialogAnswer::No, DialogAnswer::No,
         yesNoCancel, QMessageBox::Yes, QMessageBox::Question},
        {MessageButtons::YesNoCancel, MessageIcon::Question, DialogAnswer::None,
         DialogAnswer::Cancel, yesNoCancel, QMessageBox::Yes, QMessageBox::Question},
        {MessageButtons::Ok, MessageIcon::Warning, DialogAnswer::Ok, DialogAnswer::Ok,
         QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Warning},
        {MessageButtons::Ok, MessageIcon::Information, DialogAnswer::None, DialogAnswer::Ok,
         QMessageBox::Ok, QMessageBox::Ok, QMessageBox::Information},
    };
    Session session;
    session.onShown = [&](DialogWindow* dialog) {
        for (const Row& row : rows) {
            SCOPED_TRACE(testing::Message() << "press " << static_cast<int>(row.press));
            SeenQtMessageBox seen;
            AnswerNextQtMessageBox(row.press, &seen);
            // A path with markup characters shows as it is.
            EXPECT_EQ(ShowMessageBox(dialog, "/tmp/<b>a&b</b>.ogg", "Overwrite?", row.buttons,
                                     row.icon),
                      row.expected);
            EXPECT_EQ(seen.text, "/tmp/<b>a&b</b>.ogg");
            EXPECT_EQ(seen.caption, "Overwrite?");
            EXPECT_EQ(seen.buttons, row.shownButtons);
            EXPECT_EQ(seen.defaultButton, row.defaultButton);
            EXPECT_EQ(seen.icon, row.shownIcon);
            EXPECT_EQ(seen.parent, QtDialogWidget(dialog));
            EXPECT_TRUE(seen.windowModal);
        }
        EndModalDialog(dialog, 0);
    };
    RunSession(DropDialogName, session);
}

// A worker's calls run on the GUI thread while it waits, a message box among them; after the
// end every call returns at once.
TEST_F(QtDialogTest, CallsFromAnotherThreadRunOnTheDialogsThread) {
    Session session;
    std::thread worker;
    SeenQtMessageBox seen;
    QWidget* window = nullptr;
    bool setDone = false;
    std::string readBack;
    DialogAnswer answer = DialogAnswer::None;
    session.onShown = [&](DialogWindow* dialog) {
        window = QtDialogWidget(dialog);
        AnswerNextQtMessageBox(DialogAnswer::No, &seen);
        worker = std::thread([&, dialog] {
            setDone = SetControlText(dialog, ControlDropped, "/tmp/Grüße/from worker");
            readBack = GetControlText(dialog, ControlDropped);
            answer = ShowMessageBox(dialog, "/tmp/a.ogg", "Overwrite?", MessageButtons::YesNoCancel,
                                    MessageIcon::Question);
            EndModalDialog(dialog, 3);
        });
    };
    DialogWindow* ended = nullptr;
    session.onInit = [&](DialogWindow* dialog) { ended = dialog; };
    EXPECT_EQ(RunSession(DropDialogName, session), 3);
    worker.join();
    EXPECT_TRUE(setDone);
    EXPECT_EQ(readBack, "/tmp/Grüße/from worker");
    EXPECT_EQ(answer, DialogAnswer::No);
    EXPECT_TRUE(seen.onGuiThread);
    EXPECT_EQ(seen.parent, window);

    ASSERT_NE(ended, nullptr);
    EXPECT_TRUE(IsDialogEnded(ended));
    EXPECT_EQ(QtDialogWidget(ended), nullptr);
    std::thread late([&] {
        EXPECT_FALSE(SetControlText(ended, ControlDropped, "late"));
        EXPECT_EQ(GetControlText(ended, ControlDropped), "");
        EXPECT_EQ(ShowMessageBox(ended, "late", "late", MessageButtons::Ok, MessageIcon::Warning),
                  DialogAnswer::None);
        EXPECT_EQ(SetDialogTimer(ended, 100, 100), -1);
        EndModalDialog(ended, 9);
    });
    late.join();
    EXPECT_FALSE(EnableControl(ended, ControlConfig, true));
    EXPECT_EQ(GetNextSelectedListRow(ended, ControlResultsList, -1), -1);
}

// The owner takes no input while its modal child runs, yet still serves its worker's calls.
TEST_F(QtDialogTest, OwnedDialogIsModalToItsOwner) {
    Session drop;
    Session config;
    std::thread worker;
    bool served = false;
    int childResult = 0;
    DialogWindow* owner = nullptr;
    config.onShown = [&](DialogWindow* child) {
        QWidget* childWindow = QtDialogWidget(child);
        EXPECT_EQ(childWindow->parentWidget(), QtDialogWidget(owner));
        EXPECT_EQ(childWindow->windowModality(), Qt::WindowModal);
        EXPECT_EQ(QApplication::activeModalWidget(), childWindow);
        EXPECT_TRUE(IsControlEnabled(owner, ControlConfig));
        worker = std::thread([&, child] {
            served = SetControlText(owner, ControlDropped, "served");
            EndModalDialog(child, 9);
        });
    };
    drop.onShown = [&](DialogWindow* dialog) {
        owner = dialog;
        childResult = RunSession(ConfigDialogName, config, dialog);
        worker.join();
        EXPECT_EQ(GetControlText(dialog, ControlDropped), "served");
        EndModalDialog(dialog, 1);
    };
    EXPECT_EQ(RunSession(DropDialogName, drop), 1);
    EXPECT_TRUE(served);
    EXPECT_EQ(childResult, 9);
}

TEST_F(QtDialogTest, TimersTitleIconAndCursor) {
    Session session;
    int ticks = 0;
    session.onEvent = [&](DialogWindow* dialog, const DialogEvent& event) {
        if (event.message != DialogMessage::Timer) {
            return;
        }
        EXPECT_EQ(event.id, 100);
        ++ticks;
        if (ticks < 3) {
            // As the drop window does on every tick.
            EXPECT_TRUE(KillDialogTimer(dialog, 100));
            EXPECT_EQ(SetDialogTimer(dialog, 100, 10), 100);
        } else {
            EXPECT_TRUE(KillDialogTimer(dialog, 100));
            EXPECT_FALSE(KillDialogTimer(dialog, 100));
            // Left on at the end: the dialog takes its wait cursor with it.
            SetDialogCursor(dialog, CursorShape::Wait);
            EndModalDialog(dialog, ticks);
        }
    };
    session.onShown = [&](DialogWindow* dialog) {
        QWidget* window = QtDialogWidget(dialog);
        SetDialogTitle(dialog, "Velmorandquist");
        EXPECT_EQ(window->windowTitle(), QStringLiteral("Velmorandquist"));

        const uint32_t palette[] = {0x00000000u, 0xFFFF0000u};
        const uint8_t pixels[] = {0, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 9};
        SetDialogSmallIcon(dialog, IconImage{4, 4, palette, 2, pixels});
        const QImage icon = window->windowIcon().pixmap(QSize(4, 4)).toImage();
        ASSERT_EQ(icon.size(), QSize(4, 4));
        EXPECT_EQ(icon.pixelColor(1, 0), QColor(255, 0, 0));
        EXPECT_EQ(icon.pixelColor(0, 0).alpha(), 0);
        EXPECT_EQ(icon.pixelColor(3, 3).alpha(), 0);  // an index past the palette

        SetDialogCursor(dialog, CursorShape::Wait);
        SetDialogCursor(dialog, CursorShape::Wait);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        SetDialogCursor(dialog, CursorShape::Arrow);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);

        EXPECT_EQ(SetDialogTimer(dialog, 100, 10), 100);
        EXPECT_EQ(SetDialogTimer(dialog, -1, 10), -1);
    };
    EXPECT_EQ(RunSession(DropDialogName, session), 3);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtDialogTest, DialogEndedDuringInitNeverShows) {
    Session session;
    bool shown = false;
    session.onInit = [&](DialogWindow* dialog) { EndModalDialog(dialog, 4); };
    session.onShown = [&](DialogWindow*) { shown = true; };
    EXPECT_EQ(RunSession(ConfigDialogName, session), 4);
    EXPECT_FALSE(shown);

    // Widgets live on the GUI thread only; another thread gets no dialog.
    int fromWorker = 0;
    std::thread worker([&] { fromWorker = RunSession(ConfigDialogName, session); });
    worker.join();
    EXPECT_EQ(fromWorker, -1);
}

// The keys move a track bar by one, Page Up and Page Down by a fifth of its range, each move
// told as the user's; the wheel and a drag go the same way, through the same signal.
TEST_F(QtDialogTest, TrackBarKeysMoveByALineAndAPage) {
    Session session;
    session.onShown = [&](DialogWindow* dialog) {
        auto* slider = qobject_cast<QSlider*>(QtControlWidget(dialog, TestTrackBarId));
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(slider->orientation(), Qt::Horizontal);
        ASSERT_TRUE(SetTrackBarRange(dialog, TestTrackBarId, 0, 1000));
        ASSERT_TRUE(SetTrackBarPosition(dialog, TestTrackBarId, 500));
        slider->setFocus();
        const struct {
            int key;
            int position;
        } presses[] = {{Qt::Key_Right, 501}, {Qt::Key_Left, 500}, {Qt::Key_Left, 499},
                       {Qt::Key_PageUp, 699}, {Qt::Key_PageDown, 499}, {Qt::Key_End, 1000},
                       {Qt::Key_Home, 0}};
        for (const auto& press : presses) {
            SendKeyToQtWindow(QtDialogWidget(dialog), press.key);
            EXPECT_EQ(GetTrackBarPosition(dialog, TestTrackBarId), press.position) << press.key;
        }
        int moves = 0;
        for (const DialogEvent& event : session.events) {
            moves += event.message == DialogMessage::Notify && event.id == TestTrackBarId &&
                     event.code == TrackBarMoved;
        }
        EXPECT_EQ(moves, static_cast<int>(std::size(presses)));
        EndModalDialog(dialog, 0);
    };
    RunModalDialog(QtDialogBackend(), TestDialogTemplate(), nullptr, SessionProc,
                   reinterpret_cast<intptr_t>(&session));
}

}  // namespace
