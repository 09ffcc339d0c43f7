// The Compare dialog on the Qt backend (offscreen): opened by a double-click on the real list
// after a job, a quality chosen in the real box and encoded, what a screen reader hears of each
// of its controls, and nothing left over once it closed.

#include "app/compare_window.h"
#include "app/drop_window.h"
#include "batch/batch_job.h"
#include "batch/results_list.h"
#include "platform/headless/headless_sound.h"
#include "platform/qt/qt_dialog.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "tests/support/qt_test_support.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLabel>

#include <string>
#include <vector>

namespace {

QWidget* ShownCompareWidget() { return ShownQtWindowTitled(QStringLiteral("Compare")); }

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

class QtCompareWindowTest : public testing::Test {
protected:
    void SetUp() override {
        folder = fixture::MakeTempFolder();
        ASSERT_FALSE(folder.empty());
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
    ASSERT_TRUE(EnsureQtApplication());
    PollQt(QtWindowOpen, [&] {
        DialogWindow* window = batchJob.dialog;
        AnswerNextQtMessageBox(DialogAnswer::Ok);  // "Completed."
        HandleDroppedFiles(window, {folder + "/a.wav"});
        PollQt(
            [window] {
                return !batchJob.busy.load() && IsControlEnabled(window, ControlConfig) &&
                       QApplication::activeModalWidget() == nullptr;
            },
            [&, window] {
                PollQt([] { return ShownCompareWidget() != nullptr; },
                       [&] {
                           QWidget* compare = ShownCompareWidget();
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
                               {19, A::Button, "Close"},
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
                                  [&, compare, size] {
                                      const std::vector<uint8_t> made = CompareEncodingAt(2);
                                      EXPECT_FALSE(made.empty());
                                      EXPECT_EQ(
                                          size->text().toStdString(),
                                          FormatResultsSize(static_cast<int64_t>(made.size())));
                                      checked = true;
                                      SendKeyToQtWindow(compare, Qt::Key_Escape);
                                  });
                       });
                // Returns once the dialog the double-click opened has ended.
                ASSERT_TRUE(QtBackendCase().doubleClickListRow(window, ControlResultsList, 0));
                CloseQtWindowFromFrame(QtDialogWidget(window));
            });
    });
    AppInstance instance;
    instance.dialogBackend = &QtDialogBackend();
    instance.soundBackend = &HeadlessSoundBackend();
    instance.executableFolder = folder;
    RunDropWindow(instance);
    EXPECT_TRUE(checked);
}

}  // namespace
