// The program's dialog templates, "DLG_DROP", "DLG_CONFIG_MAIN", "DLG_COMPARE" and
// "DLG_BLIND_TEST", found by their names.
#pragma once

#include "platform/dialog.h"

#include <string_view>

// The template of that name, or nullptr for a name the program has no template for.
const DialogTemplate* FindDialogTemplate(std::string_view name);
