// Message boxes: a QMessageBox with the buttons, icon and caption the program asks for.

#include "platform/qt/qt_dialog_window.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QSpacerItem>
#include <QStyle>

#include <algorithm>

namespace {

// A window manager draws the caption in its title bar beside an icon and up to three buttons;
// Qt sizes a box to its text and buttons (and a caption with little room for those), so a
// short text cut a longer caption short ("wav -> ogg" became "w… g"). The title font is Qt's
// own guess at the manager's, in bold as title bars mostly are; each of the four sits in a
// square as tall as a title bar, and one more square's worth goes to the margins. Some bars
// centre the caption across their whole width (Wayland's own decorations do), so the room of
// the three buttons and a margin is kept on both sides; the icon fits in the left one's.
int CaptionWidth(const QMessageBox& box) {
    QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    titleFont.setBold(true);
    const int square = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    return QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + 8 * square;
}

// The box fixes its own size from its layout each time it shows, so the room is asked of the
// layout: a spacer of no height across the first row.
void MakeRoomForCaption(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (grid == nullptr) {
        return;
    }
    const QMargins margins = grid->contentsMargins();
    const int width = CaptionWidth(box) - margins.left() - margins.right();
    grid->addItem(new QSpacerItem(std::max(0, width), 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                  0, 0, 1, std::max(1, grid->columnCount()));
}

// The icon is a picture, which a reader cannot speak; its name says what it means.
void NameIconForScreenReaders(QMessageBox& box, MessageIcon icon) {
    const char* meaning = icon == MessageIcon::Question  ? "Question"
                          : icon == MessageIcon::Warning ? "Warning"
                                                         : "Information";
    for (QLabel* label : box.findChildren<QLabel*>()) {
        if (!label->pixmap().isNull()) {
            label->setAccessibleName(QString::fromLatin1(meaning));
        }
    }
}

}  // namespace

DialogAnswer MessageBoxQt(DialogWindow* owner, const std::string& text,
                          const std::string& caption, MessageButtons buttons, MessageIcon icon) {
    QMessageBox::Icon boxIcon = QMessageBox::Information;
    if (icon == MessageIcon::Question) {
        boxIcon = QMessageBox::Question;
    } else if (icon == MessageIcon::Warning) {
        boxIcon = QMessageBox::Warning;
    }
    QMessageBox box(boxIcon, DisplayText(caption), DisplayText(text), QMessageBox::NoButton,
                    AsQt(owner)->widget);
    box.setTextFormat(Qt::PlainText);  // the text is often a path
    box.setWindowModality(Qt::WindowModal);
    // A window-modal box makes itself a sheet, which Wayland's client-side decorations leave
    // without a title bar: no caption, and nothing to move it by. A dialog it stays, modal all
    // the same.
    box.setWindowFlags((box.windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    if (buttons == MessageButtons::YesNoCancel) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::Cancel);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
    }
    MakeRoomForCaption(box);
    NameIconForScreenReaders(box, icon);
    box.exec();
    switch (box.standardButton(box.clickedButton())) {
    case QMessageBox::Ok:
        return DialogAnswer::Ok;
    case QMessageBox::Yes:
        return DialogAnswer::Yes;
    case QMessageBox::No:
        return DialogAnswer::No;
    case QMessageBox::Cancel:
        return DialogAnswer::Cancel;
    default:
        return buttons == MessageButtons::YesNoCancel ? DialogAnswer::Cancel : DialogAnswer::Ok;
    }
}
