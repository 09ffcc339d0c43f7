// What a screen reader is told about a template's controls: a name and a role for each, taken
// from the template alone, as a Windows screen reader takes them from a dialog resource.

#include "platform/qt/qt_accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFrame>
#include <QLabel>

#include <limits>

namespace {

// Marks the etched lines, whose accessible interface is ours rather than Qt's.
constexpr const char* SeparatorProperty = "vqSeparator";

// A field: its name is its label's, and what it shows is its value, so that a reader says
// "Find, 3" rather than "3". A field without a label (the version) is named by its text.
class FieldAccessible final : public QAccessibleWidget {
public:
    explicit FieldAccessible(QLabel* label) : QAccessibleWidget(label, QAccessible::StaticText) {}

    QString text(QAccessible::Text kind) const override {
        const QString shown = static_cast<QLabel*>(widget())->text();
        const bool labelled = !widget()->accessibleName().isEmpty();
        if (kind == QAccessible::Name) {
            return labelled ? widget()->accessibleName() : shown;
        }
        if (kind == QAccessible::Value) {
            return labelled ? shown : QString();
        }
        return QAccessibleWidget::text(kind);
    }
};

QAccessibleInterface* TemplateAccessibleFactory(const QString& key, QObject* object) {
    if (key == QLatin1String("FieldLabel")) {
        return new FieldAccessible(static_cast<FieldLabel*>(object));
    }
    // The etched lines only set groups apart: a reader passes over a separator.
    if (key == QLatin1String("QFrame") && object->property(SeparatorProperty).toBool()) {
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Separator);
    }
    return nullptr;
}

// A label in the sense of a dialog resource: static text the program never addresses.
bool IsLabel(const ControlTemplate& control) {
    return control.controlClass == ControlClass::Static && control.id == -1 &&
           control.text != nullptr && control.text[0] != '\0' &&
           (control.style & StaticEtchedFrame) == 0;
}

// Shows its own text, which is then its name: a push button or a label.
bool NamedByOwnText(const ControlTemplate& control) {
    return control.controlClass == ControlClass::Button || IsLabel(control);
}

// "Quality :" names a box "Quality": the colon is layout, not a word to speak.
QString LabelName(const char* text) {
    QString name = DisplayText(text);
    while (name.endsWith(QLatin1Char(':')) || name.endsWith(QLatin1Char(' '))) {
        name.chop(1);
    }
    return name;
}

// The control that reads just before index on its own line: the nearest one whose right edge
// is at or left of index's left edge, with index's vertical centre within its height.
// Etched lines and hidden controls do not count. -1 for none.
int LeftNeighbour(const QtDialogWindow& dialog, const DialogTemplate& dialogTemplate, int index) {
    const QRect target = dialog.controls[index].widget->geometry();
    const int centre = target.center().y();
    int found = -1;
    int nearestRight = std::numeric_limits<int>::min();
    for (int i = 0; i < static_cast<int>(dialog.controls.size()); ++i) {
        const ControlTemplate& control = dialogTemplate.controls[i];
        const QRect rect = dialog.controls[i].widget->geometry();
        if (i == index || (control.style & StaticEtchedFrame) != 0 ||
            (control.style & StyleVisible) == 0 || rect.right() >= target.left() ||
            centre < rect.top() || centre > rect.bottom()) {
            continue;
        }
        if (rect.right() > nearestRight) {
            nearestRight = rect.right();
            found = i;
        }
    }
    return found;
}

// The label that names a control that shows no name of its own. A Windows reader takes the
// label just before the control in the template; that fails where a template lists its labels
// first (the Config dialog would call its quality box "Existing Ogg File") or after the field
// ("Dropped"), so the label that reads before it on its line comes first.
int NamingLabel(const QtDialogWindow& dialog, const DialogTemplate& dialogTemplate, int index) {
    const int left = LeftNeighbour(dialog, dialogTemplate, index);
    if (left != -1) {
        return IsLabel(dialogTemplate.controls[left]) ? left : -1;
    }
    if (index > 0 && IsLabel(dialogTemplate.controls[index - 1])) {
        return index - 1;
    }
    return -1;
}

}  // namespace

void InstallScreenReaderInterfaces() {
    static const bool installed = [] {
        QAccessible::installFactory(TemplateAccessibleFactory);
        return true;
    }();
    (void)installed;
}

void NameControlsForScreenReaders(QtDialogWindow& dialog, const DialogTemplate& dialogTemplate) {
    for (int i = 0; i < static_cast<int>(dialog.controls.size()); ++i) {
        const ControlTemplate& control = dialogTemplate.controls[i];
        QWidget* widget = dialog.controls[i].widget;
        if (control.controlClass == ControlClass::Static && (control.style & StaticEtchedFrame)) {
            widget->setProperty(SeparatorProperty, true);
            continue;
        }
        if (NamedByOwnText(control)) {
            continue;  // Qt names buttons and labels by their text, as it changes
        }
        QString name;
        const int label =
            control.accessibleName != nullptr ? -1 : NamingLabel(dialog, dialogTemplate, i);
        if (control.accessibleName != nullptr) {
            name = DisplayText(control.accessibleName);
        } else if (label != -1) {
            name = LabelName(dialogTemplate.controls[label].text);
        }
        if (name.isEmpty()) {
            continue;  // no label: a static field such as the version is named by its text
        }
        widget->setAccessibleName(name);
        // Readers on Linux name a box by the label it is labelled by, and show the box's
        // selection as its name.
        if (label != -1 && control.controlClass != ControlClass::Static) {
            static_cast<QLabel*>(dialog.controls[label].widget)->setBuddy(widget);
        }
    }
}
