// The two dialog templates of the program, "DLG_DROP" and "DLG_CONFIG_MAIN".
#pragma once

#include "platform/dialog.h"

#include <string_view>

// The template of that name, or nullptr for a name the program has no template for.
const DialogTemplate* FindDialogTemplate(std::string_view name);
