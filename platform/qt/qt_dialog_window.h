// Inside the Qt backend: its record of a running dialog and the widget classes a template is
// built from.
#pragma once

#include "platform/dialog_backend.h"

#include <QComboBox>
#include <QDialog>
#include <QSlider>
#include <QString>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QEventLoop;
class QTimer;
struct QtDialogWindow;

// File names are bytes that need not be UTF-8, so every text keeps the exact bytes it was
// given; the widgets only show them decoded, with invalid bytes as replacement characters.
// List cells, header sections and combo items hold their bytes under this role.
inline constexpr int TextBytesRole = Qt::UserRole;

QString DisplayText(std::string_view bytes);
QVariant TextBytes(std::string_view bytes);
std::string TextBytesOf(const QVariant& data);  // empty for data that holds none

// The top-level window. Enter, Esc and the close box only become commands: the procedure
// alone decides whether the dialog ends, as with a Win32 dialog box. Enter and Space press
// the push button that has the focus; elsewhere Enter gives the default button's command.
class TemplateDialogWidget final : public QDialog {
public:
    TemplateDialogWidget(QtDialogWindow* dialog, QWidget* owner, Qt::WindowFlags flags);

    void reject() override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool acceptDrag(QDropEvent* event);
    bool pressWithEnter(QObject* watched, QKeyEvent* key);
    bool moveWithinGroup(QObject* watched, QKeyEvent* key);

    QtDialogWindow* dialog_;  // lives until the process ends
};

// A report-view list. Cells are stored by sub-item, which is the model column; the order in
// which columns were inserted is the order of the header's sections.
class ReportListView final : public QTreeWidget {
public:
    ReportListView(QWidget* parent, bool showSelectionAlways);

    uint32_t extendedStyle() const { return extendedStyle_; }
    void setExtendedStyle(uint32_t styles);
    bool fullRowSelect() const { return (extendedStyle_ & ListFullRowSelect) != 0; }
    bool showSelectionAlways() const { return showSelectionAlways_; }

    bool insertColumn(int index, ColumnAlign align, int width, const std::string& title,
                      int subItem);
    // Sub-item 0 is the row's own text and always exists; the others need a column.
    bool hasSubItem(int subItem) const;
    Qt::Alignment alignmentOf(int subItem) const;

    // While set, selection changes made by the program itself send no notification.
    bool quiet = false;

    // Rows as the program sees them: those in the tree, then the staged ones.
    int rowCount() const;
    QTreeWidgetItem* row(int index) const;
    // Inserts at index (at most rowCount()). A staged row waits outside the tree until
    // showStagedRows, so that a stream of rows is laid out once rather than once per row; a
    // row that is not staged goes into the tree at once, after the staged ones.
    void insertRow(int index, QTreeWidgetItem* item, bool staged);
    void showStagedRows();
    // Like LVM_DELETEALLITEMS this reports no item change.
    void removeAllRows();
    ~ReportListView() override;

    // Painted in grey over the empty area while the list holds no row.
    void setEmptyText(const std::string& text);
    const std::string& emptyText() const { return emptyText_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

public:
    // Opening a row: a double-click on it, a context menu asked for. Each hands its
    // notification code to notify; menuPoint is where the last menu was asked for (global).
    std::function<void(int code)> notify;
    QPoint menuPoint() const { return menuPoint_; }

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QPoint menuPoint_;
    std::string emptyText_;

    bool hasColumn(int subItem) const;

    QList<QTreeWidgetItem*> staged_;

    struct Column {
        int subItem;
        Qt::Alignment align;
    };
    std::vector<Column> columns_;  // in display order
    uint32_t extendedStyle_ = 0;
    bool showSelectionAlways_;
};

// Paints a report list's cells with their column's alignment, and its selection the way the
// list's styles ask for.
class ReportListDelegate final : public QStyledItemDelegate {
public:
    explicit ReportListDelegate(ReportListView* list) : QStyledItemDelegate(list), list_(list) {}

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;

private:
    ReportListView* list_;
};

// A drop-down list whose opened list is as tall as the template says.
class DropDownListCombo final : public QComboBox {
public:
    explicit DropDownListCombo(QWidget* parent);

    void setListHeight(int pixels) { listHeight_ = pixels; }
    void showPopup() override;

    // While set, selection changes made by the program itself send no notification.
    bool quiet = false;

private:
    int listHeight_ = 0;
};

struct QtControl {
    int id;
    ControlClass controlClass;
    QWidget* widget;
    int group;         // index of the control that starts its group
    std::string text;  // exactly as given; a combo box's text is that of its selected item
};

struct QtDialogWindow final : DialogWindow {
    DialogProc proc = nullptr;
    TemplateDialogWidget* widget = nullptr;  // null once the dialog has ended
    std::vector<QtControl> controls;         // in template order
    std::string title;
    std::map<int, QTimer*> timers;           // by the program's identifier
    QEventLoop* loop = nullptr;              // while the modal loop runs
    bool ending = false;                     // EndModalDialog was called
    int result = 0;
    bool dropsAccepted = false;
    bool waitCursorShown = false;
    std::vector<QObject*> shortcuts;  // the QShortcuts SetDialogShortcuts made
    // While calls from another thread stream in, the window holds its paint and the lists
    // their new rows, and shows them all at once when paintRelease fires.
    QTimer* paintRelease = nullptr;
    bool paintHeld = false;
};

// The record behind a dialog this backend made.
inline QtDialogWindow* AsQt(DialogWindow* dialog) { return static_cast<QtDialogWindow*>(dialog); }

// Holds paint as above: the window's requests to paint itself wait for the release.
void HoldDialogPaint(QtDialogWindow* dialog);
// Shows what was held: the staged rows, then one paint of whatever changed.
void ReleaseDialogPaint(QtDialogWindow* dialog);

// Hands a message to the procedure unless the dialog is ending; returns its answer.
bool DeliverDialogEvent(QtDialogWindow* dialog, const DialogEvent& event);
// The same, from the event loop, once the current event has been handled.
void PostDialogEvent(QtDialogWindow* dialog, DialogEvent event);

QtControl* FindQtControl(QtDialogWindow* dialog, int id);

// A context menu of the items, modal to the dialog, where the user asked for it on control id.
int PopupMenuQt(DialogWindow* dialog, int id, const std::vector<PopupMenuItem>& items);
bool SaveFileBoxQt(DialogWindow* owner, const std::string& caption, const std::string& folder,
                   const std::string& name, std::string& path);
// The local path a file URL names, byte for byte; empty for one that names no local file.
std::string LocalPathOf(const QUrl& url);

// A modal message box owned by the dialog, at least as wide as its caption needs in a title bar.
DialogAnswer MessageBoxQt(DialogWindow* owner, const std::string& text,
                          const std::string& caption, MessageButtons buttons, MessageIcon icon);

// Makes the window and its controls from the template; false when the template is unusable.
bool BuildDialogWidget(QtDialogWindow& dialog, const DialogTemplate& dialogTemplate,
                       QWidget* owner);

// A horizontal track bar; keys and page steps as a Win32 track bar has them.
class TrackBarSlider final : public QSlider {
public:
    explicit TrackBarSlider(QWidget* parent);

    // Sets the range, and the page step to a fifth of it; the position follows into it.
    void setTrackRange(int minimum, int maximum);

    // While set, moves made by the program itself send no notification.
    bool quiet = false;
};
