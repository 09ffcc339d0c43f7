// The Config dialog, "DLG_CONFIG_MAIN": the Vorbis quality and what to do about an existing Ogg
// file, opened on what config_main.bin holds and, on OK, saved there and made the live
// settings.
#pragma once

#include "platform/dialog.h"
#include "settings/config_file.h"

// The drop window's "Config" button, on the window's thread while no job runs. Runs the dialog
// modally, owned by owner, which it disables meanwhile. The owner is passed rather than looked
// up, since the settings know nothing of the window.
void RunConfigCommand(DialogWindow* owner);

// The dialog's procedure; its Init parameter is the address of the record to edit.
bool ConfigDialogProc(DialogWindow* dialog, const DialogEvent& event);
// Fills both lists and selects the record's values: the quality row that equals it exactly,
// none when no row does, and the policy, Overwrite for any value it does not know.
void FillConfigDialog(DialogWindow* dialog, const ConfigMain& config);
// Writes both selections into the record; the quality only when a row is selected.
void ReadConfigDialog(DialogWindow* dialog, ConfigMain& config);
