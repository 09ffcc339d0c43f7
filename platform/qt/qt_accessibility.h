// Inside the Qt backend: what a screen reader is told about a dialog built from a template.
#pragma once

#include "platform/qt/qt_dialog_window.h"

#include <QLabel>

// A static control that shows a value: a counter, the dropped path, the version. A class of its
// own, so that its accessible interface is ours: its label's name, and its text as the value.
class FieldLabel final : public QLabel {
    Q_OBJECT

public:
    using QLabel::QLabel;
};

// Before the first widget is made: Qt asks for a widget's accessible interface already while
// the widget is being set up, and keeps the first one it was given.
void InstallScreenReaderInterfaces();

// Gives every control of the built dialog the name and role a screen reader speaks: buttons
// and labels their text, a field the label that reads before it (a counter "Find"), a box that
// label as its label, the rest the template's accessible name; a field's text is its value.
void NameControlsForScreenReaders(QtDialogWindow& dialog, const DialogTemplate& dialogTemplate);
