#include "app/cli/cli_question.h"

#include "app/cli/cli_progress.h"
#include "app/cli/cli_rows.h"
#include "app/cli/terminal_text.h"
#include "batch/batch_job.h"
#include "platform/terminal.h"

#include <condition_variable>
#include <cstdio>
#include <mutex>

bool stdinIsTerminal = false;

namespace {

// The one slot between the asking worker and the main thread.
struct QuestionSlot {
    std::mutex lock;
    std::condition_variable changed;
    bool posted = false;    // a question waits in the slot
    bool answered = false;  // ... and has its answer
    std::string oggPath;
    DialogAnswer answer = DialogAnswer::None;
};

QuestionSlot slot;

bool StopRequested() { return batchJob.cancelRequested.load(std::memory_order_relaxed); }

// One letter of the reply; false at the end of input or once Ctrl-C came.
bool ReadReplyLetter(char& letter) {
    for (;;) {
        if (StopRequested()) {
            return false;
        }
        if ((WaitForTerminal(-1, true) & WakeKey) == 0) {
            continue;
        }
        // A stop that came with the key is seen before the key is taken.
        if (StopRequested()) {
            return false;
        }
        uint8_t byte = 0;
        const int count = ReadStandardInput(&byte, 1);
        if (count < 0) {
            return false;
        }
        if (count == 1) {
            letter = static_cast<char>(byte);
            return true;
        }
    }
}

// One answer from the terminal; Cancel at the end of input or when Ctrl-C came meanwhile.
DialogAnswer AskOnTerminal(const std::string& oggPath) {
    DialogAnswer answer = DialogAnswer::None;
    while (answer == DialogAnswer::None) {
        std::fprintf(stderr, "Overwrite? %s [Y/n/c] ", EscapedForTerminal(oggPath).c_str());
        std::fflush(stderr);
        std::string reply;
        char letter = '\0';
        bool complete = false;
        while (ReadReplyLetter(letter)) {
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
    return answer;
}

DialogAnswer AnswerOverwrite(const std::string& oggPath) {
    {
        std::lock_guard<std::mutex> guard(terminalRows.lock);
        ClearProgressLine();
        terminalRows.questionShown = true;
    }
    DialogAnswer answer = DialogAnswer::Cancel;
    if (!stdinIsTerminal) {
        // Nothing is overwritten unasked.
        std::fprintf(stderr, "Overwrite? %s: no terminal to ask, cancelled\n",
                     EscapedForTerminal(oggPath).c_str());
    } else {
        answer = AskOnTerminal(oggPath);
    }
    {
        std::lock_guard<std::mutex> guard(terminalRows.lock);
        terminalRows.questionShown = false;
    }
    terminalRows.questionGone.notify_all();
    return answer;
}

}  // namespace

DialogAnswer PostOverwriteQuestion(const std::string& oggPath) {
    std::unique_lock<std::mutex> guard(slot.lock);
    slot.changed.wait(guard, [] { return !slot.posted; });
    slot.posted = true;
    slot.answered = false;
    slot.oggPath = oggPath;
    WakeTerminalWait();
    slot.changed.wait(guard, [] { return slot.answered; });
    slot.posted = false;
    const DialogAnswer answer = slot.answer;
    guard.unlock();
    slot.changed.notify_all();
    return answer;
}

void ServeOverwriteQuestion() {
    std::string oggPath;
    {
        std::lock_guard<std::mutex> guard(slot.lock);
        if (!slot.posted || slot.answered) {
            return;
        }
        oggPath = slot.oggPath;
    }
    const DialogAnswer answer = AnswerOverwrite(oggPath);
    {
        std::lock_guard<std::mutex> guard(slot.lock);
        slot.answer = answer;
        slot.answered = true;
    }
    slot.changed.notify_all();
}
