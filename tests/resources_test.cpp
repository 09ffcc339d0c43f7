#include "platform/module_info.h"
#include "resources/app_icon.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "resources/version_resource.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

const ControlTemplate* FindControl(const DialogTemplate& dialog, int id) {
    for (int i = 0; i < dialog.controlCount; ++i) {
        if (dialog.controls[i].id == id) {
            return &dialog.controls[i];
        }
    }
    return nullptr;
}

// Every control the program drives by its identifier is there, of the class its calls need;
// the first control is the first tab stop, which takes the focus when the dialog opens.
TEST(DialogTemplatesTest, TheControlsTheProgramDrivesAreThereOfTheirClass) {
    using C = ControlClass;
    struct Case {
        const char* dialog;
        int id;
        ControlClass controlClass;
        const char* text;  // what it shows before the program sets it; nullptr: not looked at
    } cases[] = {
        {DropDialogName, ControlResultsList, C::ListView, nullptr},
        {DropDialogName, ControlPlayWav, C::Button, "Play WAV"},
        {DropDialogName, ControlPlayOgg, C::Button, "Play Ogg Vorbis"},
        {DropDialogName, ControlConfig, C::Button, "Config"},
        // The job's end writes "Close" back: the window must open as it ends.
        {DropDialogName, ControlCloseStop, C::Button, "Close"},
        {DropDialogName, ControlDropped, C::Static, nullptr},
        {DropDialogName, ControlFindCount, C::Static, nullptr},
        {DropDialogName, ControlOkCount, C::Static, nullptr},
        {DropDialogName, ControlSkipCount, C::Static, nullptr},
        {DropDialogName, ControlErrorCount, C::Static, nullptr},
        {DropDialogName, ControlVersionLabel, C::Static, nullptr},
        {DropDialogName, ControlProgress, C::Progress, nullptr},
        {ConfigDialogName, CommandOk, C::Button, "OK"},
        {ConfigDialogName, CommandCancel, C::Button, "Cancel"},
        {ConfigDialogName, ControlQualityCombo, C::ComboBox, nullptr},
        {ConfigDialogName, ControlPolicyCombo, C::ComboBox, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.dialog) + " " + std::to_string(c.id));
        const DialogTemplate* dialog = FindDialogTemplate(c.dialog);
        ASSERT_NE(dialog, nullptr);
        const ControlTemplate* control = FindControl(*dialog, c.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->controlClass, c.controlClass);
        if (c.text != nullptr) {
            ASSERT_NE(control->text, nullptr);
            EXPECT_STREQ(control->text, c.text);
        }
    }
    const DialogTemplate* drop = FindDialogTemplate(DropDialogName);
    ASSERT_NE(drop, nullptr);
    ASSERT_GT(drop->controlCount, 0);
    EXPECT_EQ(drop->controls[0].id, ControlResultsList);
    EXPECT_EQ(drop->caption, nullptr);
    const DialogTemplate* config = FindDialogTemplate(ConfigDialogName);
    ASSERT_NE(config, nullptr);
    EXPECT_STREQ(config->caption, "Config");

    // Looked up by the exact name only.
    EXPECT_EQ(FindDialogTemplate("DLG_OTHER"), nullptr);
    EXPECT_EQ(FindDialogTemplate("dlg_drop"), nullptr);
}

TEST(DialogTemplatesTest, ControlsAreVisibleChildrenWithDistinctIdentifiers) {
    for (const char* name : {DropDialogName, ConfigDialogName}) {
        SCOPED_TRACE(name);
        const DialogTemplate* dialog = FindDialogTemplate(name);
        ASSERT_NE(dialog, nullptr);
        EXPECT_STREQ(dialog->name, name);
        std::set<int> ids;
        int defaultButtons = 0;
        for (int i = 0; i < dialog->controlCount; ++i) {
            const ControlTemplate& c = dialog->controls[i];
            SCOPED_TRACE(i);
            EXPECT_EQ(c.style & (StyleChild | StyleVisible), StyleChild | StyleVisible);
            if (c.id != -1) {
                EXPECT_TRUE(ids.insert(c.id).second) << "identifier " << c.id << " twice";
            }
            if (c.style & ButtonDefault) {
                ++defaultButtons;
            }
            // Inside the dialog, or a backend lays the control out off the window.
            EXPECT_LE(c.x + c.width, dialog->width);
            if (c.controlClass != ControlClass::ComboBox) {
                EXPECT_LE(c.y + c.height, dialog->height);
            }
        }
        // Enter presses OK in the Config dialog; the drop window has no default button.
        EXPECT_EQ(defaultButtons, dialog->name == std::string(ConfigDialogName) ? 1 : 0);
    }
}

TEST(AppIconTest, IsThirtyTwoSquareInSixteenColours) {
    const IconImage* icon = FindIconResource(AppIconName);
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->width, 32);
    EXPECT_EQ(icon->height, 32);
    EXPECT_EQ(icon->paletteSize, 16);
    EXPECT_EQ(icon->palette[0] >> 24, 0u) << "entry 0 is the transparent background";
    std::set<int> used;
    for (int i = 0; i < icon->width * icon->height; ++i) {
        ASSERT_LT(icon->pixels[i], icon->paletteSize) << "pixel " << i;
        used.insert(icon->pixels[i]);
    }
    EXPECT_GT(used.size(), 2u) << "a picture, not a blank";
    EXPECT_EQ(FindIconResource("1"), nullptr);
}

// The build makes the numbers and the text from the project's version, 0.8.2.0.
TEST(VersionResourceTest, HoldsFileVersionZeroEightTwoZero) {
    EXPECT_EQ(versionResource.fixed.fileVersionMs, 0x00000008u);
    EXPECT_EQ(versionResource.fixed.fileVersionLs, 0x00020000u);
    EXPECT_STREQ(versionResource.fileVersion, "0, 8, 2, 0");
}

TEST(ModuleInfoTest, ExecutablePathAndFolder) {
    namespace fs = std::filesystem;
    std::string path = GetExecutablePath();
    ASSERT_FALSE(path.empty());
#if defined(_WIN32)
    // A drive's root, and the folder joined to the name with the system's separator.
    EXPECT_EQ(path.substr(1, 2), ":\\");
    EXPECT_TRUE(fs::exists(fs::path(std::u8string(path.begin(), path.end()))));
    EXPECT_EQ(GetExecutableFolder() + "\\" + fs::path(path).filename().string(), path);
    EXPECT_EQ(fs::path(path).filename().string(), "resources_test.exe");
#else
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
    EXPECT_EQ(GetExecutableFolder() + "/" + fs::path(path).filename().string(), path);
#endif
}

}  // namespace
