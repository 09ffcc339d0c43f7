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

struct ExpectedControl {
    int id;
    ControlClass controlClass;
    const char* text;
};

std::string Describe(int id, ControlClass controlClass, const char* text) {
    return std::to_string(id) + "/" + std::to_string(static_cast<int>(controlClass)) + "/" +
           (text ? text : "(none)");
}

// The order is the tab order, and the Qt backend builds the controls in it.
void ExpectControls(const DialogTemplate& dialog, const std::vector<ExpectedControl>& expected) {
    std::vector<std::string> actual, wanted;
    for (int i = 0; i < dialog.controlCount; ++i) {
        const ControlTemplate& c = dialog.controls[i];
        actual.push_back(Describe(c.id, c.controlClass, c.text));
    }
    for (const ExpectedControl& c : expected) {
        wanted.push_back(Describe(c.id, c.controlClass, c.text));
    }
    EXPECT_EQ(actual, wanted);
}

TEST(DialogTemplatesTest, ControlsComeInTemplateOrder) {
    const DialogTemplate* drop = FindDialogTemplate("DLG_DROP");
    ASSERT_NE(drop, nullptr);
    using C = ControlClass;
    ExpectControls(*drop, {
        {1084, C::ListView, nullptr}, {1002, C::Button, "Play WAV"},
        {1003, C::Button, "Play Ogg Vorbis"}, {1006, C::Button, "Config"},
        {1034, C::Button, "Close"}, {-1, C::Static, "Find"}, {1037, C::Static, "-"},
        {-1, C::Static, "Ok"}, {1038, C::Static, "-"}, {1035, C::Static, "-"},
        {-1, C::Static, "Dropped"}, {-1, C::Static, "Error"}, {1039, C::Static, "-"},
        {1040, C::Static, "-"}, {1004, C::Progress, nullptr}, {-1, C::Static, nullptr},
        {-1, C::Static, nullptr}, {-1, C::Static, "Skip"}, {1041, C::Static, "-"},
    });
    EXPECT_EQ(drop->caption, nullptr);

    const DialogTemplate* config = FindDialogTemplate("DLG_CONFIG_MAIN");
    ASSERT_NE(config, nullptr);
    ExpectControls(*config, {
        {1, C::Button, "OK"}, {2, C::Button, "Cancel"}, {-1, C::Static, "Quality :"},
        {-1, C::Static, "Existing Ogg File :"}, {1005, C::ComboBox, nullptr},
        {1006, C::ComboBox, nullptr},
    });
    EXPECT_STREQ(config->caption, "Config");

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
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
    EXPECT_EQ(GetExecutableFolder() + "/" + fs::path(path).filename().string(), path);
}

}  // namespace
