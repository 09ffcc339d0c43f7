// The dialogs, laid out by the Qt backend from their templates and filled by the program, show
// every text whole: each static text and button caption, and each item of a closed drop-down
// list as its selected text, is no wider, in the font the control actually uses, than the room
// the style leaves for it. Checked here at scale 1, and in child processes at scale 2, with the
// first stand-in face hidden, so that the second one is used, and with both hidden, so that the
// desktop's font is.

#include "app/drop_window.h"
#include "batch/batch_job.h"
#include "platform/headless/headless_sound.h"
#include "platform/qt/qt_dialog.h"
#include "resources/resource_ids.h"
#include "tests/support/drop_window_support.h"
#include "tests/support/qt/qt_test_support.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Set in a child run: the device pixel ratio and the face it must have laid out with, or
// DesktopFamily for the application's own font.
constexpr const char* ExpectedRatioVariable = "VQ_TEXT_FIT_RATIO";
constexpr const char* ExpectedFamilyVariable = "VQ_TEXT_FIT_FAMILY";
constexpr const char* DesktopFamily = "desktop";

struct Overflow {
    std::string dialog;
    std::string text;
    int textWidth;
    int room;
};

struct Measured {
    std::vector<Overflow> overflows;
    int texts = 0;
    std::vector<QString> families;  // of every control measured
    qreal ratio = 0;
};

// A label draws inside its frame, less its margin on each side.
int LabelRoom(const QLabel* label) {
    return label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
}

// A push button draws its caption inside the contents rectangle that its style gives.
int ButtonRoom(const QPushButton* button) {
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    if (button->isDefault()) {
        option.features |= QStyleOptionButton::DefaultButton;
    }
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
}

// A closed drop-down list draws its selected text in the edit field, a pixel in on each side.
int ComboRoom(const QComboBox* combo) {
    QStyleOptionComboBox option;
    option.initFrom(combo);
    option.editable = combo->isEditable();
    option.subControls = QStyle::SC_All;
    const QRect field = combo->style()->subControlRect(QStyle::CC_ComboBox, &option,
                                                       QStyle::SC_ComboBoxEditField, combo);
    return field.width() - 2;
}

void Check(Measured& measured, const char* dialog, const QWidget* control, const QString& text,
           int room) {
    if (text.isEmpty()) {
        return;
    }
    const int width = control->fontMetrics().horizontalAdvance(text);
    ++measured.texts;
    measured.families.push_back(QFontInfo(control->font()).family());
    if (width > room) {
        measured.overflows.push_back({dialog, text.toStdString(), width, room});
    }
}

void Measure(Measured& measured, const char* dialog, QWidget* window) {
    measured.ratio = window->devicePixelRatioF();
    for (QLabel* label : window->findChildren<QLabel*>()) {
        Check(measured, dialog, label, label->text(), LabelRoom(label));
    }
    for (QPushButton* button : window->findChildren<QPushButton*>()) {
        Check(measured, dialog, button, button->text(), ButtonRoom(button));
    }
    for (QComboBox* combo : window->findChildren<QComboBox*>()) {
        for (int i = 0; i < combo->count(); ++i) {
            Check(measured, dialog, combo, combo->itemText(i), ComboRoom(combo));
        }
    }
}

QWidget* ShownConfigWidget() { return ShownQtWindowTitled(QStringLiteral("Config")); }

QWidget* ShownBlindTestWidget() { return ShownQtWindowTitled(QStringLiteral("Blind test")); }

// The blind test as it opens, and the longest texts its note, counter and score show.
void MeasureBlindTest(Measured& measured) {
    QWidget* blind = ShownBlindTestWidget();
    Measure(measured, "DLG_BLIND_TEST", blind);
    const QList<QLabel*> labels = blind->findChildren<QLabel*>();
    auto labelShowing = [&labels](const char* text) -> QLabel* {
        for (QLabel* label : labels) {
            if (label->text() == QLatin1String(text)) {
                return label;
            }
        }
        return nullptr;
    };
    QLabel* note = labelShowing("Listen to X, then answer");
    QLabel* trial = labelShowing("1 / 16");
    QLabel* score = labelShowing("-");
    ASSERT_TRUE(note != nullptr && trial != nullptr && score != nullptr);
    for (const char* text : {"X heard: X is A, or X is B?", "Refused: listen to X first",
                             "Answer taken back"}) {
        Check(measured, "DLG_BLIND_TEST", note, QLatin1String(text), LabelRoom(note));
    }
    Check(measured, "DLG_BLIND_TEST", trial, QStringLiteral("32 / 32"), LabelRoom(trial));
    Check(measured, "DLG_BLIND_TEST", score, QStringLiteral("32 of 32 right, p = 2.33e-10"),
          LabelRoom(score));
    SendKeyToQtWindow(blind, Qt::Key_Escape);
}

// After a job on folder/a.wav: the Compare dialog its row opens, measured with a quality
// chosen and encoded, then its blind test; then both are closed and the window too.
void MeasureCompareThenClose(Measured& measured, const std::string& folder) {
    CompareAfterJobThenClose(folder + "/a.wav", [&measured](QWidget* compare) {
        // The longest quality, chosen, shows in the closed box.
        compare->findChild<QComboBox*>()->setCurrentIndex(10);
        PollQt(
            [compare] {
                for (QLabel* label : compare->findChildren<QLabel*>()) {
                    if (label->text() == QStringLiteral("<-")) {
                        return false;  // still encoding
                    }
                }
                return true;
            },
            [&measured, compare] {
                Measure(measured, "DLG_COMPARE", compare);
                PollQt([] { return ShownBlindTestWidget() != nullptr; },
                       [&measured] { MeasureBlindTest(measured); });
                for (QPushButton* button : compare->findChildren<QPushButton*>()) {
                    if (button->text() == QLatin1String("Blind test...")) {
                        button->click();  // returns once the test has closed
                    }
                }
                SendKeyToQtWindow(compare, Qt::Key_Escape);
            });
    });
}

// Runs the program's window, measures it with "Close" and with "Stop" on the button that shows
// both, then opens the Config dialog, measures it and closes both.
Measured MeasureBothDialogs(const std::string& folder) {
    Measured measured;
    PollQt(QtWindowOpen, [&] {
        DialogWindow* window = OpenDropDialog();
        QWidget* main = QtDialogWidget(window);
        Measure(measured, "DLG_DROP", main);
        SetControlText(window, ControlCloseStop, "Stop");
        Check(measured, "DLG_DROP", QtControlWidget(window, ControlCloseStop), "Stop",
              ButtonRoom(static_cast<QPushButton*>(QtControlWidget(window, ControlCloseStop))));
        SetControlText(window, ControlCloseStop, "Close");

        PollQt([] { return ShownConfigWidget() != nullptr; }, [&] {
            QWidget* config = ShownConfigWidget();
            Measure(measured, "DLG_CONFIG_MAIN", config);
            SendKeyToQtWindow(config, Qt::Key_Escape);
        });
        QWidget* button = QtControlWidget(window, ControlConfig);
        ClickQtWidget(button, button->rect().center());  // returns once the dialog has ended
        MeasureCompareThenClose(measured, folder);
    });
    RunQtProgram(folder);
    return measured;
}

TEST(DialogTextFitTest, EveryTextFitsItsControl) {
    ASSERT_TRUE(EnsureQtApplication());
    const std::string folder = fixture::MakeTempFolder();
    ASSERT_TRUE(fixture::WriteFileBytes(
        folder + "/a.wav", fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(4410, 2, 16, 1))));
    const Measured measured = MeasureBothDialogs(folder);
    fixture::RemoveFolder(folder);

    for (const Overflow& overflow : measured.overflows) {
        ADD_FAILURE() << overflow.dialog << ": \"" << overflow.text << "\" needs "
                      << overflow.textWidth << " px, its control leaves " << overflow.room;
    }
    // The drop window's 11 static texts, 4 captions and "Stop"; the Config dialog's 2 static
    // texts, 2 captions and 13 list items; the Compare dialog's 9 static texts, 9 captions and
    // 11 list items; the blind test's 6 static texts, 8 captions, 6 list items and 5 longest
    // texts.
    EXPECT_EQ(measured.texts, 87);

    // Unless a child run hid them, a stand-in face: the set-up script installs both.
    QString expectedFamily = QString::fromUtf8(std::getenv(ExpectedFamilyVariable) ?: "");
    if (expectedFamily == QLatin1String(DesktopFamily)) {
        expectedFamily = QFontInfo(QApplication::font()).family();
    }
    for (const QString& family : measured.families) {
        if (!expectedFamily.isEmpty()) {
            EXPECT_EQ(family, expectedFamily);
        } else {
            EXPECT_TRUE(family == QtJapaneseFontSubstitutes[0] ||
                        family == QtJapaneseFontSubstitutes[1])
                << family.toStdString();
        }
    }
    if (const char* ratio = std::getenv(ExpectedRatioVariable)) {
        EXPECT_EQ(measured.ratio, std::atof(ratio));
    }
}

// A fontconfig set-up that is the system's less the first hiddenCount stand-in faces.
std::string WriteConfigWithoutStandIns(const std::string& folder, int hiddenCount) {
    const std::string path = folder + "/fonts" + std::to_string(hiddenCount) + ".conf";
    std::string text =
        "<?xml version=\"1.0\"?>\n<fontconfig>\n"
        "  <include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>\n"
        "  <selectfont><rejectfont>\n";
    for (int i = 0; i < hiddenCount; ++i) {
        text += std::string("    <pattern><patelt name=\"family\"><string>") +
                QtJapaneseFontSubstitutes[i] + "</string></patelt></pattern>\n";
    }
    text += "  </rejectfont></selectfont>\n</fontconfig>\n";
    return fixture::WriteFileBytes(path, fixture::TextBytes(text)) ? path : std::string();
}

struct ChildCase {
    const char* name;
    const char* scale;  // QT_SCALE_FACTOR
    int hiddenStandIns;
    const char* family;  // expected
};

TEST(DialogTextFitTest, FitsAtScaleTwoAndWithoutTheFirstStandInsToo) {
    const ChildCase cases[] = {
        {"scale 2", "2", 0, nullptr},
        {"second face", "1", 1, QtJapaneseFontSubstitutes[1]},
        {"second face at scale 2", "2", 1, QtJapaneseFontSubstitutes[1]},
        {"desktop font", "1", 2, DesktopFamily},
        {"desktop font at scale 2", "2", 2, DesktopFamily},
    };
    const std::string folder = fixture::MakeTempFolder();
    for (const ChildCase& child : cases) {
        SCOPED_TRACE(child.name);
        setenv("QT_SCALE_FACTOR", child.scale, 1);
        setenv(ExpectedRatioVariable, child.scale, 1);
        if (child.hiddenStandIns > 0) {
            const std::string fontConfig = WriteConfigWithoutStandIns(folder, child.hiddenStandIns);
            ASSERT_FALSE(fontConfig.empty());
            setenv("FONTCONFIG_FILE", fontConfig.c_str(), 1);
            setenv(ExpectedFamilyVariable, child.family, 1);
        }
        EXPECT_EQ(fixture::RunProgram({"/proc/self/exe",
                                       "--gtest_filter=DialogTextFitTest.EveryTextFitsItsControl"}),
                  0);
        for (const char* variable : {"QT_SCALE_FACTOR", ExpectedRatioVariable, "FONTCONFIG_FILE",
                                     ExpectedFamilyVariable}) {
            unsetenv(variable);
        }
    }
    fixture::RemoveFolder(folder);
}

}  // namespace
