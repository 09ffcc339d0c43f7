// Building a window from a dialog template, and the widgets that make a Qt control behave
// like the Win32 control the template names.

#include "platform/qt/qt_dialog_window.h"

#include "platform/qt/qt_accessibility.h"
#include "platform/qt/qt_dialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHeaderView>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QUrl>

#include <algorithm>
#include <cstdint>

namespace {

// Dialog units per character cell: a quarter of the average character width across, an
// eighth of the character height down.
struct BaseUnits {
    int x;
    int y;
};

// Win32's MulDiv: the product divided with rounding to the nearest, halves away from zero.
int MulDiv(int value, int numerator, int denominator) {
    const int64_t product = static_cast<int64_t>(value) * numerator;
    const int64_t half = denominator / 2;
    return static_cast<int>(product >= 0 ? (product + half) / denominator
                                         : (product - half) / denominator);
}

// The template's face where the machine has it. A Japanese face that a Linux machine lacks gets
// a Japanese gothic stand-in whose widths the template's sizes hold; any other missing face,
// or none, the desktop's UI font.
QString DialogFontFamily(const DialogTemplate& dialogTemplate) {
    const QString family = QString::fromUtf8(dialogTemplate.fontName ? dialogTemplate.fontName : "");
    if ((dialogTemplate.style & DialogSetFont) == 0 || family.isEmpty()) {
        return {};
    }
    if (QFontDatabase::hasFamily(family)) {
        return family;
    }
    if (dialogTemplate.fontCharset == CharsetShiftJis) {
        for (const char* substitute : QtJapaneseFontSubstitutes) {
            if (QFontDatabase::hasFamily(QString::fromUtf8(substitute))) {
                return QString::fromUtf8(substitute);
            }
        }
    }
    return {};
}

QFont DialogFont(const DialogTemplate& dialogTemplate, const QString& family) {
    if (family.isEmpty()) {
        return QApplication::font();
    }
    QFont font(family);
    if (dialogTemplate.fontPoints > 0) {
        font.setPointSize(dialogTemplate.fontPoints);
    }
    const int weight = dialogTemplate.fontWeight > 0 ? dialogTemplate.fontWeight : 400;
    font.setWeight(static_cast<QFont::Weight>(std::clamp(weight, 1, 1000)));
    font.setItalic(dialogTemplate.fontItalic);
    return font;
}

// As Windows measures a dialog font: the average width of the 52 Latin letters, rounded, and
// the full character height.
BaseUnits BaseUnitsOf(const QFont& font) {
    const QFontMetrics metrics(font);
    const int extent = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return {std::max(1, (extent / 26 + 1) / 2), std::max(1, metrics.height())};
}

// Converts the edges rather than the sizes, so that controls that meet in dialog units meet
// in pixels too.
QRect ToPixels(const BaseUnits& units, int x, int y, int width, int height) {
    const int left = MulDiv(x, units.x, 4);
    const int top = MulDiv(y, units.y, 8);
    const int right = MulDiv(x + width, units.x, 4);
    const int bottom = MulDiv(y + height, units.y, 8);
    return QRect(left, top, std::max(0, right - left), std::max(0, bottom - top));
}

// Declared here, defined with the other widgets below.
QWidget* MakeTrackBar(QWidget* window, QtDialogWindow& dialog, int id);

DialogEvent CommandEvent(int id) {
    DialogEvent event;
    event.message = DialogMessage::Command;
    event.id = id;
    return event;
}

DialogEvent NotifyEvent(int id, int code) {
    DialogEvent event;
    event.message = DialogMessage::Notify;
    event.id = id;
    event.code = code;
    return event;
}

}  // namespace

// The local path a file URL names, byte for byte: toLocalFile goes through UTF-16 and turns
// bytes that are not UTF-8 into replacement characters, so the path is percent-decoded from
// its encoded form instead. Empty for a URL that names no local file.
std::string LocalPathOf(const QUrl& url) {
    if (!url.isLocalFile()) {
        return {};
    }
    // A file on another host is not under that path here.
    const QString host = url.host();
    if (!host.isEmpty() && host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
        return {};
    }
    const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
    const QByteArray path = QByteArray::fromPercentEncoding(encoded);
    // A zero byte would cut the path short wherever it is handed to the system.
    if (path.contains('\0')) {
        return {};
    }
    return path.toStdString();
}

namespace {

// Local paths of the dropped items, in the order given. Folders come without a trailing
// slash, as the shell hands them over, so that names relative to them come out right.
std::vector<std::string> LocalPaths(const QMimeData* data) {
    std::vector<std::string> paths;
    if (data == nullptr || !data->hasUrls()) {
        return paths;
    }
    for (const QUrl& url : data->urls()) {
        std::string path = LocalPathOf(url);
        while (path.size() > 1 && path.back() == '/') {
            path.pop_back();
        }
        if (!path.empty()) {
            paths.push_back(std::move(path));
        }
    }
    return paths;
}

Qt::FocusPolicy FocusPolicyOf(const ControlTemplate& control) {
    switch (control.controlClass) {
    case ControlClass::Button:
    case ControlClass::ListView:
    case ControlClass::ComboBox:
    case ControlClass::TrackBar:
        // A control without a tab stop still takes the focus when clicked.
        return (control.style & StyleTabStop) ? Qt::StrongFocus : Qt::ClickFocus;
    case ControlClass::Static:
    case ControlClass::Progress:
        break;
    }
    return Qt::NoFocus;
}

QWidget* MakeStatic(QWidget* window, const ControlTemplate& control, QRect& rect) {
    if (control.style & StaticEtchedFrame) {
        auto* frame = new QFrame(window);
        frame->setFrameShadow(QFrame::Sunken);
        if (rect.width() <= 3 && rect.height() > rect.width()) {
            frame->setFrameShape(QFrame::VLine);
            rect.setWidth(2);
        } else if (rect.height() <= 3) {
            frame->setFrameShape(QFrame::HLine);
            rect.setHeight(2);
        } else {
            frame->setFrameShape(QFrame::Box);
        }
        return frame;
    }

    // A static the program addresses shows a value; one it never addresses is a label.
    QLabel* label = control.id != -1 ? new FieldLabel(window) : new QLabel(window);
    // Paths are shown as they are, never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(DisplayText(control.text ? control.text : ""));
    Qt::Alignment horizontal = Qt::AlignLeft;
    if (control.style & StaticRight) {
        horizontal = Qt::AlignRight;
    } else if (control.style & StaticCenter) {
        horizontal = Qt::AlignHCenter;
    }
    const bool centerImage = (control.style & StaticCenterImage) != 0;
    label->setAlignment(horizontal | (centerImage ? Qt::AlignVCenter : Qt::AlignTop));
    label->setWordWrap(!centerImage);
    if (control.exStyle & ExStaticEdge) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
        label->setMargin(1);
    }
    label->setIndent(0);
    return label;
}

}  // namespace

TemplateDialogWidget::TemplateDialogWidget(QtDialogWindow* dialog, QWidget* owner,
                                           Qt::WindowFlags flags)
    : QDialog(owner, flags), dialog_(dialog) {}

void TemplateDialogWidget::reject() { PostDialogEvent(dialog_, CommandEvent(CommandCancel)); }

bool TemplateDialogWidget::event(QEvent* event) {
    // Qt asks for one paint of all that is dirty, and asks no more until it has had it; while
    // paint is held the release gives it.
    if (event->type() == QEvent::UpdateRequest && dialog_->paintHeld) {
        return true;
    }
    return QDialog::event(event);
}

void TemplateDialogWidget::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        // The default button's command, or CommandOk when the template names none.
        int command = CommandOk;
        for (const QtControl& control : dialog_->controls) {
            auto* button = qobject_cast<QPushButton*>(control.widget);
            if (button != nullptr && button->isDefault()) {
                command = button->isEnabled() ? control.id : -1;
                break;
            }
        }
        if (command != -1) {
            DeliverDialogEvent(dialog_, CommandEvent(command));
        }
        event->accept();
        return;
    }
    if (plain && event->key() == Qt::Key_Escape) {
        DeliverDialogEvent(dialog_, CommandEvent(CommandCancel));
        event->accept();
        return;
    }
    // QDialog's own handling would close the window on Esc behind the procedure's back.
    QWidget::keyPressEvent(event);
}

void TemplateDialogWidget::closeEvent(QCloseEvent* event) {
    event->ignore();
    PostDialogEvent(dialog_, CommandEvent(CommandCancel));
}

bool TemplateDialogWidget::acceptDrag(QDropEvent* event) {
    if (!dialog_->dropsAccepted || LocalPaths(event->mimeData()).empty()) {
        event->ignore();
        return false;
    }
    // Never take a move: the file manager would then delete the files it handed over.
    if (event->possibleActions() & Qt::CopyAction) {
        event->setDropAction(Qt::CopyAction);
    } else if (event->possibleActions() & Qt::LinkAction) {
        event->setDropAction(Qt::LinkAction);
    } else {
        event->ignore();
        return false;
    }
    event->accept();
    return true;
}

void TemplateDialogWidget::dragEnterEvent(QDragEnterEvent* event) { acceptDrag(event); }

void TemplateDialogWidget::dragMoveEvent(QDragMoveEvent* event) { acceptDrag(event); }

void TemplateDialogWidget::dropEvent(QDropEvent* event) {
    if (!acceptDrag(event)) {
        return;
    }
    // Like WM_DROPFILES, the message comes once the drag is over, so that the procedure may
    // open a message box without holding up the file manager.
    DialogEvent drop;
    drop.message = DialogMessage::DropFiles;
    drop.droppedPaths = LocalPaths(event->mimeData());
    PostDialogEvent(dialog_, std::move(drop));
}

bool TemplateDialogWidget::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (pressWithEnter(watched, key) || moveWithinGroup(watched, key)) {
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Enter on a push button presses it, as Space does, whichever button is the default. The key
// is taken even by a disabled button, so that it never falls through to the default either.
bool TemplateDialogWidget::pressWithEnter(QObject* watched, QKeyEvent* key) {
    const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    auto* button = qobject_cast<QPushButton*>(watched);
    if (!plain || button == nullptr ||
        (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)) {
        return false;
    }
    if (button->isEnabled()) {
        button->click();
    }
    return true;
}

// The arrow keys move the focus among the controls of a button's group, as the Win32 dialog
// manager does, instead of along the whole tab order.
bool TemplateDialogWidget::moveWithinGroup(QObject* watched, QKeyEvent* key) {
    int step = 0;
    if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Left) {
        step = -1;
    } else if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Right) {
        step = 1;
    }
    if (step == 0 || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return false;
    }

    const std::vector<QtControl>& controls = dialog_->controls;
    const int count = static_cast<int>(controls.size());
    int from = -1;
    for (int i = 0; i < count; ++i) {
        if (controls[i].widget == watched) {
            from = i;
            break;
        }
    }
    if (from < 0) {
        return false;
    }
    for (int offset = 1; offset < count; ++offset) {
        const QtControl& candidate = controls[((from + step * offset) % count + count) % count];
        if (candidate.group == controls[from].group && candidate.widget->isEnabled() &&
            !candidate.widget->isHidden() && candidate.widget->focusPolicy() != Qt::NoFocus) {
            candidate.widget->setFocus(step > 0 ? Qt::TabFocusReason : Qt::BacktabFocusReason);
            break;
        }
    }
    return true;
}

ReportListView::ReportListView(QWidget* parent, bool showSelectionAlways)
    : QTreeWidget(parent), showSelectionAlways_(showSelectionAlways) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setIndentation(0);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSortingEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    // Files dropped onto the list go to the window.
    setAcceptDrops(false);
    viewport()->setAcceptDrops(false);

    QHeaderView* sections = header();
    sections->setSectionsClickable(false);
    sections->setSectionsMovable(false);
    sections->setStretchLastSection(false);
    sections->setMinimumSectionSize(0);
    sections->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // A Win32 list starts without columns; the one a tree widget always has stays hidden
    // until a column shows sub-item 0.
    setColumnCount(1);
    headerItem()->setText(0, QString());
    sections->setSectionHidden(0, true);

    setItemDelegate(new ReportListDelegate(this));
}

ReportListView::~ReportListView() { qDeleteAll(staged_); }

int ReportListView::rowCount() const {
    return topLevelItemCount() + static_cast<int>(staged_.size());
}

QTreeWidgetItem* ReportListView::row(int index) const {
    const int shown = topLevelItemCount();
    if (index < 0 || index >= rowCount()) {
        return nullptr;
    }
    return index < shown ? topLevelItem(index) : staged_.at(index - shown);
}

void ReportListView::insertRow(int index, QTreeWidgetItem* item, bool staged) {
    if (rowCount() == 0 && !emptyText_.empty()) {
        viewport()->update();  // the hint goes, also where no row will cover it
    }
    const int shown = topLevelItemCount();
    if (staged && index >= shown) {
        staged_.insert(index - shown, item);
        return;
    }
    showStagedRows();
    insertTopLevelItem(index, item);
}

void ReportListView::showStagedRows() {
    if (!staged_.isEmpty()) {
        insertTopLevelItems(topLevelItemCount(), std::exchange(staged_, {}));
    }
}

void ReportListView::removeAllRows() {
    qDeleteAll(std::exchange(staged_, {}));
    // Taking the rows out one by one keeps the columns, which a model reset could lose.
    quiet = true;
    qDeleteAll(invisibleRootItem()->takeChildren());
    quiet = false;
    if (!emptyText_.empty()) {
        viewport()->update();
    }
}

void ReportListView::setEmptyText(const std::string& text) {
    emptyText_ = text;
    viewport()->update();
}

void ReportListView::paintEvent(QPaintEvent* event) {
    QTreeWidget::paintEvent(event);
    // Staged rows count: they are about to show, and the hint must not flash up meanwhile.
    if (emptyText_.empty() || rowCount() != 0) {
        return;
    }
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::PlaceholderText));
    // Centred across the list, a line below the header, where a first row would start.
    const int line = fontMetrics().height();
    const QRect area = viewport()->rect().adjusted(line / 2, line, -line / 2, 0);
    painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     DisplayText(emptyText_));
}

void ReportListView::setExtendedStyle(uint32_t styles) {
    extendedStyle_ = styles;
    setAllColumnsShowFocus(fullRowSelect());
    viewport()->update();
}

bool ReportListView::hasColumn(int subItem) const {
    return std::any_of(columns_.begin(), columns_.end(),
                       [&](const Column& column) { return column.subItem == subItem; });
}

bool ReportListView::hasSubItem(int subItem) const { return subItem == 0 || hasColumn(subItem); }

Qt::Alignment ReportListView::alignmentOf(int subItem) const {
    for (const Column& column : columns_) {
        if (column.subItem == subItem) {
            return column.align;
        }
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

bool ReportListView::insertColumn(int index, ColumnAlign align, int width, const std::string& title,
                                  int subItem) {
    // The cap keeps a wild sub-item from making millions of hidden model columns.
    constexpr int MaxSubItem = 1023;
    if (subItem < 0 || subItem > MaxSubItem || hasColumn(subItem)) {
        return false;
    }
    // As a list view does, an index past the end appends.
    index = std::clamp(index, 0, static_cast<int>(columns_.size()));
    const Qt::Alignment alignment =
        (align == ColumnAlign::Right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    columns_.insert(columns_.begin() + index, Column{subItem, alignment});

    QHeaderView* sections = header();
    const int oldCount = columnCount();
    if (oldCount <= subItem) {
        setColumnCount(subItem + 1);
        for (int logical = oldCount; logical <= subItem; ++logical) {
            headerItem()->setText(logical, QString());
        }
    }
    for (int logical = 0; logical < columnCount(); ++logical) {
        sections->setSectionHidden(logical, !hasColumn(logical));
    }
    headerItem()->setText(subItem, DisplayText(title));
    headerItem()->setData(subItem, TextBytesRole, TextBytes(title));
    headerItem()->setTextAlignment(subItem, alignment);
    sections->resizeSection(subItem, std::max(width, 0));
    // The columns in their order first; sub-items without a column stay hidden behind them.
    int visual = 0;
    for (const Column& column : columns_) {
        sections->moveSection(sections->visualIndex(column.subItem), visual++);
    }
    return true;
}

void ReportListView::mousePressEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!fullRowSelect() && index.isValid() && index.column() != 0) {
        // Without full-row select only the row's own text takes a click; elsewhere the click
        // lands on empty space.
        if ((event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)) == 0) {
            clearSelection();
        }
        setFocus(Qt::MouseFocusReason);
        event->accept();
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void ReportListDelegate::initStyleOption(QStyleOptionViewItem* option,
                                         const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    option->displayAlignment = list_->alignmentOf(index.column());
    const bool hideSelection = (!list_->fullRowSelect() && index.column() != 0) ||
                               (!list_->showSelectionAlways() && !list_->hasFocus());
    if (hideSelection) {
        option->state &= ~QStyle::State_Selected;
    }
}

DropDownListCombo::DropDownListCombo(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    // The menu-like popup of some styles ignores the number of visible rows.
    setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }"));
}

void DropDownListCombo::showPopup() {
    int rowHeight = count() > 0 ? view()->sizeHintForRow(0) : 0;
    if (rowHeight <= 0) {
        rowHeight = fontMetrics().height();
    }
    setMaxVisibleItems(std::max(1, listHeight_ / rowHeight));
    QComboBox::showPopup();
}

bool BuildDialogWidget(QtDialogWindow& dialog, const DialogTemplate& dialogTemplate,
                       QWidget* owner) {
    if (dialogTemplate.controlCount < 0 ||
        (dialogTemplate.controlCount > 0 && dialogTemplate.controls == nullptr) ||
        dialogTemplate.width < 0 || dialogTemplate.height < 0) {
        return false;
    }

    InstallScreenReaderInterfaces();
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint;
    flags |= (dialogTemplate.style & StyleCaption) ? Qt::WindowTitleHint : Qt::FramelessWindowHint;
    if (dialogTemplate.style & StyleSysMenu) {
        flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    }
    if (dialogTemplate.style & StyleMinimizeBox) {
        flags |= Qt::WindowMinimizeButtonHint;
    }
    auto* window = new TemplateDialogWidget(&dialog, owner, flags);
    // With an owner the owner takes no input while the dialog runs.
    window->setWindowModality(owner != nullptr ? Qt::WindowModal : Qt::NonModal);
    dialog.title = dialogTemplate.caption ? dialogTemplate.caption : "";
    window->setWindowTitle(DisplayText(dialog.title));
    window->setAcceptDrops(false);

    const QString family = DialogFontFamily(dialogTemplate);
    const QFont font = DialogFont(dialogTemplate, family);
    window->setFont(font);
    BaseUnits units = BaseUnitsOf(font);
    // The desktop's font in place of a face the template asked for and no stand-in: its digits,
    // blanks and colons run wider for its average letter than the templates' sizes allow
    // ("Existing Ogg File :" overran its label by 3 pixels in DejaVu Sans), so every control
    // gets one pixel more per character cell across, and the layout keeps its proportions.
    if ((dialogTemplate.style & DialogSetFont) != 0 && family.isEmpty()) {
        units.x += 1;
    }
    window->setFixedSize(ToPixels(units, 0, 0, dialogTemplate.width, dialogTemplate.height).size());

    int group = 0;
    QWidget* previousInTabOrder = nullptr;
    for (int i = 0; i < dialogTemplate.controlCount; ++i) {
        const ControlTemplate& control = dialogTemplate.controls[i];
        // The first control starts a group even without the style.
        if (i == 0 || (control.style & StyleGroup)) {
            group = i;
        }
        QRect rect = ToPixels(units, control.x, control.y, control.width, control.height);
        const std::string text = control.text ? control.text : "";
        const int id = control.id;
        QWidget* widget = nullptr;

        switch (control.controlClass) {
        case ControlClass::Button: {
            auto* button = new QPushButton(DisplayText(text), window);
            // Auto-default would make each button the default while it has the focus and
            // lose the template's own; the window's filter gives Enter to a focused button.
            button->setAutoDefault(false);
            button->setDefault((control.style & ButtonDefault) != 0);
            button->installEventFilter(window);
            QObject::connect(button, &QPushButton::clicked, window,
                             [&dialog, id] { DeliverDialogEvent(&dialog, CommandEvent(id)); });
            widget = button;
            break;
        }
        case ControlClass::Static:
            widget = MakeStatic(window, control, rect);
            break;
        case ControlClass::ListView: {
            auto* list =
                new ReportListView(window, (control.style & ListShowSelectionAlways) != 0);
            list->setFrameShape((control.style & StyleBorder) ? QFrame::StyledPanel
                                                              : QFrame::NoFrame);
            list->notify = [&dialog, id](int code) {
                DeliverDialogEvent(&dialog, NotifyEvent(id, code));
            };
            QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged,
                             window, [&dialog, id, list] {
                                 if (!list->quiet) {
                                     DeliverDialogEvent(&dialog, NotifyEvent(id, ListItemChanged));
                                 }
                             });
            widget = list;
            break;
        }
        case ControlClass::Progress: {
            auto* bar = new QProgressBar(window);
            bar->setRange(0, 100);
            bar->setValue(0);
            bar->setTextVisible(false);
            widget = bar;
            break;
        }
        case ControlClass::ComboBox: {
            // The template's height is that of the opened list; the closed box is as tall
            // as its font needs.
            auto* combo = new DropDownListCombo(window);
            const int closedHeight = combo->sizeHint().height();
            combo->setListHeight(std::max(0, rect.height() - closedHeight));
            rect.setHeight(closedHeight);
            // Not activated, which comes again when the user picks the item already selected:
            // the notification tells of a change.
            QObject::connect(combo, &QComboBox::currentIndexChanged, window, [&dialog, id, combo] {
                if (!combo->quiet) {
                    DeliverDialogEvent(&dialog, NotifyEvent(id, ComboSelectionChanged));
                }
            });
            widget = combo;
            break;
        }
        case ControlClass::TrackBar:
            widget = MakeTrackBar(window, dialog, id);
            break;
        }

        widget->setGeometry(rect);
        widget->setFocusPolicy(FocusPolicyOf(control));
        widget->setEnabled((control.style & StyleDisabled) == 0);
        if ((control.style & StyleVisible) == 0) {
            widget->hide();
        }
        if (widget->focusPolicy() != Qt::NoFocus) {
            if (previousInTabOrder != nullptr) {
                QWidget::setTabOrder(previousInTabOrder, widget);
            }
            previousInTabOrder = widget;
        }
        // A drop-down list's text is that of its selection, never the template's.
        const bool ownText = control.controlClass != ControlClass::ComboBox;
        dialog.controls.push_back(
            QtControl{id, control.controlClass, widget, group, ownText ? text : std::string()});
    }

    NameControlsForScreenReaders(dialog, dialogTemplate);
    dialog.widget = window;
    return true;
}

TrackBarSlider::TrackBarSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setTickPosition(QSlider::NoTicks);
    setSingleStep(1);
    setTrackRange(0, 100);
}

void TrackBarSlider::setTrackRange(int minimum, int maximum) {
    setRange(minimum, maximum);
    setPageStep(std::max(1, (maximum - minimum) / 5));
}

namespace {

QWidget* MakeTrackBar(QWidget* window, QtDialogWindow& dialog, int id) {
    auto* track = new TrackBarSlider(window);
    // Every move the user makes, the thumb dragged among them, tells of the new position; a
    // change the program made itself (quiet, or a range that pulled the position in) does not.
    QObject::connect(track, &QSlider::valueChanged, window, [&dialog, id, track] {
        if (!track->quiet) {
            DeliverDialogEvent(&dialog, NotifyEvent(id, TrackBarMoved));
        }
    });
    return track;
}

}  // namespace

void ReportListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    // The press before it selected the row; on empty space there is no row to open.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid() &&
        notify) {
        notify(ListDoubleClicked);
    }
}

void ReportListView::contextMenuEvent(QContextMenuEvent* event) {
    if (event->reason() == QContextMenuEvent::Mouse) {
        menuPoint_ = event->globalPos();
    } else {
        // From the keyboard: beside the selected row, or the middle of the list without one.
        QRect at = viewport()->rect();
        for (QTreeWidgetItem* item : selectedItems()) {
            at = visualItemRect(item);
            break;
        }
        menuPoint_ = viewport()->mapToGlobal(QPoint(at.left() + 8, at.center().y()));
    }
    event->accept();
    if (notify) {
        notify(ListContextMenu);
    }
}
