// Control identifiers of the dialog templates, and the names of the resources.
#pragma once

// "DLG_DROP"
inline constexpr int ControlPlayWav = 1002;
inline constexpr int ControlPlayOgg = 1003;
inline constexpr int ControlProgress = 1004;
inline constexpr int ControlConfig = 1006;
inline constexpr int ControlCloseStop = 1034;
inline constexpr int ControlDropped = 1035;
inline constexpr int ControlFindCount = 1037;
inline constexpr int ControlOkCount = 1038;
inline constexpr int ControlErrorCount = 1039;
inline constexpr int ControlVersionLabel = 1040;
inline constexpr int ControlSkipCount = 1041;
inline constexpr int ControlResultsList = 1084;

// "DLG_CONFIG_MAIN"
inline constexpr int ControlQualityCombo = 1005;
inline constexpr int ControlPolicyCombo = 1006;

inline constexpr const char* DropDialogName = "DLG_DROP";
inline constexpr const char* ConfigDialogName = "DLG_CONFIG_MAIN";
inline constexpr const char* AppIconName = "0";
