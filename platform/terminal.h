// The terminal a program runs on, and the signals that stop it: whether a standard stream is a
// terminal and how wide it is, keys read one at a time without echo, the stop signals (Ctrl-C,
// termination, hang-up, the quit key), and one wait for a key, a stop or a wake-up from another
// thread.
//
// On Windows the terminal is the console, and the stop signals are its control events (Ctrl-C,
// Ctrl-Break, the console closed, the session ending). Each comes to the handler on a thread
// that the system starts for it and cuts no thread of the program's short: holding stops back
// has nothing to do there, and one that comes while a parent has them ignored is lost, not
// pending. Once the console is closed the system ends the process within a few seconds of the
// stop, whatever the program does meanwhile.
#pragma once

#include <cstdint>

enum class StandardStream { Input, Output, Error };

bool IsTerminal(StandardStream stream);

// The width of the terminal on stream in columns; 0 when it is no terminal or does not say.
int TerminalColumns(StandardStream stream);

// Whether the terminal on stream acts on "\033[K", clear to the end of the line, which a line
// redrawn in place ends with: every terminal does on Linux, a Windows console only where it
// takes such sequences (Windows 10 and later). Elsewhere spaces clear the rest of a line.
bool TerminalClearsLines(StandardStream stream);

// Saves the settings of the terminal on standard input and turns off line editing, echo and
// the signal keys (Ctrl-C then arrives as the byte 3); whatever was typed before and not read
// yet is discarded. False when standard input is no terminal or its settings cannot be changed.
bool EnterRawTerminal();
// Gives back what EnterRawTerminal saved; does nothing when nothing is saved. Safe to call more
// than once, and safe inside a StopHandler.
void RestoreTerminal();

// Up to capacity bytes of standard input that are there to read: their count, 0 when the read
// was cut short and may be tried again, -1 at the end of input or when it cannot be read.
int ReadStandardInput(uint8_t* bytes, int capacity);

// Called inside the delivery of a stop signal, with the number of stops so far (1 for the
// first): it may only store to lock-free atomics and call what is marked safe inside a
// StopHandler.
using StopHandler = void (*)(int stops);

// Every stop signal from now on counts, wakes WaitForTerminal and calls handler. A parent may
// have started the program with the stop signals blocked, which would hold every stop back
// until the end: the calling thread takes them from now on, and one already pending arrives
// at once, counted.
void HandleStopSignals(StopHandler handler);

// The stops counted since HandleStopSignals was first called.
int StopsReceived();

// Ends the process at once with status, after a line end on standard error so that the shell's
// prompt starts on a line of its own; the terminal's settings are given back first. Safe inside
// a StopHandler.
[[noreturn]] void QuitAtOnce(int status);

// While held, no stop signal is delivered to the calling thread, and every thread it starts
// meanwhile never takes one: a thread busy reading files is not cut short, and the stops reach
// the thread that waits with WaitForTerminal.
void HoldStopSignals();
void ReleaseStopSignals();

enum TerminalWake : unsigned {
    WakeTimeout = 0,
    WakeKey = 1,     // standard input has something to read, or its end
    WakeStop = 2,    // a stop signal came since the last wait
    WakeWorker = 4,  // WakeTerminalWait was called since the last wait
};

// Waits up to timeoutMs (-1: without end) for standard input to be readable (when watchInput),
// a stop signal, or WakeTerminalWait; the reasons, as TerminalWake bits. A stop or a wake-up
// that came before the call ends the wait at once.
unsigned WaitForTerminal(int timeoutMs, bool watchInput);

// Ends the current or the next WaitForTerminal; from any thread.
void WakeTerminalWait();
