/*
 * Holds the program's dialogs as constant tables and finds one by its name. A control row gives
 * the id, class, text, style, extended style, then left, top, width and height, and in some rows a
 * closing name. Each DialogTemplate points to its control table and takes the count from the
 * table's own size, so rows can be added without touching a number. FindDialogTemplate walks
 * dialogTemplates, the list of what can be found. Nothing here changes at run time, so the
 * returned pointers stay valid.
 */
#include "resources/dialog_templates.h"

#include "resources/resource_ids.h"

#include <iterator>

namespace {

// Every control is a visible child; the tables below add only what sets a control apart.
constexpr uint64_t Child = StyleChild | StyleVisible;

// Japanese: the templates were laid out for a Japanese desktop, their texts are English.
constexpr int LanguageJapanese = 1041;
// The usual Windows number for normal type, on a scale where bold is 700.
constexpr int WeightNormal = 400;

// Captions and counters differ only in alignment: captions start at the left edge, while counters
// end at the right one, so that the units of stacked numbers line up.
constexpr uint64_t StaticLabel = Child | StaticLeft | StaticCenterImage | StyleGroup;
constexpr uint64_t StaticCounter = Child | StaticRight | StaticCenterImage | StyleGroup;

// Rows are not in screen order: "Skip" is listed last but sits at 234, between "Ok" at 222 and
// "Error" at 246. Captions and lines share the id -1, so they cannot be told apart by id; a
// control that code has to reach needs an id of its own. The list and the progress bar have no
// text, so they carry a closing name instead. The two Play buttons start disabled. The list and
// the right-hand buttons end at the same edge: 12 + 336 and 294 + 54 are both 348.
constexpr ControlTemplate dropControls[] = {
    {ControlResultsList, ControlClass::ListView, nullptr,
     Child | ListReport | ListShowSelectionAlways | ListAlignLeft | StyleBorder | StyleTabStop, 0,
     12, 42, 336, 156, "Results"},
    {ControlPlayWav, ControlClass::Button, "Play WAV",
     Child | ButtonPush | StyleTabStop | StyleDisabled, 0, 186, 216, 90, 18},
    {ControlPlayOgg, ControlClass::Button, "Play Ogg Vorbis",
     Child | ButtonPush | StyleTabStop | StyleDisabled, 0, 186, 240, 90, 18},
    {ControlConfig, ControlClass::Button, "Config", Child | ButtonPush | StyleTabStop, 0, 294, 216,
     54, 18},
    {ControlCloseStop, ControlClass::Button, "Close", Child | ButtonPush | StyleTabStop, 0, 294,
     240, 54, 18},
    {-1, ControlClass::Static, "Find", StaticLabel, 0, 12, 210, 15, 12},
    {ControlFindCount, ControlClass::Static, "-", StaticCounter, ExStaticEdge, 30, 210, 24, 12},
    {-1, ControlClass::Static, "Ok", StaticLabel, 0, 12, 222, 11, 12},
    {ControlOkCount, ControlClass::Static, "-", StaticCounter, ExStaticEdge, 30, 222, 24, 12},
    {ControlDropped, ControlClass::Static, "-", StaticLabel, ExStaticEdge, 48, 12, 300, 18},
    {-1, ControlClass::Static, "Dropped", StaticLabel, 0, 12, 12, 30, 18},
    {-1, ControlClass::Static, "Error", StaticLabel, 0, 12, 246, 18, 12},
    {ControlErrorCount, ControlClass::Static, "-", StaticCounter, ExStaticEdge, 30, 246, 24, 12},
    {ControlVersionLabel, ControlClass::Static, "-",
     Child | StaticCenter | StaticCenterImage | StyleGroup, ExStaticEdge, 60, 246, 108, 12},
    {ControlProgress, ControlClass::Progress, nullptr, Child | ProgressSmooth, 0, 60, 210, 108,
     12, "Progress"},
    // Two vertical lines that set the button groups apart.
    {-1, ControlClass::Static, nullptr, Child | StaticEtchedFrame, 0, 176, 210, 1, 48},
    {-1, ControlClass::Static, nullptr, Child | StaticEtchedFrame, 0, 284, 210, 1, 48},
    {-1, ControlClass::Static, "Skip", StaticLabel, 0, 12, 234, 18, 12},
    {ControlSkipCount, ControlClass::Static, "-", StaticCounter, ExStaticEdge, 30, 234, 24, 12},
};

// The combo boxes' heights are those of their opened lists. Both boxes, and the dialog with them,
// are 2 units wider than the original's 78 and 163: the stand-in faces for its Japanese font
// draw "0.1 (High Compress)" a few pixels wider than the closed box's text field.
constexpr ControlTemplate configControls[] = {
    {CommandOk, ControlClass::Button, "OK", Child | ButtonDefault | StyleTabStop, 0, 48, 72, 48,
     12},
    {CommandCancel, ControlClass::Button, "Cancel", Child | ButtonPush | StyleTabStop, 0, 102, 72,
     48, 12},
    {-1, ControlClass::Static, "Quality :", StaticLabel, 0, 12, 19, 60, 12},
    {-1, ControlClass::Static, "Existing Ogg File :", StaticLabel, 0, 12, 43, 60, 12},
    {ControlQualityCombo, ControlClass::ComboBox, nullptr,
     Child | ComboDropDownList | StyleVScroll | StyleTabStop, 0, 72, 18, 80, 306},
    {ControlPolicyCombo, ControlClass::ComboBox, nullptr,
     Child | ComboDropDownList | StyleVScroll | StyleTabStop, 0, 72, 42, 80, 258},
};

// Comparing a source (A) with its .ogg or an encoding at another quality (B). Labels left of
// what they name, so that a screen reader names each field and box by them.
constexpr uint64_t Button = Child | ButtonPush | StyleTabStop;
// The same bits as StaticLabel at present, but a separate constant for fields with an id, so the
// look of the captions can change without changing these fields.
constexpr uint64_t StaticField = Child | StaticLeft | StaticCenterImage | StyleGroup;
// The right-hand column runs from 250 to 302 and is shared by the ratio, Stop, the time and Close,
// so a wider text there has to fit 52 units or the whole column moves. The position bar and the
// progress bar both run from 44 to 236. Stop, "Use this quality" and "Blind test..." start
// disabled, so they do nothing until code enables them. Close has the id CommandCancel, the same
// as Cancel in the Config dialog. The combo box has no closing name, as the "B :" caption before
// it names it.
constexpr ControlTemplate compareControls[] = {
    {-1, ControlClass::Static, "A :", StaticLabel, 0, 8, 10, 34, 12},
    {ControlCompareA, ControlClass::Static, "-", StaticField, ExStaticEdge, 44, 10, 258, 12},
    {-1, ControlClass::Static, "B :", StaticLabel, 0, 8, 29, 34, 12},
    {ControlCompareB, ControlClass::ComboBox, nullptr,
     Child | ComboDropDownList | StyleVScroll | StyleTabStop | StyleGroup, 0, 44, 28, 110, 170},
    {-1, ControlClass::Static, "ogg size", StaticLabel, 0, 160, 29, 30, 12},
    {ControlCompareSize, ControlClass::Static, "-", StaticCounter, ExStaticEdge, 192, 29, 44,
     12},
    {-1, ControlClass::Static, "%", StaticLabel, 0, 240, 29, 8, 12},
    {ControlCompareRatio, ControlClass::Static, "-", StaticCounter, ExStaticEdge, 250, 29, 52,
     12},
    {ControlCompareProgress, ControlClass::Progress, nullptr, Child | ProgressSmooth, 0, 44, 48,
     192, 10, "Encoding"},
    {ControlCompareStop, ControlClass::Button, "Stop", Button | StyleDisabled | StyleGroup, 0,
     250, 46, 52, 14},
    {-1, ControlClass::Static, "Position :", StaticLabel, 0, 8, 66, 34, 12},
    {ControlComparePosition, ControlClass::TrackBar, nullptr, Child | StyleTabStop | StyleGroup,
     0, 44, 64, 192, 16},
    {ControlCompareTime, ControlClass::Static, "0:00.0", StaticCounter, ExStaticEdge, 250, 66,
     52, 12},
    {ControlCompareSideA, ControlClass::Button, "A", Button | StyleGroup, 0, 44, 88, 30, 14},
    {ControlCompareSideB, ControlClass::Button, "B", Button, 0, 78, 88, 30, 14},
    {ControlCompareLoopStart, ControlClass::Button, "Loop start", Button, 0, 118, 88, 48, 14},
    {ControlCompareLoopEnd, ControlClass::Button, "Loop end", Button, 0, 170, 88, 48, 14},
    {ControlCompareLoopClear, ControlClass::Button, "No loop", Button, 0, 222, 88, 48, 14},
    {ControlCompareUseQuality, ControlClass::Button, "Use this quality",
     Button | StyleDisabled | StyleGroup, 0, 44, 110, 80, 14},
    {ControlCompareBlindTest, ControlClass::Button, "Blind test...", Button | StyleDisabled, 0,
     130, 110, 64, 14},
    {CommandCancel, ControlClass::Button, "Close", Button, 0, 250, 110, 52, 14},
};

// No caption text: the drop window sets its title at run time.
// The blind test of A against the Compare dialog's B: X is one of them, drawn anew each trial,
// and nothing here tells which until the score.
constexpr ControlTemplate blindTestControls[] = {
    {-1, ControlClass::Static, "Trials :", StaticLabel, 0, 8, 10, 34, 12},
    {ControlBlindTrials, ControlClass::ComboBox, nullptr,
     Child | ComboDropDownList | StyleVScroll | StyleTabStop | StyleGroup, 0, 44, 8, 40, 120},
    {-1, ControlClass::Static, "Trial :", StaticLabel, 0, 122, 10, 30, 12},
    {ControlBlindTrial, ControlClass::Static, "1 / 16", StaticCounter, ExStaticEdge, 154, 10, 68,
     12},
    {ControlBlindA, ControlClass::Button, "A", Button | StyleGroup, 0, 8, 30, 30, 14},
    {ControlBlindB, ControlClass::Button, "B", Button, 0, 42, 30, 30, 14},
    {ControlBlindX, ControlClass::Button, "X", Button, 0, 76, 30, 30, 14},
    {ControlBlindXIsA, ControlClass::Button, "X is A", Button | StyleGroup, 0, 118, 30, 50, 14},
    {ControlBlindXIsB, ControlClass::Button, "X is B", Button, 0, 172, 30, 50, 14},
    {ControlBlindUndo, ControlClass::Button, "Undo", Button | StyleDisabled | StyleGroup, 0, 8,
     50, 50, 14},
    {ControlBlindNote, ControlClass::Static, "Listen to X, then answer", StaticField, 0, 64, 51,
     158, 12},
    {-1, ControlClass::Static, "Score :", StaticLabel, 0, 8, 72, 34, 12},
    {ControlBlindScore, ControlClass::Static, "-", StaticField, ExStaticEdge, 44, 72, 178, 12},
    {ControlBlindSave, ControlClass::Button, "Save result...",
     Button | StyleDisabled | StyleGroup, 0, 8, 94, 70, 14},
    {CommandCancel, ControlClass::Button, "Close", Button, 0, 172, 94, 50, 14},
};

// The one template with a minimize box and a client edge, and the one without a caption. The
// lowest controls end at 258 (246 + 12 for the counters, 240 + 18 for the buttons), which leaves
// 13 units below them. By the Windows convention dialog units grow with the font, so another face
// or size would change the size of the whole dialog.
constexpr DialogTemplate dropDialog = {
    DropDialogName,
    nullptr,
    StylePopup | StyleCaption | StyleSysMenu | StyleMinimizeBox | DialogModalFrame |
        DialogCenter | DialogSetFont,
    ExClientEdge,
    "MS UI Gothic",
    9,
    WeightNormal,
    false,
    CharsetShiftJis,
    357,
    271,
    LanguageJapanese,
    dropControls,
    static_cast<int>(std::size(dropControls)),
};

// The width of 165 goes with the combo boxes, which end at 72 + 80 = 152; widen them and this has
// to grow as well. Their heights of 306 and 258 may exceed the dialog's 95 because they count the
// opened lists. The buttons end at 72 + 12 = 84.
constexpr DialogTemplate configDialog = {
    ConfigDialogName,
    "Config",
    StylePopup | StyleCaption | StyleSysMenu | DialogModalFrame | DialogCenter | DialogSetFont,
    0,
    "MS UI Gothic",
    9,
    WeightNormal,
    false,
    CharsetShiftJis,
    165,
    95,
    LanguageJapanese,
    configControls,
    static_cast<int>(std::size(configControls)),
};

// Leaves a margin of 8 on each side: the widest rows end at 302 of 310, and the last row at 110 +
// 14 = 124 of 132. A control moved or added at the edge should keep to that.
constexpr DialogTemplate compareDialog = {
    CompareDialogName,
    "Compare",
    StylePopup | StyleCaption | StyleSysMenu | DialogModalFrame | DialogCenter | DialogSetFont,
    0,
    "MS UI Gothic",
    9,
    WeightNormal,
    false,
    CharsetShiftJis,
    310,
    132,
    LanguageJapanese,
    compareControls,
    static_cast<int>(std::size(compareControls)),
};

// Keeps the same margin of 8 as the Compare dialog: rows end at 222 of 230, the last one at 94 +
// 14 = 108 of 116. Undo and "Save result..." start disabled. The texts "1 / 16" and "Listen to X,
// then answer" are only what the fields hold until code sets them.
constexpr DialogTemplate blindTestDialog = {
    BlindTestDialogName,
    "Blind test",
    StylePopup | StyleCaption | StyleSysMenu | DialogModalFrame | DialogCenter | DialogSetFont,
    0,
    "MS UI Gothic",
    9,
    WeightNormal,
    false,
    CharsetShiftJis,
    230,
    116,
    LanguageJapanese,
    blindTestControls,
    static_cast<int>(std::size(blindTestControls)),
};

// A template that is missing from this list is never found, even if it is fully defined above. The
// order would matter only for two templates of the same name, where the first one wins.
constexpr const DialogTemplate* dialogTemplates[] = {&dropDialog, &configDialog, &compareDialog,
                                                      &blindTestDialog};

}  // namespace

const DialogTemplate* FindDialogTemplate(std::string_view name) {
    for (const DialogTemplate* dialogTemplate : dialogTemplates) {
        // Compares the characters, not the pointers, so a name built at run time matches as well.
        // Upper and lower case count as different.
        if (name == dialogTemplate->name) {
            return dialogTemplate;
        }
    }
    return nullptr;
}
