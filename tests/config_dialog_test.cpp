// The Config dialog, opened from the drop window's "Config" button: what it shows for the file
// it finds, what OK, Cancel and Esc leave in config_main.bin and in the live settings, OK held
// back while no quality row is chosen, and the same on real Qt widgets.

#include "app/drop_window.h"
#include "batch/batch_job.h"
#include "batch/ogg_encoder.h"
#include "batch/wav_reader.h"
#include "platform/file_system.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_sound.h"
#include "platform/qt/qt_dialog.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "settings/config_dialog.h"
#include "settings/config_file.h"
#include "tests/support/drop_window_support.h"
#include "tests/support/qt/qt_test_support.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the drop window and its Config dialog, then compares the bytes of the settings file and
// currentConfig with the expected values. In the headless tests a body gets the open window,
// OpenConfig brings up the dialog, rows are chosen, and PressAndWaitForEnd closes it; the file and
// the live settings are read after that, once the command has run to its end. The last test does
// the same on Qt widgets, with callbacks queued by PollQt before the call that blocks. The fixture
// gives each test its own folder tree, while currentConfig and the headless answerer are global.
const HeadlessControl& Combo(const HeadlessDialogState& state, int id) {
    static const HeadlessControl none;
    const HeadlessControl* control = FindHeadlessControl(state, id);
    return control != nullptr ? *control : none;
}

// Presses "Config" and gives the dialog once it is open.
DialogWindow* OpenConfig(DialogWindow* window) {
    // This function returns a value, so a fatal ASSERT cannot be used here. The failure is
    // recorded and null returned, and the caller's own ASSERT_NE ends its body.
    if (!InjectHeadlessCommand(window, ControlConfig)) {
        ADD_FAILURE() << "Config was refused";
        return nullptr;
    }
    DialogWindow* config = WaitForHeadlessDialog(ConfigDialogName);
    EXPECT_NE(config, nullptr);
    return config;
}

// Presses id on the dialog, then waits until the window has finished the Config command: a
// call carried over to the window is served only once the command's handler has returned.
bool PressAndWaitForEnd(DialogWindow* window, DialogWindow* config, int id) {
    // A refused command would never end the dialog, so the wait is skipped and false returned at
    // once.
    if (!InjectHeadlessCommand(config, id) || !WaitForHeadlessDialogEnd(config)) {
        return false;
    }
    // The returned state is dropped because the call is made for its wait. Without it a test could
    // look at the file or currentConfig while the handler is still running.
    GetHeadlessDialogState(window);
    return true;
}

// Lays out a temporary root with bin as the program's folder, bin/data for its settings and snd
// for the sounds that are dropped.
class ConfigDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fixture::MakeTempFolder();
        // Checked before the paths are built: an empty root would turn them into "/bin" and "/snd"
        // at the top of the file system.
        ASSERT_FALSE(root.empty());
        bin = root + "/bin";
        data = bin + "/data";
        snd = root + "/snd";
        ASSERT_TRUE(CreateFolder(data));
        ASSERT_TRUE(CreateFolder(snd));
    }
    void TearDown() override {
        // The answerer is global and may hold references to a test's locals, as the one that fills
        // questions does. Clearing it keeps a later test from calling into a dead frame.
        SetHeadlessAnswerer({});
        fixture::RemoveFolder(root);
    }

    // Built from data at each call, so a test that points data at another folder moves this path
    // and FileText along with it.
    std::string ConfigFile() const { return data + "/config_main.bin"; }
    // Copies by iterators, so zero bytes in the file are kept and the size is the file's true
    // length.
    std::string FileText() const {
        fixture::Bytes bytes = fixture::ReadFileBytes(ConfigFile());
        return std::string(bytes.begin(), bytes.end());
    }
    // A failed ASSERT inside body leaves just the body, so checks placed after Run are still
    // carried out.
    int Run(const std::function<void(DialogWindow*)>& body) const {
        return RunHeadlessProgram(bin, body);
    }

    std::string root, bin, data, snd;
};

// Cancel comes first, to show that opening the dialog creates no file. The second opening presses
// OK with the rows untouched, so what is written are the defaults.
TEST_F(ConfigDialogTest, FirstRunShowsTheDefaultsCancelWritesNothingAndOkWritesThem) {
    // As installed: no data folder beside the program, and no settings folder of the user's
    // yet either.
    ASSERT_EQ(rmdir(data.c_str()), 0);
    const char* configHome = getenv("XDG_CONFIG_HOME");
    // Copied before setenv, which may invalidate the text getenv pointed to. Afterwards configHome
    // serves just to tell whether the variable was set.
    const std::string savedConfigHome = configHome != nullptr ? configHome : "";
    setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    // With no data folder beside the program, settings are expected under XDG_CONFIG_HOME. Moving
    // data there makes ConfigFile() look in the right place.
    data = root + "/config/velmorandquist";
    Run([&](DialogWindow* window) {
        DialogWindow* config = OpenConfig(window);
        ASSERT_NE(config, nullptr);
        HeadlessDialogState state = GetHeadlessDialogState(config);
        EXPECT_EQ(state.title, "Config");
        EXPECT_EQ(Combo(state, ControlQualityCombo).comboItems,
                  (std::vector<std::string>{"0.1 (High Compress)", "0.2", "0.3", "0.4", "0.5",
                                            "0.6", "0.7", "0.8", "0.9", "1.0 (High Quality)"}));
        EXPECT_EQ(Combo(state, ControlPolicyCombo).comboItems,
                  (std::vector<std::string>{"Overwrite", "Skip", "Ask"}));
        EXPECT_EQ(Combo(state, ControlQualityCombo).comboSelection, 0);  // "0.1 (High Compress)"
        EXPECT_EQ(Combo(state, ControlPolicyCombo).comboSelection, 0);   // "Overwrite"
        EXPECT_TRUE(ControlEnabledOf(state, CommandOk));
        // Modal to the drop window, which waits disabled.
        EXPECT_FALSE(GetHeadlessDialogState(window).enabled);
        EXPECT_FALSE(InjectHeadlessDrop(window, {snd}));

        ASSERT_TRUE(PressAndWaitForEnd(window, config, CommandCancel));
        EXPECT_TRUE(GetHeadlessDialogState(window).enabled);
        EXPECT_FALSE(fixture::FileExists(ConfigFile()));

        config = OpenConfig(window);
        ASSERT_NE(config, nullptr);
        ASSERT_TRUE(PressAndWaitForEnd(window, config, CommandOk));
        // 0x3DCCCCCD is the bit pattern of 0.1f, the quality of row 0. Comparing bits catches a
        // value that is merely close.
        EXPECT_EQ(FileText(), ConfigFileBytesOfBits(0x3DCCCCCD, 0));
        // A literal length, since the line above compares against what a helper builds.
        EXPECT_EQ(FileText().size(), 31u);
    });
    // Saving must not have brought back the folder beside the program.
    EXPECT_FALSE(PathEntryExists(bin + "/data"));
    // A variable that was unset is removed again, not left behind as an empty string.
    if (configHome != nullptr) {
        setenv("XDG_CONFIG_HOME", savedConfigHome.c_str(), 1);
    } else {
        unsetenv("XDG_CONFIG_HOME");
    }
}

TEST_F(ConfigDialogTest, ChosenQualityAndPolicyAreSavedAndTheNextJobUsesThem) {
    ASSERT_TRUE(fixture::WriteFileBytes(snd + "/kick.wav", fixture::MakeSmallWav(2, 16, 44100)));
    // An output that already exists gives the Ask policy something to ask about. Its text is no
    // Ogg stream, so the IsOggFile check at the end proves it was replaced.
    ASSERT_TRUE(fixture::WriteFileBytes(snd + "/kick.ogg", fixture::TextBytes("previous")));
    std::vector<std::string> questions;
    // Records and accepts the overwrite question alone; other boxes get their default answer, so
    // they neither stall the run nor add to the list.
    SetHeadlessAnswerer([&](const std::string& text, const std::string& caption,
                            MessageButtons buttons, MessageIcon) {
        if (caption == "Overwrite?") {
            questions.push_back(text);
            return DialogAnswer::Yes;
        }
        return DefaultHeadlessAnswer(buttons);
    });
    Run([&](DialogWindow* window) {
        DialogWindow* config = OpenConfig(window);
        ASSERT_NE(config, nullptr);
        // Row n stands for (n + 1) / 10, so row 6 is 0.7, stored as the bits 0x3F333333.
        ASSERT_TRUE(SetComboSelection(config, ControlQualityCombo, 6));  // "0.7"
        ASSERT_TRUE(SetComboSelection(config, ControlPolicyCombo, 2));   // "Ask"
        ASSERT_TRUE(PressAndWaitForEnd(window, config, CommandOk));
        EXPECT_EQ(FileText(), ConfigFileBytesOfBits(0x3F333333, 2));
        EXPECT_EQ(currentConfig.quality, 0.7f);
        EXPECT_EQ(currentConfig.existingOggPolicy, Ask);

        ASSERT_TRUE(InjectHeadlessDrop(window, {snd + "/kick.wav"}));
        ASSERT_TRUE(WaitForIdle(window));
        // Reads the settings kept with the job, not currentConfig, to show that the job itself
        // took up the new quality.
        EXPECT_EQ(batchJob.atStart.config.quality, 0.7f);
    });
    // Comparing the whole list also checks the count: one question, with the output's path as its
    // text.
    EXPECT_EQ(questions, std::vector<std::string>{snd + "/kick.ogg"});
    EXPECT_TRUE(fixture::IsOggFile(snd + "/kick.ogg"));
}

// What the window writes after Config's OK is the encoder's stream at the quality chosen there,
// byte for byte, on one worker and on several.
TEST_F(ConfigDialogTest, TheNextDropWritesTheStreamOfTheQualitySaved) {
    // The same bytes go into probe.wav, a.wav and b.wav, so a single expected stream serves for
    // all three outputs.
    const fixture::Bytes wav =
        fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(30000, 2, 16, 9));
    PcmSound sound;
    ASSERT_TRUE(fixture::WriteFileBytes(snd + "/probe.wav", wav));
    ASSERT_TRUE(ReadWavFile(snd + "/probe.wav", sound));
    std::atomic<bool> stop{false};
    std::atomic<int32_t> percent{0};
    std::vector<uint8_t> expected;
    ASSERT_TRUE(EncodeOggVorbisToMemory(sound, 0.8f, stop, percent, expected));
    ReleasePcmSound(sound);
    std::vector<uint8_t> atOtherQuality;
    ASSERT_TRUE(ReadWavFile(snd + "/probe.wav", sound));
    ASSERT_TRUE(EncodeOggVorbisToMemory(sound, 0.3f, stop, percent, atOtherQuality));
    ReleasePcmSound(sound);
    // If both qualities gave the same stream, the comparison below would pass even with the wrong
    // quality in use.
    ASSERT_NE(expected, atOtherQuality) << "the qualities would not be told apart";

    for (int jobs : {1, 4}) {
        SCOPED_TRACE(jobs);
        // Puts 0.3 back before each round, so the 0.8 found later comes from that round's OK.
        // Overwrite lets the second round replace the first round's outputs without a question.
        ASSERT_TRUE(WriteConfigFile(data, 0.3f, Overwrite));
        for (const char* name : {"a.wav", "b.wav"}) {
            ASSERT_TRUE(fixture::WriteFileBytes(snd + "/" + name, wav));
        }
        // RunDropWindow blocks this thread until the window closes, so a second thread plays the
        // user. It waits for the job to finish before its Cancel closes the window.
        std::thread driver([&] {
            DialogWindow* window = WaitForHeadlessDialog(DropDialogName);
            ASSERT_NE(window, nullptr);
            DialogWindow* config = OpenConfig(window);
            ASSERT_NE(config, nullptr);
            ASSERT_TRUE(SelectHeadlessComboItem(config, ControlQualityCombo, 7));  // "0.8"
            ASSERT_TRUE(PressAndWaitForEnd(window, config, CommandOk));
            ASSERT_TRUE(InjectHeadlessDrop(window, {snd}));
            ASSERT_TRUE(WaitForIdle(window));
            InjectHeadlessCommand(window, CommandCancel);
        });
        AppInstance instance;
        instance.dialogBackend = &HeadlessDialogBackend();
        instance.soundBackend = &HeadlessSoundBackend();
        instance.executableFolder = bin;
        instance.jobs = jobs;
        EXPECT_EQ(RunDropWindow(instance), DropWindowExitCode);
        driver.join();
        EXPECT_EQ(FileText(), ConfigFileBytesOfBits(0x3F4CCCCD, Overwrite));
        // The whole folder was dropped, so probe.wav is converted along with the two others.
        for (const char* name : {"a.ogg", "b.ogg", "probe.ogg"}) {
            EXPECT_EQ(fixture::ReadFileBytes(snd + "/" + name), expected) << name;
        }
    }
}

TEST_F(ConfigDialogTest, OkSetsTheLiveSettingsEvenWhenTheSaveFails) {
    Run([&](DialogWindow* window) {
        // A file where the folder was: nothing can be saved in it any more, not even by root.
        ASSERT_EQ(rmdir(data.c_str()), 0);
        ASSERT_TRUE(fixture::WriteFileBytes(data, fixture::TextBytes("in the way")));
        DialogWindow* config = OpenConfig(window);
        ASSERT_NE(config, nullptr);
        ASSERT_TRUE(SetComboSelection(config, ControlQualityCombo, 9));
        ASSERT_TRUE(SetComboSelection(config, ControlPolicyCombo, 1));
        ASSERT_TRUE(PressAndWaitForEnd(window, config, CommandOk));
        EXPECT_EQ(currentConfig.quality, 1.0f);
        EXPECT_EQ(currentConfig.existingOggPolicy, Skip);
    });
    EXPECT_EQ(fixture::ReadFileBytes(data), fixture::TextBytes("in the way"));
}

// Esc and the close box reach the dialog as the Cancel command, as the Cancel button does.
TEST_F(ConfigDialogTest, CancelChangesNeitherTheFileNorTheLiveSettings) {
    ASSERT_TRUE(WriteConfigFile(data, 0.7f, Ask));
    const std::string before = FileText();
    Run([&](DialogWindow* window) {
        DialogWindow* config = OpenConfig(window);
        ASSERT_NE(config, nullptr);
        // Rows 1 and 1 mean 0.2 and Skip, both different from the stored 0.7 and Ask, so a change
        // that leaked through would show.
        ASSERT_TRUE(SetComboSelection(config, ControlQualityCombo, 1));
        ASSERT_TRUE(SetComboSelection(config, ControlPolicyCombo, 1));
        ASSERT_TRUE(PressAndWaitForEnd(window, config, CommandCancel));
        EXPECT_EQ(currentConfig.quality, 0.7f);
        EXPECT_EQ(currentConfig.existingOggPolicy, Ask);
    });
    EXPECT_EQ(FileText(), before);
}

// The dialog shows the file, not the live settings: each opening reads it afresh.
TEST_F(ConfigDialogTest, StoredValuesOpenOnTheirRows) {
    // A quality must match a row exactly: 0.45 lies between 0.4 and 0.5 and selects nothing, and
    // neither does NaN. A policy outside 0 to 2, such as 7 or -1, falls back to row 0, Overwrite.
    struct Case {
        float quality;
        int32_t policy;
        int qualityRow;  // -1: no selection
        int policyRow;
    } cases[] = {
        {0.1f, Overwrite, 0, 0}, {1.0f, Ask, 9, 2},      {0.7f, Skip, 6, 1},
        {0.45f, Skip, -1, 1},    {std::nanf(""), 7, -1, 0}, {0.5f, -1, 4, 0},
    };
    // All cases share one run, with the file rewritten between openings. A dialog that showed
    // values loaded at start would fail from the second case on.
    Run([&](DialogWindow* window) {
        for (const Case& c : cases) {
            ASSERT_TRUE(WriteConfigFile(data, c.quality, c.policy));
            DialogWindow* config = OpenConfig(window);
            ASSERT_NE(config, nullptr);
            HeadlessDialogState state = GetHeadlessDialogState(config);
            EXPECT_EQ(Combo(state, ControlQualityCombo).comboSelection, c.qualityRow) << c.quality;
            EXPECT_EQ(Combo(state, ControlPolicyCombo).comboSelection, c.policyRow) << c.policy;
            EXPECT_EQ(ControlEnabledOf(state, CommandOk), c.qualityRow != -1) << c.quality;
            ASSERT_TRUE(PressAndWaitForEnd(window, config, CommandCancel));
        }
    });
}

TEST_F(ConfigDialogTest, AQualityOfNoRowHoldsOkUntilARowIsChosen) {
    ASSERT_TRUE(WriteConfigFile(data, 0.45f, 7));
    Run([&](DialogWindow* window) {
        // A choice in the policy list is no quality.
        DialogWindow* config = OpenConfig(window);
        ASSERT_NE(config, nullptr);
        ASSERT_TRUE(SelectHeadlessComboItem(config, ControlPolicyCombo, 2));
        EXPECT_FALSE(ControlEnabledOf(GetHeadlessDialogState(config), CommandOk));
        // Cancelled so that the policy chosen here is not saved; the next opening must still find
        // 7 in the file.
        ASSERT_TRUE(PressAndWaitForEnd(window, config, CommandCancel));

        config = OpenConfig(window);
        ASSERT_NE(config, nullptr);
        HeadlessDialogState opened = GetHeadlessDialogState(config);
        EXPECT_FALSE(ControlEnabledOf(opened, CommandOk));
        // With no timer running, the dialog cannot poll the list, so OK has to be enabled by the
        // list's own notice of the choice.
        EXPECT_TRUE(opened.timers.empty());
        // Neither the button nor Enter, which the dialog manager turns into OK.
        EXPECT_FALSE(InjectHeadlessCommand(config, CommandOk));
        EXPECT_FALSE(IsDialogEnded(config));

        // The user picks "0.4", and the list tells the dialog at once.
        ASSERT_TRUE(SelectHeadlessComboItem(config, ControlQualityCombo, 3));
        EXPECT_TRUE(ControlEnabledOf(GetHeadlessDialogState(config), CommandOk));
        ASSERT_TRUE(PressAndWaitForEnd(window, config, CommandOk));
    });
    // The policy that no row stands for went in as Overwrite.
    EXPECT_EQ(FileText(), ConfigFileBytesOfBits(0x3ECCCCCD, 0));
}

// ---- On real widgets


QWidget* ShownConfigWidget() {
    // Matches on visibility as well as title, so a dialog that is hidden or not yet shown is
    // passed over. Null tells the PollQt conditions to go on waiting.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowTitle() == QStringLiteral("Config")) {
            return widget;
        }
    }
    return nullptr;
}

// The dialog's widgets: the quality list above the policy list, and OK.
struct ConfigWidgets {
    QComboBox* quality = nullptr;
    QComboBox* policy = nullptr;
    QPushButton* ok = nullptr;
};

ConfigWidgets WidgetsOf(QWidget* config) {
    ConfigWidgets found;
    // The order of findChildren says nothing about the layout, so the lists are sorted by their y
    // position. Unless exactly two are found, both pointers stay null.
    QList<QComboBox*> combos = config->findChildren<QComboBox*>();
    std::sort(combos.begin(), combos.end(),
              [](QComboBox* a, QComboBox* b) { return a->y() < b->y(); });
    if (combos.size() == 2) {
        found.quality = combos[0];
        found.policy = combos[1];
    }
    for (QPushButton* button : config->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("OK")) {
            found.ok = button;
        }
    }
    return found;
}

// The click runs the dialog's own event loop, so whatever is to act on the dialog must be queued
// with PollQt beforehand.
void ClickConfigButton(DialogWindow* window) {
    QWidget* button = QtControlWidget(window, ControlConfig);
    ClickQtWidget(button, button->rect().center());  // returns once the dialog has ended
}

TEST_F(ConfigDialogTest, OnQtOkWaitsForAQualityRowThenEnterSavesAndEscChangesNothing) {
    ASSERT_TRUE(EnsureQtApplication());
    ASSERT_TRUE(WriteConfigFile(data, 0.45f, Skip));
    // No list reports -2, since -1 already means no selection. This and the flags below start
    // opposite to what is expected, so a callback that never ran fails the test.
    int qualityAtOpen = -2;
    int policyAtOpen = -2;
    bool okEnabledAtOpen = true;
    bool okEnabledAfterPick = false;
    bool ownerDisabled = false;
    bool openAfterEnter = false;
    std::string afterOk, afterEsc;

    PollQt(QtWindowOpen, [&] {
        DialogWindow* window = OpenDropDialog();
        QWidget* main = QtDialogWidget(window);

        PollQt([] { return ShownConfigWidget() != nullptr; }, [&, main] {
            QWidget* config = ShownConfigWidget();
            ConfigWidgets widgets = WidgetsOf(config);
            ASSERT_NE(widgets.ok, nullptr);
            // WidgetsOf sets both lists or neither, so this check covers policy too.
            ASSERT_NE(widgets.quality, nullptr);
            qualityAtOpen = widgets.quality->currentIndex();
            policyAtOpen = widgets.policy->currentIndex();
            okEnabledAtOpen = widgets.ok->isEnabled();
            // Window modality blocks input to the parent without clearing its enabled flag, so the
            // test looks at the parent and the modality instead.
            ownerDisabled = config->parentWidget() == main &&
                            config->windowModality() == Qt::WindowModal;
            // With the focus in the list, Enter finds OK greyed and does nothing.
            widgets.quality->setFocus();
            SendKeyToQtWindow(config, Qt::Key_Return);
            openAfterEnter = config->isVisible();
            EXPECT_TRUE(PickQtComboItem(widgets.quality, 3));  // "0.4"
            okEnabledAfterPick = widgets.ok->isEnabled();
            // Esc when OK stayed greyed, so that the test fails rather than hangs.
            SendKeyToQtWindow(config, okEnabledAfterPick ? Qt::Key_Return : Qt::Key_Escape);
        });
        ClickConfigButton(window);
        afterOk = FileText();

        PollQt([] { return ShownConfigWidget() != nullptr; }, [] {
            QWidget* config = ShownConfigWidget();
            ConfigWidgets widgets = WidgetsOf(config);
            // Row 9 and row 2 differ from the saved 0.4 and Skip, so an Esc that saved anything
            // would change the file.
            widgets.quality->setCurrentIndex(9);
            widgets.policy->setCurrentIndex(2);
            SendKeyToQtWindow(config, Qt::Key_Escape);
        });
        ClickConfigButton(window);
        afterEsc = FileText();
        // Closes the drop window so that RunDropWindow returns and the checks below can run.
        CloseQtWindowFromFrame(main);
    });
    AppInstance instance;
    instance.dialogBackend = &QtDialogBackend();
    instance.soundBackend = &HeadlessSoundBackend();
    instance.executableFolder = bin;
    EXPECT_EQ(RunDropWindow(instance), 1);

    EXPECT_EQ(qualityAtOpen, -1);
    EXPECT_EQ(policyAtOpen, 1);
    EXPECT_FALSE(okEnabledAtOpen);
    EXPECT_TRUE(okEnabledAfterPick);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(openAfterEnter);
    // 0x3ECCCCCD is 0.4f, the picked row 3. Policy 1 is the Skip that was loaded and left alone.
    EXPECT_EQ(afterOk, ConfigFileBytesOfBits(0x3ECCCCCD, 1));
    EXPECT_EQ(afterEsc, afterOk);
    EXPECT_EQ(currentConfig.quality, 0.4f);
    EXPECT_EQ(currentConfig.existingOggPolicy, Skip);
}

}  // namespace
