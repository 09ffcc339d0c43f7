// The Compare dialog on the Qt backend (offscreen): opened by a double-click on the real list
// after a job, a quality chosen in the real box and encoded, what a screen reader hears of each
// of its controls, and nothing left over once it closed.

#include "app/compare_window.h"
#include "app/drop_window.h"
#include "batch/batch_job.h"
#include "app/results_list.h"
#include "platform/file_system.h"
#include "platform/headless/headless_sound.h"
#include "platform/qt/qt_dialog.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "settings/config_file.h"
#include "tests/support/drop_window_support.h"
#include "tests/support/qt/qt_test_support.h"
#include "tests/support/wav_fixture.h"
#include "app/blind_test_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>

#include <functional>

#include <string>
#include <vector>

namespace {

struct Heard {
    QAccessible::Role role = QAccessible::NoRole;
    std::string name;
};

// The label a control is labelled by, where it has one, else its own name.
Heard HeardOf(QWidget* widget) {
    Heard heard;
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    if (face == nullptr) {
        return heard;
    }
    heard.role = face->role();
    heard.name = face->text(QAccessible::Name).toStdString();
    const auto labels = face->relations(QAccessible::Label);
    if (!labels.isEmpty() && labels.front().first != nullptr) {
        heard.name = labels.front().first->text(QAccessible::Name).toStdString();
    }
    return heard;
}

// The window's controls in template order.
QWidget* ControlAt(QWidget* window, int index) {
    const QList<QWidget*> controls = window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    return index < controls.size() ? controls[index] : nullptr;
}

void ClickButton(QWidget* window, int index) {
    auto* button = qobject_cast<QAbstractButton*>(ControlAt(window, index));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << button->text().toStdString();
    button->click();
}

QString LabelText(QWidget* window, int index) {
    auto* label = qobject_cast<QLabel*>(ControlAt(window, index));
    return label != nullptr ? label->text() : QString();
}

class QtCompareWindowTest : public testing::Test {
protected:
    void SetUp() override {
        folder = fixture::MakeTempFolder();
        ASSERT_FALSE(folder.empty());
        // The settings stay in the test's folder, as beside a built executable.
        ASSERT_TRUE(CreateFolder(folder + "/data"));
        ASSERT_TRUE(fixture::WriteFileBytes(
            folder + "/a.wav",
            fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(44100, 2, 16, 8))));
    }
    void TearDown() override {
        for (QWidget* window : QtTopLevelWindows()) {
            ADD_FAILURE() << "a top-level window was left behind: "
                          << window->windowTitle().toStdString();
        }
        fixture::RemoveFolder(folder);
    }
    std::string folder;
};

TEST_F(QtCompareWindowTest, OpensFromTheListEncodesAChoiceAndNamesEveryControl) {
    const DialogTemplate& compareTemplate = *FindDialogTemplate(CompareDialogName);
    bool checked = false;
    ConfigMain stored{};
    ASSERT_TRUE(EnsureQtApplication());
    PollQt(QtWindowOpen, [&] {
        DialogWindow* window = OpenDropDialog();
        CompareAfterJobThenClose(folder + "/a.wav", [&, window](QWidget* compare) {
            const QList<QWidget*> controls =
                compare->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
            ASSERT_EQ(controls.size(), compareTemplate.controlCount);
            using A = QAccessible;
            const struct {
                int index;
                QAccessible::Role role;
                const char* name;
            } expected[] = {
                {0, A::StaticText, "A :"},
                {1, A::StaticText, "A"},
                {2, A::StaticText, "B :"},
                {3, A::ComboBox, "B :"},
                {4, A::StaticText, "ogg size"},
                {5, A::StaticText, "ogg size"},
                {6, A::StaticText, "%"},
                {7, A::StaticText, "%"},
                {8, A::ProgressBar, "Encoding"},
                {9, A::Button, "Stop"},
                {10, A::StaticText, "Position :"},
                {11, A::Slider, "Position :"},
                {12, A::StaticText, "0:00.0"},
                {13, A::Button, "A"},
                {14, A::Button, "B"},
                {15, A::Button, "Loop start"},
                {16, A::Button, "Loop end"},
                {17, A::Button, "No loop"},
                {18, A::Button, "Use this quality"},
                {19, A::Button, "Blind test..."},
                {20, A::Button, "Close"},
            };
            ASSERT_EQ(std::size(expected), controls.size()) << "every control";
            for (const auto& control : expected) {
                SCOPED_TRACE(control.index);
                const Heard heard = HeardOf(controls[control.index]);
                EXPECT_EQ(heard.role, control.role);
                EXPECT_EQ(heard.name, control.name);
            }

            // The real box: 0.3, made on the worker, shown as the list shows it.
            auto* box = compare->findChild<QComboBox*>();
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(PickQtComboItem(box, 3));
            auto* size = qobject_cast<QLabel*>(controls[5]);
            PollQt([size] { return size->text() != QLatin1String("<-"); },
                   [&, window, compare, size] {
                       const std::vector<uint8_t> made = CompareEncodingAt(2);
                       EXPECT_FALSE(made.empty());
                       EXPECT_EQ(size->text().toStdString(),
                                 FormatResultsSize(static_cast<int64_t>(made.size())));
                       // The real button keeps it for the next drop; a drop meanwhile starts
                       // nothing.
                       ClickButton(compare, 18);
                       EXPECT_EQ(currentConfig.quality, 0.3f);
                       LoadConfigMain(stored);
                       EXPECT_EQ(stored.quality, 0.3f);
                       HandleDroppedFiles(window, {folder + "/a.wav"});
                       EXPECT_FALSE(batchJob.busy.load()) << "a drop taken";
                       checked = true;
                       SendKeyToQtWindow(compare, Qt::Key_Escape);
                   });
        });
    });
    RunQtProgram(folder);
    EXPECT_TRUE(checked);
}

// The blind test's controls, by their place in its template.
enum BlindIndex {
    TrialsBox = 1,
    TrialShown = 3,
    HearX = 6,
    XIsA = 7,
    Note = 10,
    Score = 12,
    SaveResult = 13,
    CloseBlind = 14,
};

// Answers "X is A" in each trial left once X was heard, in real time; then done.
void AnswerOnceHeard(QWidget* blind, int left, std::function<void()> done) {
    if (left == 0) {
        done();
        return;
    }
    ClickButton(blind, HearX);
    PollQt([blind] { return LabelText(blind, Note).startsWith(QLatin1String("X heard")); },
           [blind, left, done] {
               EXPECT_EQ(LabelText(blind, Score), QLatin1String("-")) << "a score before the end";
               ClickButton(blind, XIsA);
               AnswerOnceHeard(blind, left - 1, done);
           });
}

// The real buttons, five trials on a stream that plays in real time, the score only at the end,
// and the record saved through Qt's file box.
TEST_F(QtCompareWindowTest, ABlindTestOnTheRealButtonsIsSavedThroughTheFileBox) {
    const std::string record = folder + "/result.json";
    bool saved = false;
    ASSERT_TRUE(EnsureQtApplication());
    SetHeadlessSoundClock(true);
    PollQt(QtWindowOpen, [&] {
        CompareAfterJobThenClose(folder + "/a.wav", [&](QWidget* compare) {
            PollQt([] { return ShownQtWindowTitled(QStringLiteral("Blind test")); }, [&] {
                QWidget* blind = ShownQtWindowTitled(QStringLiteral("Blind test"));
                auto* trials = qobject_cast<QComboBox*>(ControlAt(blind, TrialsBox));
                ASSERT_NE(trials, nullptr);
                ASSERT_TRUE(PickQtComboItem(trials, 0));
                EXPECT_EQ(LabelText(blind, TrialShown), QLatin1String("1 / 5"));
                AnswerOnceHeard(blind, 5, [&, blind] {
                    EXPECT_TRUE(LabelText(blind, Score).contains(QLatin1String(" of 5 right, p = ")));
                    PollQt(
                        [] {
                            return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) !=
                                   nullptr;
                        },
                        [&] {
                            auto* box = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
                            box->selectFile(QString::fromStdString(record));
                            static_cast<QDialog*>(box)->accept();
                        });
                    ClickButton(blind, SaveResult);  // returns once the box has closed
                    const fixture::Bytes line = fixture::ReadFileBytes(record);
                    saved = !line.empty() && line.back() == '\n';
                    ClickButton(blind, CloseBlind);
                });
            });
            // The .ogg beside the source is B from the start.
            ClickButton(compare, 19);  // returns once the blind test has closed
            SendKeyToQtWindow(compare, Qt::Key_Escape);
        });
    });
    RunQtProgram(folder);
    SetHeadlessSoundClock(false);
    EXPECT_TRUE(saved);
}

}  // namespace
