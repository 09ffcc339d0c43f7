// Test helpers for the whole program: the drop window run on the headless backends while a
// test drives it from a thread of its own, read-backs of its controls, and settings files.
#pragma once

#include "platform/dialog.h"
#include "platform/headless/headless_dialog.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Runs the program on this thread, which becomes the window's, with the headless dialog and
// sound backends and executableFolder as the executable's folder. body gets the window, once
// it has opened, on a thread of its own; when body returns with the window still open, Esc
// closes it. Returns the program's exit code, after body's thread has finished. startPaths are
// the paths its command line gave.
int RunHeadlessProgram(const std::string& executableFolder,
                       const std::function<void(DialogWindow* window)>& body,
                       const std::vector<std::string>& startPaths = {});

// The program's window while it is open, else nullptr; on the window's thread (the Qt loop).
DialogWindow* OpenDropDialog();

// Read-backs of one control: its text ("(missing)" for no such control), whether it is enabled.
std::string ControlTextOf(const HeadlessDialogState& state, int id);
bool ControlEnabledOf(const HeadlessDialogState& state, int id);
std::string CellTextOf(const HeadlessDialogState& state, int row, int subItem);
int RowCountOf(const HeadlessDialogState& state);
// How many of the window's boxes showed exactly this text.
int BoxesWithText(const HeadlessDialogState& state, const std::string& text);

// Idle as the user sees it: "Close", drops accepted, "Config" usable.
bool ShowsIdle(const HeadlessDialogState& state);
// Waits until the window shows idle; false when it ended first or the wait ran out.
bool WaitForIdle(DialogWindow* window);

// config_main.bin: the signature, then the quality's bits and the policy, little-endian.
std::string ConfigFileBytes(float quality, int32_t policy);
std::string ConfigFileBytesOfBits(uint32_t qualityBits, int32_t policy);
// Writes the file into the folder; false when it cannot.
bool WriteConfigFile(const std::string& folder, float quality, int32_t policy);
