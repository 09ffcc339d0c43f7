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
// Out of step with the screen: this counter stands between those of 1038 and 1039.
inline constexpr int ControlSkipCount = 1041;
inline constexpr int ControlResultsList = 1084;

// "DLG_CONFIG_MAIN"
inline constexpr int ControlQualityCombo = 1005;
// The same number as ControlConfig in the drop dialog. Ids need to be unique only within one
// dialog, so a handler has to know which dialog a command came from before it looks at the number.
inline constexpr int ControlPolicyCombo = 1006;

// "DLG_COMPARE"
inline constexpr int ControlCompareA = 1201;
inline constexpr int ControlCompareB = 1202;
inline constexpr int ControlCompareSize = 1203;
inline constexpr int ControlCompareRatio = 1204;
inline constexpr int ControlCompareProgress = 1205;
inline constexpr int ControlCompareStop = 1206;
inline constexpr int ControlComparePosition = 1207;
inline constexpr int ControlCompareTime = 1208;
inline constexpr int ControlCompareSideA = 1209;
inline constexpr int ControlCompareSideB = 1210;
inline constexpr int ControlCompareLoopStart = 1211;
inline constexpr int ControlCompareLoopEnd = 1212;
inline constexpr int ControlCompareLoopClear = 1213;
inline constexpr int ControlCompareUseQuality = 1214;
// Space: the other of A and B.
inline constexpr int CommandCompareOther = 1215;
// The number before this one, 1215, belongs to a command that no control in the Compare template
// carries, so looking it up as a control finds nothing.
inline constexpr int ControlCompareBlindTest = 1216;

// "DLG_BLIND_TEST"
inline constexpr int ControlBlindTrials = 1301;
inline constexpr int ControlBlindTrial = 1302;
inline constexpr int ControlBlindA = 1303;
inline constexpr int ControlBlindB = 1304;
inline constexpr int ControlBlindX = 1305;
inline constexpr int ControlBlindXIsA = 1306;
inline constexpr int ControlBlindXIsB = 1307;
inline constexpr int ControlBlindUndo = 1308;
inline constexpr int ControlBlindNote = 1309;
inline constexpr int ControlBlindScore = 1310;
inline constexpr int ControlBlindSave = 1311;

// The results list's context menu: its Play items issue the buttons' own commands.
inline constexpr int CommandCompareRow = 1101;

// Each template stores the constant below that names it, and FindDialogTemplate compares against
// that. Callers should pass these constants too, so that a renamed dialog is still found.
inline constexpr const char* DropDialogName = "DLG_DROP";
inline constexpr const char* ConfigDialogName = "DLG_CONFIG_MAIN";
inline constexpr const char* CompareDialogName = "DLG_COMPARE";
inline constexpr const char* BlindTestDialogName = "DLG_BLIND_TEST";
// The name is the text "0", not the number 0; FindIconResource compares it as a string.
inline constexpr const char* AppIconName = "0";
