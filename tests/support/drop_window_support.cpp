/*
 * Runs the whole drop window program on the headless backends and turns its dialog state into
 * plain values that tests can compare. The calling thread runs the window, while a second thread
 * waits for the dialog, hands it to the test's body and then sends the cancel command. The
 * read-backs take a state the caller already holds and map an absent control to a marker value
 * instead of failing. The settings helpers build on each other: float to bits, bits to bytes,
 * bytes to a file.
 */
#include "tests/support/drop_window_support.h"

#include "app/drop_window.h"
#include "platform/headless/headless_sound.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "settings/config_file.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <thread>

int RunHeadlessProgram(const std::string& executableFolder,
                       const std::function<void(DialogWindow* window)>& body,
                       const std::vector<std::string>& startPaths) {
    // Started before RunDropWindow, which holds this thread until the program ends; a driver
    // started after it would find no window to wait for.
    std::thread driver([&] {
        DialogWindow* window = WaitForHeadlessDialog(DropDialogName);
        if (window == nullptr) {
            ADD_FAILURE() << "the drop window did not open";
            return;
        }
        body(window);
        InjectHeadlessCommand(window, CommandCancel);
    });
    AppInstance instance;
    instance.dialogBackend = &HeadlessDialogBackend();
    instance.soundBackend = &HeadlessSoundBackend();
    instance.executableFolder = executableFolder;
    instance.startPaths = startPaths;
    int code = RunDropWindow(instance);
    // The driver's lambda refers to this call's parameters, so it has to finish before they go out
    // of scope.
    driver.join();
    return code;
}

DialogWindow* OpenDropDialog() {
    const DropWindow* window = OpenDropWindow();
    return window != nullptr ? window->dialog : nullptr;
}

std::string ControlTextOf(const HeadlessDialogState& state, int id) {
    const HeadlessControl* control = FindHeadlessControl(state, id);
    return control != nullptr ? control->text : "(missing)";
}

// A missing control counts as disabled.
bool ControlEnabledOf(const HeadlessDialogState& state, int id) {
    const HeadlessControl* control = FindHeadlessControl(state, id);
    return control != nullptr && control->enabled;
}

std::string CellTextOf(const HeadlessDialogState& state, int row, int subItem) {
    const HeadlessControl* list = FindHeadlessControl(state, ControlResultsList);
    if (list == nullptr || row < 0 || row >= static_cast<int>(list->rows.size())) {
        return "(missing)";
    }
    const std::vector<std::string>& cells = list->rows[static_cast<size_t>(row)].cells;
    // A row with fewer cells gives an empty string, unlike the "(missing)" of an absent row. A
    // negative subItem becomes a huge size_t and ends up here too.
    return static_cast<size_t>(subItem) < cells.size() ? cells[static_cast<size_t>(subItem)]
                                                       : std::string();
}

int RowCountOf(const HeadlessDialogState& state) {
    const HeadlessControl* list = FindHeadlessControl(state, ControlResultsList);
    // -1 tells an absent list from an empty one, which gives 0.
    return list != nullptr ? static_cast<int>(list->rows.size()) : -1;
}

int BoxesWithText(const HeadlessDialogState& state, const std::string& text) {
    int count = 0;
    for (const HeadlessMessageBox& box : state.messageBoxes) {
        count += box.text == text ? 1 : 0;
    }
    return count;
}

bool ShowsIdle(const HeadlessDialogState& state) {
    return ControlTextOf(state, ControlCloseStop) == "Close" && state.dropsAccepted &&
           ControlEnabledOf(state, ControlConfig);
}

bool WaitForIdle(DialogWindow* window) { return WaitForHeadlessState(window, ShowsIdle); }

std::string ConfigFileBytesOfBits(uint32_t qualityBits, int32_t policy) {
    std::string bytes(configSignature, sizeof configSignature);
    for (uint32_t value : {qualityBits, static_cast<uint32_t>(policy)}) {
        for (int i = 0; i < 4; ++i) {
            // The cast keeps the low byte of each shift, so 1.0f, whose bits are 0x3F800000, is
            // written as 00 00 80 3F. A policy of -1 becomes four FF bytes.
            bytes += static_cast<char>(value >> (8 * i));
        }
    }
    return bytes;
}

std::string ConfigFileBytes(float quality, int32_t policy) {
    return ConfigFileBytesOfBits(std::bit_cast<uint32_t>(quality), policy);
}

bool WriteConfigFile(const std::string& folder, float quality, int32_t policy) {
    std::string bytes = ConfigFileBytes(quality, policy);
    return fixture::WriteFileBytes(folder + "/config_main.bin",
                                   fixture::Bytes(bytes.begin(), bytes.end()));
}
