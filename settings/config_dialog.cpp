#include "settings/config_dialog.h"

#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"

#include <iterator>

namespace {

constexpr int QualityRowCount = static_cast<int>(std::size(QualityTable));
constexpr int PolicyCount = static_cast<int>(std::size(ExistingOggPolicyLabels));

// The record the open dialog edits, its Init parameter, from its Init until OK.
ConfigMain* editedConfig = nullptr;

bool QualityRowSelected(DialogWindow* dialog) {
    int row = GetComboSelection(dialog, ControlQualityCombo);
    return row >= 0 && row < QualityRowCount;
}

// A stored quality that is no row of the table opens the list without a selection. OK then
// waits for the user to choose a row rather than store a value nobody chose.
void HoldOkUntilQualityChosen(DialogWindow* dialog) {
    if (QualityRowSelected(dialog)) {
        return;
    }
    EnableControl(dialog, CommandOk, false);
}

// The user cannot clear a drop-down list's selection again, so OK stays usable from here on.
void ReleaseOkOnceQualityChosen(DialogWindow* dialog) {
    if (!QualityRowSelected(dialog)) {
        return;
    }
    EnableControl(dialog, CommandOk, true);
}

void HandleConfigCommand(DialogWindow* dialog, int id) {
    switch (id) {
    case CommandOk:
        // Enter may still reach us without a quality: it stands for no choice yet.
        if (!QualityRowSelected(dialog) || editedConfig == nullptr) {
            return;
        }
        ReadConfigDialog(dialog, *editedConfig);
        editedConfig = nullptr;
        EndModalDialog(dialog, 1);
        return;
    case CommandCancel:
        EndModalDialog(dialog, 0);
        return;
    default:
        return;
    }
}

}  // namespace

void RunConfigCommand(DialogWindow* owner) {
    const DialogTemplate* configTemplate = FindDialogTemplate(ConfigDialogName);
    if (owner == nullptr || configTemplate == nullptr) {
        return;
    }
    // From the file, not from currentConfig: the dialog shows what the next start would load.
    ConfigMain chosen = {0.1f, Overwrite};
    LoadConfigMain(chosen);
    int result = RunModalDialog(BackendOf(owner), *configTemplate, owner, ConfigDialogProc,
                                reinterpret_cast<intptr_t>(&chosen));
    // Only OK; -1, a dialog that could not be made, changes nothing either.
    if (result != 1) {
        return;
    }
    // The live settings follow the choice even when it could not be kept.
    SaveConfigMain(chosen);
    currentConfig.quality = chosen.quality;
    currentConfig.existingOggPolicy = chosen.existingOggPolicy;
}

bool ConfigDialogProc(DialogWindow* dialog, const DialogEvent& event) {
    switch (event.message) {
    case DialogMessage::Init:
        editedConfig = reinterpret_cast<ConfigMain*>(event.initParam);
        if (editedConfig != nullptr) {
            FillConfigDialog(dialog, *editedConfig);
        }
        HoldOkUntilQualityChosen(dialog);
        return true;
    case DialogMessage::Command:
        HandleConfigCommand(dialog, event.id);
        return true;
    case DialogMessage::Notify:
        if (event.id != ControlQualityCombo || event.code != ComboSelectionChanged) {
            return false;
        }
        ReleaseOkOnceQualityChosen(dialog);
        return true;
    case DialogMessage::Timer:
    case DialogMessage::DropFiles:
        break;
    }
    return false;
}

void FillConfigDialog(DialogWindow* dialog, const ConfigMain& config) {
    for (const QualityChoice& choice : QualityTable) {
        AddComboString(dialog, ControlQualityCombo, choice.label);
    }
    for (const char* label : ExistingOggPolicyLabels) {
        AddComboString(dialog, ControlPolicyCombo, label);
    }
    // Exact equality: the program only ever stores the table's own values, and a NaN matches
    // no row.
    for (int row = 0; row < QualityRowCount; ++row) {
        if (config.quality == QualityTable[row].value) {
            SetComboSelection(dialog, ControlQualityCombo, row);
            break;
        }
    }
    int policy = 0;
    if (config.existingOggPolicy == Skip) {
        policy = 1;
    } else if (config.existingOggPolicy == Ask) {
        policy = 2;
    }
    SetComboSelection(dialog, ControlPolicyCombo, policy);
}

void ReadConfigDialog(DialogWindow* dialog, ConfigMain& config) {
    int row = GetComboSelection(dialog, ControlQualityCombo);
    if (row >= 0 && row < QualityRowCount) {
        config.quality = QualityTable[row].value;
    }
    // A list position is the policy's value; the list always has a selection.
    int policy = GetComboSelection(dialog, ControlPolicyCombo);
    if (policy >= 0 && policy < PolicyCount) {
        config.existingOggPolicy = policy;
    }
}
