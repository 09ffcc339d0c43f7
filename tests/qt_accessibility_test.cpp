// What a screen reader hears of the program's dialogs, read through Qt's accessibility
// interface on the offscreen platform: the name and role of every control of both templates,
// names that follow the texts the program sets, and the parts of the message boxes.

#include "platform/qt/qt_dialog.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "tests/support/qt/qt_test_support.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

namespace {

struct Heard {
    QAccessible::Role role = QAccessible::NoRole;
    std::string name;
    std::string value;
};

// The name a reader speaks: that of the label the control is labelled by, where it has one (a
// box on Linux, whose own name is its selection), and otherwise its own.
Heard HeardOf(QAccessibleInterface* face) {
    Heard heard;
    if (face == nullptr) {
        return heard;
    }
    heard.role = face->role();
    heard.name = face->text(QAccessible::Name).toStdString();
    heard.value = face->text(QAccessible::Value).toStdString();
    const auto labels = face->relations(QAccessible::Label);
    if (!labels.isEmpty() && labels.front().first != nullptr) {
        heard.name = labels.front().first->text(QAccessible::Name).toStdString();
    }
    return heard;
}

Heard HeardOf(QObject* object) { return HeardOf(QAccessible::queryAccessibleInterface(object)); }

// Runs the template on the Qt backend and calls check from the loop once the window is up;
// the dialog ends when check returns.
bool RunAndCheck(const char* name, std::function<void(DialogWindow*)> check) {
    const DialogTemplate* dialogTemplate = FindDialogTemplate(name);
    if (dialogTemplate == nullptr) {
        return false;
    }
    static std::function<void(DialogWindow*)>* pending = nullptr;
    pending = &check;
    const int result = RunModalDialog(
        QtDialogBackend(), *dialogTemplate, nullptr,
        [](DialogWindow* dialog, const DialogEvent& event) {
            if (event.message == DialogMessage::Init) {
                PostToQtLoop(QtDialogWidget(dialog), [dialog] {
                    (*pending)(dialog);
                    EndModalDialog(dialog, 7);
                });
            }
            return true;
        },
        0);
    pending = nullptr;
    return result == 7;
}

struct ExpectedControl {
    int index;  // in the template
    QAccessible::Role role;
    const char* name;
    const char* value;  // nullptr: not looked at
};

void ExpectHeard(DialogWindow* dialog, const DialogTemplate& dialogTemplate,
                 const std::vector<ExpectedControl>& expected) {
    const QList<QWidget*> controls =
        QtDialogWidget(dialog)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(controls.size(), dialogTemplate.controlCount);
    ASSERT_EQ(expected.size(), static_cast<size_t>(dialogTemplate.controlCount)) << "every control";
    for (const ExpectedControl& control : expected) {
        const ControlTemplate& entry = dialogTemplate.controls[control.index];
        SCOPED_TRACE(testing::Message() << "control " << control.index << " (" << entry.id << ")");
        const Heard heard = HeardOf(controls[control.index]);
        EXPECT_EQ(heard.role, control.role);
        EXPECT_EQ(heard.name, control.name);
        if (control.value != nullptr) {
            EXPECT_EQ(heard.value, control.value);
        }
    }
}

class QtAccessibilityTest : public testing::Test {
protected:
    void TearDown() override {
        for (QWidget* window : QtTopLevelWindows()) {
            ADD_FAILURE() << "a top-level window was left behind: "
                          << window->windowTitle().toStdString();
        }
    }
};

TEST_F(QtAccessibilityTest, EveryControlOfTheDropWindowHasANameAndARole) {
    const DialogTemplate& drop = *FindDialogTemplate(DropDialogName);
    ASSERT_TRUE(RunAndCheck(DropDialogName, [&](DialogWindow* dialog) {
        SetControlText(dialog, ControlVersionLabel, "Ver 1.2.0.0 (2026/12/25)");
        SetControlNumber(dialog, ControlFindCount, 3);
        SetControlText(dialog, ControlDropped, "/home/me/snd");
        using A = QAccessible;
        // A counter or field is named by the label that reads before it and has its text as
        // its value; the version label has none and is named by its text.
        ExpectHeard(dialog, drop,
                    {
                        {0, A::Tree, "Results", nullptr},
                        {1, A::Button, "Play WAV", nullptr},
                        {2, A::Button, "Play Ogg Vorbis", nullptr},
                        {3, A::Button, "Config", nullptr},
                        {4, A::Button, "Close", nullptr},
                        {5, A::StaticText, "Find", nullptr},
                        {6, A::StaticText, "Find", "3"},
                        {7, A::StaticText, "Ok", nullptr},
                        {8, A::StaticText, "Ok", "-"},
                        {9, A::StaticText, "Dropped", "/home/me/snd"},
                        {10, A::StaticText, "Dropped", nullptr},
                        {11, A::StaticText, "Error", nullptr},
                        {12, A::StaticText, "Error", "-"},
                        {13, A::StaticText, "Ver 1.2.0.0 (2026/12/25)", nullptr},
                        {14, A::ProgressBar, "Progress", nullptr},
                        {15, A::Separator, "", nullptr},
                        {16, A::Separator, "", nullptr},
                        {17, A::StaticText, "Skip", nullptr},
                        {18, A::StaticText, "Skip", "-"},
                    });
        // Names and values follow what the program sets later.
        SetControlText(dialog, ControlCloseStop, "Stop");
        SetControlNumber(dialog, ControlSkipCount, 12);
        EXPECT_EQ(HeardOf(QtControlWidget(dialog, ControlCloseStop)).name, "Stop");
        const Heard skip = HeardOf(QtControlWidget(dialog, ControlSkipCount));
        EXPECT_EQ(skip.name, "Skip");
        EXPECT_EQ(skip.value, "12");
    }));
}

TEST_F(QtAccessibilityTest, EveryControlOfConfigHasANameAndARole) {
    const DialogTemplate& config = *FindDialogTemplate(ConfigDialogName);
    ASSERT_TRUE(RunAndCheck(ConfigDialogName, [&](DialogWindow* dialog) {
        AddComboString(dialog, ControlQualityCombo, "0.1 (High Compress)");
        SetComboSelection(dialog, ControlQualityCombo, 0);
        using A = QAccessible;
        // Both labels come before both boxes in the template; each box is labelled by the
        // label on its own line.
        ExpectHeard(dialog, config,
                    {
                        {0, A::Button, "OK", nullptr},
                        {1, A::Button, "Cancel", nullptr},
                        {2, A::StaticText, "Quality :", nullptr},
                        {3, A::StaticText, "Existing Ogg File :", nullptr},
                        {4, A::ComboBox, "Quality :", "0.1 (High Compress)"},
                        {5, A::ComboBox, "Existing Ogg File :", nullptr},
                    });
    }));
}

TEST_F(QtAccessibilityTest, EveryControlOfTheBlindTestHasANameAndARole) {
    const DialogTemplate& blind = *FindDialogTemplate(BlindTestDialogName);
    ASSERT_TRUE(RunAndCheck(BlindTestDialogName, [&](DialogWindow* dialog) {
        AddComboString(dialog, ControlBlindTrials, "16");
        SetComboSelection(dialog, ControlBlindTrials, 0);
        SetControlText(dialog, ControlBlindTrial, "3 / 16");
        using A = QAccessible;
        ExpectHeard(dialog, blind,
                    {
                        {0, A::StaticText, "Trials :", nullptr},
                        {1, A::ComboBox, "Trials :", "16"},
                        {2, A::StaticText, "Trial :", nullptr},
                        {3, A::StaticText, "Trial", "3 / 16"},
                        {4, A::Button, "A", nullptr},
                        {5, A::Button, "B", nullptr},
                        {6, A::Button, "X", nullptr},
                        {7, A::Button, "X is A", nullptr},
                        {8, A::Button, "X is B", nullptr},
                        {9, A::Button, "Undo", nullptr},
                        {10, A::StaticText, "Listen to X, then answer", nullptr},
                        {11, A::StaticText, "Score :", nullptr},
                        {12, A::StaticText, "Score", nullptr},
                        {13, A::Button, "Save result...", nullptr},
                        {14, A::Button, "Close", nullptr},
                    });
    }));
}

// Every part of a box, read from the box down: the box by its caption, its text, its icon by
// what it means, and each button.
std::vector<Heard> HeardTree(QObject* object) {
    std::vector<Heard> heard;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* face) {
        heard.push_back(HeardOf(face));
        for (int i = 0; i < face->childCount(); ++i) {
            if (QAccessibleInterface* child = face->child(i)) {
                walk(child);
            }
        }
    };
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(object)) {
        walk(face);
    }
    return heard;
}

TEST_F(QtAccessibilityTest, MessageBoxesNameEveryPart) {
    struct Row {
        MessageButtons buttons;
        MessageIcon icon;
        std::vector<std::string> names;  // of the parts that have a role to speak
    };
    const Row rows[] = {
        {MessageButtons::Ok, MessageIcon::Warning, {"ERROR", "Warning", "Error: Streaming", "OK"}},
        {MessageButtons::YesNoCancel,
         MessageIcon::Question,
         {"Overwrite?", "Question", "/tmp/a.ogg", "Yes", "No", "Cancel"}},
        {MessageButtons::Ok, MessageIcon::Information, {"Note", "Information", "Done", "OK"}},
    };
    ASSERT_TRUE(RunAndCheck(DropDialogName, [&](DialogWindow* dialog) {
        for (const Row& row : rows) {
            SCOPED_TRACE(row.names.front());
            std::vector<Heard> heard;
            // Read once the box shows, from its own loop, then answered.
            struct Reader final : QObject {
                std::vector<Heard>* heard;
                bool eventFilter(QObject* watched, QEvent* event) override {
                    auto* box = qobject_cast<QMessageBox*>(watched);
                    if (box == nullptr || event->type() != QEvent::Show) {
                        return false;
                    }
                    qApp->removeEventFilter(this);
                    QPointer<QMessageBox> target(box);
                    QTimer::singleShot(0, box, [this, target] {
                        *heard = HeardTree(target);
                        target->reject();
                    });
                    return false;
                }
            } reader;
            reader.heard = &heard;
            qApp->installEventFilter(&reader);
            ShowMessageBox(dialog, row.names[2], row.names[0], row.buttons, row.icon);
            qApp->removeEventFilter(&reader);

            std::vector<std::string> names;
            for (const Heard& part : heard) {
                // Layout containers hold the parts but say nothing themselves.
                if (part.role == QAccessible::Grouping || part.role == QAccessible::Client) {
                    EXPECT_TRUE(part.name.empty()) << part.name;
                    continue;
                }
                names.push_back(part.name);
            }
            EXPECT_EQ(names, row.names);
            ASSERT_FALSE(heard.empty());
            EXPECT_TRUE(heard.front().role == QAccessible::Dialog ||
                        heard.front().role == QAccessible::AlertMessage);
        }
    }));
}

}  // namespace
