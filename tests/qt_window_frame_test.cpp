// What the Qt backend asks of the window manager: the title-bar buttons that each template's
// styles give and no maximize button on these fixed-size dialogs, and message boxes wide
// enough that the title bar shows their caption whole.

#include "platform/qt/qt_dialog.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "tests/support/dialog_test_support.h"
#include "tests/support/qt/qt_test_support.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFontMetrics>
#include <QMessageBox>
#include <QStyle>

#include <string>

namespace {

struct FrameCase {
    const char* dialogName;
    bool minimize;
};

TEST(QtWindowFrameTest, TitleBarOffersOnlyTheTemplatesButtons) {
    ASSERT_TRUE(EnsureQtApplication());
    // The drop window's template has a minimize box, the Config dialog's none; both have the
    // system menu, whose close box is the way out.
    const FrameCase cases[] = {{DropDialogName, true}, {ConfigDialogName, false}};
    for (const FrameCase& frame : cases) {
        SCOPED_TRACE(frame.dialogName);
        const DialogTemplate* dialogTemplate = FindDialogTemplate(frame.dialogName);
        ASSERT_NE(dialogTemplate, nullptr);
        Qt::WindowFlags flags;
        QSize minimum, maximum, size;
        // Read at Init, on the dialog's thread, once the window is built.
        const DialogHandler readFrame = [&](DialogWindow* dialog, const DialogEvent& event) {
            if (event.message == DialogMessage::Init) {
                QWidget* window = QtDialogWidget(dialog);
                flags = window->windowFlags();
                minimum = window->minimumSize();
                maximum = window->maximumSize();
                size = window->size();
            }
            return false;
        };
        RunDialogWithBody(QtDialogBackend(), *dialogTemplate, nullptr, readFrame,
                          [](DialogWindow*) {});
        EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
        EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
        EXPECT_EQ(flags.testFlag(Qt::WindowMinimizeButtonHint), frame.minimize);
        EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
        EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
        // Fixed: the size hints tell the window manager that there is nothing to maximize.
        EXPECT_EQ(minimum, size);
        EXPECT_EQ(maximum, size);
    }
    EXPECT_TRUE(QtTopLevelWindows().isEmpty());
}

// What a title bar needs for a caption: the text in Qt's guess at the title font, bold as title
// bars mostly draw it, beside an icon and three buttons as tall as the bar.
int TitleBarWidthFor(const QString& caption, const QWidget* box) {
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const int square = box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box);
    return QFontMetrics(titleFont).horizontalAdvance(caption) + 4 * square;
}

struct BoxCase {
    const char* text;
    const char* caption;
    MessageButtons buttons;
};

TEST(QtWindowFrameTest, MessageBoxIsAsWideAsItsCaptionNeeds) {
    ASSERT_TRUE(EnsureQtApplication());
    const BoxCase cases[] = {
        {"Completed.", "wav -> ogg", MessageButtons::Ok},
        {"Error: Streaming", "ERROR", MessageButtons::Ok},
        {"/tmp/a.ogg", "Overwrite?", MessageButtons::YesNoCancel},
        {"Ok", "A caption far longer than the text of its box", MessageButtons::Ok},
    };
    for (const BoxCase& box : cases) {
        SCOPED_TRACE(box.caption);
        int width = 0;
        int needed = 0;
        std::string text;
        int buttons = 0;
        PollQt(
            [] {
                auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                return shown != nullptr && shown->isVisible();
            },
            [&] {
                auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (shown == nullptr) {
                    return;
                }
                width = shown->width();
                needed = TitleBarWidthFor(shown->windowTitle(), shown);
                text = shown->text().toStdString();
                buttons = static_cast<int>(shown->standardButtons());
                shown->button(box.buttons == MessageButtons::Ok ? QMessageBox::Ok
                                                                : QMessageBox::Cancel)
                    ->click();
            });
        RunDialogWithBody(QtDialogBackend(), TestDialogTemplate(), nullptr, {},
                          [&](DialogWindow* dialog) {
                              ShowMessageBox(dialog, box.text, box.caption, box.buttons,
                                             MessageIcon::Information);
                          });
        EXPECT_GE(width, needed);
        EXPECT_EQ(text, box.text);
        EXPECT_EQ(buttons, box.buttons == MessageButtons::Ok
                               ? static_cast<int>(QMessageBox::Ok)
                               : static_cast<int>(QMessageBox::Yes | QMessageBox::No |
                                                  QMessageBox::Cancel));
    }
    EXPECT_TRUE(QtTopLevelWindows().isEmpty());
}

}  // namespace
