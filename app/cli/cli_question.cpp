#include "app/cli/cli_question.h"

#include "app/cli/cli_progress.h"
#include "app/cli/cli_rows.h"
#include "app/cli/cli_signals.h"
#include "app/cli/terminal_text.h"
#include "batch/batch_job.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>

bool stdinIsTerminal = false;

namespace {

bool StopRequested() { return batchJob.cancelRequested.load(std::memory_order_relaxed); }

// One letter of the reply; false at the end of input or once Ctrl-C came. The stop signals
// are blocked except inside ppoll, so a Ctrl-C between the check and the wait is not lost.
bool ReadReplyLetter(char& letter, const sigset_t& waitMask) {
    for (;;) {
        if (StopRequested()) {
            return false;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        int ready = ppoll(&input, 1, nullptr, &waitMask);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return false;
        }
        return read(STDIN_FILENO, &letter, 1) == 1;
    }
}

// One answer from the terminal; Cancel at the end of input or when Ctrl-C came meanwhile.
DialogAnswer AskOnTerminal(const std::string& oggPath) {
    sigset_t stops = StopSignalSet();
    sigset_t waitMask;
    pthread_sigmask(SIG_BLOCK, &stops, &waitMask);
    DialogAnswer answer = DialogAnswer::None;
    while (answer == DialogAnswer::None) {
        std::fprintf(stderr, "Overwrite? %s [Y/n/c] ", EscapedForTerminal(oggPath).c_str());
        std::fflush(stderr);
        std::string reply;
        char letter = '\0';
        bool complete = false;
        while (ReadReplyLetter(letter, waitMask)) {
            if (letter == '\n') {
                complete = true;
                break;
            }
            reply += letter;
        }
        if (!complete) {
            std::fputc('\n', stderr);
            answer = DialogAnswer::Cancel;
            break;
        }
        while (!reply.empty() && (reply.back() == '\r' || reply.back() == ' ')) {
            reply.pop_back();
        }
        // Enter alone takes the default button, Yes, as in the window.
        if (reply.empty() || reply == "y" || reply == "Y" || reply == "yes") {
            answer = DialogAnswer::Yes;
        } else if (reply == "n" || reply == "N" || reply == "no") {
            answer = DialogAnswer::No;
        } else if (reply == "c" || reply == "C" || reply == "cancel") {
            answer = DialogAnswer::Cancel;
        }
    }
    pthread_sigmask(SIG_SETMASK, &waitMask, nullptr);
    return answer;
}

}  // namespace

DialogAnswer AnswerMessageBox(const std::string& text, const std::string&,
                              MessageButtons buttons, MessageIcon) {
    // The job's question is the one box that asks anything.
    if (buttons != MessageButtons::YesNoCancel) {
        return DialogAnswer::Ok;
    }
    {
        std::lock_guard<std::mutex> guard(terminalRows.lock);
        ClearProgressLine();
    }
    if (!stdinIsTerminal) {
        // Nothing is overwritten unasked.
        std::fprintf(stderr, "Overwrite? %s: no terminal to ask, cancelled\n",
                     EscapedForTerminal(text).c_str());
        return DialogAnswer::Cancel;
    }
    return AskOnTerminal(text);
}
