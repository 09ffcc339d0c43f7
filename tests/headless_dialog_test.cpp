// What only the headless backend offers: its state read back whole, its observers, answerers,
// injected messages, timers and waits.
#include "platform/headless/headless_dialog.h"
#include "tests/support/dialog_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace {

// Events a dialog procedure saw, in the order they came. The procedure runs on the dialog's thread
// while a test body may read from another, so Record and IdsOf both take the mutex.
struct Log {
    std::mutex mutex;
    std::vector<DialogEvent> events;
};

void Record(Log& log, const DialogEvent& event) {
    std::lock_guard<std::mutex> lock(log.mutex);
    log.events.push_back(event);
}

// Picks the ids of one kind of message in order of arrival, so that comparing with one list checks
// count, order and controls together. The result is a copy, so the caller compares it without
// holding the lock.
std::vector<int> IdsOf(Log& log, DialogMessage message) {
    std::lock_guard<std::mutex> lock(log.mutex);
    std::vector<int> ids;
    for (const DialogEvent& event : log.events) {
        if (event.message == message) {
            ids.push_back(event.id);
        }
    }
    return ids;
}

// Ends the dialog with the command's own id, so the result of RunModalDialog tells which command
// closed it.
bool EndOnCommand(DialogWindow* dialog, const DialogEvent& event) {
    if (event.message == DialogMessage::Command) {
        EndModalDialog(dialog, event.id);
    }
    return true;
}

// The answerer, the observer and the timer switch belong to no single dialog, so a test that left
// one set would change the next. An observer left behind would also hold references to the locals
// of a finished test.
class HeadlessDialogTest : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    // gtest runs this even when a failed ASSERT has cut the test body short, so no test has to
    // clean up on its own.
    void TearDown() override { Reset(); }
    static void Reset() {
        SetHeadlessAnswerer({});
        SetHeadlessObserver({});
        SetHeadlessRealTimeTimers(false);
    }
    const DialogBackend& Headless() const { return HeadlessDialogBackend(); }
};

// The body checks the state as the template gives it and then changes the dialog. The state is
// read again after the run has returned, through the pointer the body saved, so a dialog's state
// must outlive its loop.
TEST_F(HeadlessDialogTest, StateStartsFromTheTemplateAndStaysReadableAfterTheEnd) {
    DialogWindow* dialog = nullptr;
    RunDialogWithBody(Headless(), TestDialogTemplate(), nullptr, {}, [&](DialogWindow* d) {
        dialog = d;
        HeadlessDialogState state = GetHeadlessDialogState(d);
        EXPECT_EQ(state.name, "TEST_DIALOG");
        EXPECT_EQ(state.title, "Test");
        EXPECT_TRUE(state.enabled);
        EXPECT_FALSE(state.dropsAccepted);
        EXPECT_FALSE(state.smallIconSet);
        EXPECT_EQ(state.cursor, CursorShape::Arrow);
        const int ids[] = {TestLabelId, TestButtonId, TestDisabledButtonId,
                           TestListId,  TestComboId,  TestProgressId,
                           -1,          TestTrackBarId};
        // ASSERT rather than EXPECT, since the loop indexes ids with the same i and would read
        // past it if there were more controls. Inside this lambda a failed ASSERT leaves only the
        // lambda; the checks after the run still happen.
        ASSERT_EQ(state.controls.size(), std::size(ids));
        for (size_t i = 0; i < state.controls.size(); ++i) {
            EXPECT_EQ(state.controls[i].id, ids[i]) << "template order at " << i;
        }
        EXPECT_EQ(state.controls[6].text, "Label");  // kept, though never addressable
        EXPECT_EQ(FindHeadlessControl(state, -1), nullptr);
        EXPECT_EQ(FindHeadlessControl(state, TestMissingId), nullptr);
        ASSERT_NE(FindHeadlessControl(state, TestDisabledButtonId), nullptr);
        EXPECT_FALSE(FindHeadlessControl(state, TestDisabledButtonId)->enabled);
        EXPECT_EQ(FindHeadlessControl(state, TestComboId)->comboSelection, -1);

        const uint32_t palette[] = {0x00000000u, 0xFF336699u};
        const uint8_t pixels[4] = {0, 1, 1, 0};
        SetDialogSmallIcon(d, IconImage{2, 2, palette, 2, pixels});
        // Set in the order 100, 7 and read back below as 7, 100: the state lists timers by id, not
        // by the order they were set.
        SetDialogTimer(d, 100, 100);
        SetDialogTimer(d, 7, 50);
        SetControlText(d, TestLabelId, "last words");
    });

    HeadlessDialogState final = GetHeadlessDialogState(dialog);
    EXPECT_TRUE(final.smallIconSet);
    ASSERT_EQ(final.timers.size(), 2u);
    EXPECT_EQ(final.timers[0].id, 7);
    EXPECT_EQ(final.timers[0].periodMs, 50);
    EXPECT_EQ(final.timers[1].id, 100);
    ASSERT_NE(FindHeadlessControl(final, TestLabelId), nullptr);
    EXPECT_EQ(FindHeadlessControl(final, TestLabelId)->text, "last words");
    // A null dialog gives a state without a name instead of a failure.
    EXPECT_EQ(GetHeadlessDialogState(nullptr).name, "");
}

// Two observers watch one dialog: its own keeps each change with the thread it came on, the
// general one keeps just the operations. The expected list is compared as the beginning of what
// was seen, because further changes, such as the dialog's end, may follow it.
TEST_F(HeadlessDialogTest, ObserversSeeEveryChangeOnTheDialogsThread) {
    struct Seen {
        HeadlessChange change;
        std::thread::id thread;
    };
    std::mutex mutex;
    std::vector<Seen> own;
    std::vector<HeadlessOperation> global;
    std::string outcomeRowName;
    DialogWindow* watched = nullptr;
    // This observer is tied to no dialog, hence the comparison. Until Init has set watched it is
    // null, so changes reported before that are not kept.
    SetHeadlessObserver([&](DialogWindow* dialog, const HeadlessChange& change) {
        std::lock_guard<std::mutex> lock(mutex);
        if (dialog == watched) {
            global.push_back(change.operation);
        }
    });
    RunDialogWithBody(
        Headless(), TestDialogTemplate(), nullptr,
        [&](DialogWindow* dialog, const DialogEvent& event) {
            if (event.message == DialogMessage::Init) {
                std::lock_guard<std::mutex> lock(mutex);
                watched = dialog;
            }
            return true;
        },
        [&](DialogWindow* dialog) {
            ASSERT_TRUE(SetHeadlessDialogObserver(dialog, [&](DialogWindow* d,
                                                              const HeadlessChange& change) {
                {
                    // The inner scope lets go of the mutex before the observer calls back into the
                    // dialog below, so the lock is not held across that call.
                    std::lock_guard<std::mutex> lock(mutex);
                    own.push_back({change, std::this_thread::get_id()});
                }
                // What a terminal front end does: print the row once its outcome is in.
                if (change.operation == HeadlessOperation::ListCellText && change.subItem == 5) {
                    // An observer may read the dialog it is told about. The row's name went into
                    // cell 0 when the row was inserted, so it is there by the time cell 5 is
                    // reported.
                    outcomeRowName = GetListCellText(d, change.id, change.row, 0);
                }
            }));
            SetControlText(dialog, TestLabelId, "x");
            InsertListColumn(dialog, TestListId, 0, ColumnAlign::Left, 100, "Path", 0);
            // Position 1 but sub-item 5: the two differ, so the 5 in the expected change shows
            // that the sub-item is what gets reported.
            InsertListColumn(dialog, TestListId, 1, ColumnAlign::Right, 64, "ogg size", 5);
            InsertListRow(dialog, TestListId, 0, "kick.wav");
            SetListCellText(dialog, TestListId, 0, 5, "12.50");
            AcceptDroppedFiles(dialog, true);
            EnableControl(dialog, TestButtonId, false);
            SetProgressPosition(dialog, TestProgressId, 40);
            ShowMessageBox(dialog, "Completed.", "wav -> ogg", MessageButtons::Ok,
                           MessageIcon::Information);
        });

    std::lock_guard<std::mutex> lock(mutex);
    // A -1 marks a field that says nothing for that operation. Nine calls give ten changes,
    // because inserting a row reports the row and then the text of its cell 0.
    const HeadlessChange expected[] = {
        {HeadlessOperation::ControlText, TestLabelId, -1, -1},
        {HeadlessOperation::ListColumnInserted, TestListId, -1, 0},
        {HeadlessOperation::ListColumnInserted, TestListId, -1, 5},
        {HeadlessOperation::ListRowInserted, TestListId, 0, -1},
        {HeadlessOperation::ListCellText, TestListId, 0, 0},
        {HeadlessOperation::ListCellText, TestListId, 0, 5},
        {HeadlessOperation::DropsAccepted, -1, -1, -1},
        {HeadlessOperation::ControlEnabled, TestButtonId, -1, -1},
        {HeadlessOperation::ProgressPosition, TestProgressId, -1, -1},
        {HeadlessOperation::MessageBoxShown, -1, -1, -1},
    };
    ASSERT_GE(own.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(own[i].change.operation, expected[i].operation) << i;
        EXPECT_EQ(own[i].change.id, expected[i].id) << i;
        EXPECT_EQ(own[i].change.row, expected[i].row) << i;
        EXPECT_EQ(own[i].change.subItem, expected[i].subItem) << i;
        // The dialog runs on the thread that called RunDialogWithBody, so whatever the body
        // changes must be reported on this one.
        EXPECT_EQ(own[i].thread, std::this_thread::get_id()) << i;
    }
    EXPECT_EQ(outcomeRowName, "kick.wav");
    ASSERT_GE(global.size(), 2u);
    EXPECT_EQ(global.back(), HeadlessOperation::DialogEnded);
    EXPECT_EQ(std::count(global.begin(), global.end(), HeadlessOperation::MessageBoxShown), 1);
}

// With no answerer set, an Ok box answers Ok and a YesNoCancel box answers Cancel, so an
// unattended run does not agree to an overwrite. Each box is also kept in the state, in the order
// shown, with the answer it got.
TEST_F(HeadlessDialogTest, BoxesTakeTheDefaultAnswerWhenNobodyAnswers) {
    RunDialogWithBody(Headless(), TestDialogTemplate(), nullptr, {}, [&](DialogWindow* dialog) {
        EXPECT_EQ(ShowMessageBox(dialog, "Completed.", "wav -> ogg", MessageButtons::Ok,
                                 MessageIcon::Information),
                  DialogAnswer::Ok);
        EXPECT_EQ(ShowMessageBox(dialog, "/tmp/kick.ogg", "Overwrite?", MessageButtons::YesNoCancel,
                                 MessageIcon::Question),
                  DialogAnswer::Cancel);
        HeadlessDialogState state = GetHeadlessDialogState(dialog);
        ASSERT_EQ(state.messageBoxes.size(), 2u);
        EXPECT_EQ(state.messageBoxes[1].text, "/tmp/kick.ogg");
        EXPECT_EQ(state.messageBoxes[1].caption, "Overwrite?");
        EXPECT_EQ(state.messageBoxes[1].buttons, MessageButtons::YesNoCancel);
        EXPECT_EQ(state.messageBoxes[1].icon, MessageIcon::Question);
        EXPECT_EQ(state.messageBoxes[1].answer, DialogAnswer::Cancel);
    });
}

// The general answerer is asked while the dialog has none of its own; once it has one, that one
// decides. An answer the box has no button for becomes the default, except None, which is passed
// on as it is.
TEST_F(HeadlessDialogTest, TheDialogsAnswererComesBeforeTheProcesswideOne) {
    std::thread::id answeredOn;
    // No is neither the default of a YesNoCancel box nor what the dialog's own answerer gives, so
    // each result shows who answered.
    SetHeadlessAnswerer([](const std::string&, const std::string&, MessageButtons, MessageIcon) {
        return DialogAnswer::No;
    });
    RunDialogWithBody(Headless(), TestDialogTemplate(), nullptr, {}, [&](DialogWindow* dialog) {
        EXPECT_EQ(ShowMessageBox(dialog, "a", "Overwrite?", MessageButtons::YesNoCancel,
                                 MessageIcon::Question),
                  DialogAnswer::No);
        ASSERT_TRUE(SetHeadlessDialogAnswerer(
            dialog, [&](const std::string& text, const std::string&, MessageButtons, MessageIcon) {
                answeredOn = std::this_thread::get_id();
                if (text == "none") {
                    return DialogAnswer::None;
                }
                // An Ok box has no Yes button: there this answer falls back to the default.
                return DialogAnswer::Yes;
            }));
        EXPECT_EQ(ShowMessageBox(dialog, "b", "Overwrite?", MessageButtons::YesNoCancel,
                                 MessageIcon::Question),
                  DialogAnswer::Yes);
        EXPECT_EQ(ShowMessageBox(dialog, "c", "ERROR", MessageButtons::Ok, MessageIcon::Warning),
                  DialogAnswer::Ok);
        EXPECT_EQ(ShowMessageBox(dialog, "none", "ERROR", MessageButtons::Ok, MessageIcon::Warning),
                  DialogAnswer::None);  // a box that could not be shown
    });
    // The last box was asked for by the body, yet its answerer ran on the thread of the dialog,
    // which is the test's.
    EXPECT_EQ(answeredOn, std::this_thread::get_id());
}

// An injection returns true when the message was delivered and false when a user could not have
// caused it: a disabled button, a control that is no button, a missing id, a drop on a dialog that
// takes none. The lists at the end show that the refused ones never reached the procedure.
TEST_F(HeadlessDialogTest, CommandsAndNotificationsReachTheProcedureAsAUserWouldSendThem) {
    Log log;
    RunDialogWithBody(
        Headless(), TestDialogTemplate(), nullptr,
        [&](DialogWindow*, const DialogEvent& event) {
            Record(log, event);
            return true;
        },
        [&](DialogWindow* dialog) {
            EXPECT_TRUE(InjectHeadlessCommand(dialog, TestButtonId));
            EXPECT_FALSE(InjectHeadlessCommand(dialog, TestDisabledButtonId));
            EXPECT_FALSE(InjectHeadlessCommand(dialog, TestLabelId));  // not a button
            EXPECT_FALSE(InjectHeadlessCommand(dialog, TestMissingId));
            EXPECT_TRUE(InjectHeadlessCommand(dialog, CommandOk));      // Enter
            EXPECT_TRUE(InjectHeadlessCommand(dialog, CommandCancel));  // Esc, the close box
            EXPECT_TRUE(InjectHeadlessNotify(dialog, TestListId, -12));
            EXPECT_FALSE(InjectHeadlessNotify(dialog, TestMissingId, -12));
            EXPECT_FALSE(InjectHeadlessDrop(dialog, {"/tmp/a.wav"}));  // drops not accepted
        });
    EXPECT_EQ(IdsOf(log, DialogMessage::Command),
              (std::vector<int>{TestButtonId, CommandOk, CommandCancel}));
    EXPECT_EQ(IdsOf(log, DialogMessage::Notify), (std::vector<int>{TestListId}));
    EXPECT_TRUE(IdsOf(log, DialogMessage::DropFiles).empty());
}

// Init runs on the dialog's own thread, where waiting for the message loop would mean waiting for
// itself. The injected command therefore enters the procedure again, inside Init, before the
// injection returns.
TEST_F(HeadlessDialogTest, InjectionOnTheDialogsOwnThreadIsHandledAtOnce) {
    Log log;
    bool seenAtOnce = false;
    RunDialogWithBody(Headless(), TestDialogTemplate(), nullptr,
                      [&](DialogWindow* dialog, const DialogEvent& event) {
                          // Record has released the mutex before the injection below enters this
                          // lambda a second time; holding it across that call would lock the mutex
                          // twice on one thread.
                          Record(log, event);
                          if (event.message == DialogMessage::Init) {
                              EXPECT_TRUE(InjectHeadlessCommand(dialog, TestButtonId));
                              // Looked up here and not after the run, because a command that was
                              // merely queued would be in the log by then too.
                              seenAtOnce = IdsOf(log, DialogMessage::Command) ==
                                           std::vector<int>{TestButtonId};
                          }
                          return true;
                      },
                      {});
    EXPECT_TRUE(seenAtOnce);
}

// The owner's handler stays inside RunModalDialog until the child ends. If the injection waited
// for that handler, the body could never send the command that closes the child, and both would
// wait forever.
TEST_F(HeadlessDialogTest, InjectorGoesOnToDriveTheModalChildItsMessageStarted) {
    Log ownerLog;
    // Stands for a child that never ran, apart from the -1 that RunModalDialog gives for a null
    // procedure.
    int childResult = -2;
    RunDialogWithBody(
        Headless(), TestDialogTemplate(), nullptr,
        [&](DialogWindow* owner, const DialogEvent& event) {
            Record(ownerLog, event);
            if (event.message == DialogMessage::Command && event.id == TestButtonId) {
                childResult = RunModalDialog(HeadlessDialogBackend(), TestChildDialogTemplate(),
                                             owner, EndOnCommand, 0);
            }
            return true;
        },
        [&](DialogWindow* owner) {
            AcceptDroppedFiles(owner, true);
            // The period is an hour, far longer than the test, so the one Timer event in the log
            // can only be the injected one.
            ASSERT_EQ(SetDialogTimer(owner, 5, 3600000), 5);
            // Returns once the child runs, not when the command's handling is over.
            EXPECT_TRUE(InjectHeadlessCommand(owner, TestButtonId));
            DialogWindow* child = WaitForHeadlessDialog("TEST_CHILD");
            ASSERT_NE(child, nullptr);
            // A modal child disables its owner, and that is why the command and the drop below are
            // refused.
            EXPECT_FALSE(GetHeadlessDialogState(owner).enabled);
            EXPECT_FALSE(InjectHeadlessCommand(owner, TestButtonId));
            EXPECT_FALSE(InjectHeadlessDrop(owner, {"/tmp/a.wav"}));
            EXPECT_TRUE(InjectHeadlessTimer(owner, 5));  // ticks still reach the owner
            EXPECT_TRUE(InjectHeadlessCommand(child, CommandOk));
            EXPECT_TRUE(WaitForHeadlessDialogEnd(child));
            // Waits for the owner instead of reading its state once: a drop sent while it is still
            // disabled would be refused like the one above.
            EXPECT_TRUE(WaitForHeadlessState(
                owner, [](const HeadlessDialogState& state) { return state.enabled; }));
            EXPECT_TRUE(InjectHeadlessDrop(owner, {"/tmp/a.wav"}));
        });
    EXPECT_EQ(childResult, CommandOk);
    // Two commands and two drops were sent to the owner, and one of each was refused, so the log
    // holds one of each.
    EXPECT_EQ(IdsOf(ownerLog, DialogMessage::Command), (std::vector<int>{TestButtonId}));
    EXPECT_EQ(IdsOf(ownerLog, DialogMessage::Timer), (std::vector<int>{5}));
    EXPECT_EQ(IdsOf(ownerLog, DialogMessage::DropFiles).size(), 1u);
}

// Without the real-time switch a timer ticks when FireHeadlessTimers or an injection asks for it.
// One firing ticks each set timer once and returns their number, even though the handler removes
// and sets the timer again during its own tick.
TEST_F(HeadlessDialogTest, TimersTickOnlyWhenAskedAndSurviveBeingSetAgainInTheirTick) {
    Log log;
    RunDialogWithBody(
        Headless(), TestDialogTemplate(), nullptr,
        [&](DialogWindow* dialog, const DialogEvent& event) {
            Record(log, event);
            if (event.message == DialogMessage::Timer) {
                // The drop window's habit: kill the timer, then set it again.
                KillDialogTimer(dialog, event.id);
                SetDialogTimer(dialog, event.id, 100);
            }
            return true;
        },
        [&](DialogWindow* dialog) {
            EXPECT_EQ(FireHeadlessTimers(dialog), 0);
            SetDialogTimer(dialog, 100, 100);
            SetDialogTimer(dialog, 3, 100);
            EXPECT_EQ(FireHeadlessTimers(dialog), 2);
            EXPECT_EQ(FireHeadlessTimers(dialog), 2);
            // Timer 8 was never set, so there is nothing to tick and the injection is refused.
            EXPECT_FALSE(InjectHeadlessTimer(dialog, 8));
            EXPECT_EQ(GetHeadlessDialogState(dialog).timers.size(), 2u);
        });
    // Set as 100 and then 3, the timers still tick by rising id: two firings give 3, 100 and again
    // 3, 100.
    EXPECT_EQ(IdsOf(log, DialogMessage::Timer), (std::vector<int>{3, 100, 3, 100}));
}

// The count is static because a plain function has nowhere else to keep it between events, and
// Init clears it so that a second run starts from 0. The dialog's result is the count itself, 3.
bool EndOnThirdTick(DialogWindow* dialog, const DialogEvent& event) {
    static int ticks = 0;
    if (event.message == DialogMessage::Init) {
        ticks = 0;
        SetDialogTimer(dialog, 1, 1);
    }
    // The count rises for Timer events alone, as && skips ++ticks for others. With == rather than
    // >=, a tick that still arrives after the third does not end the dialog again.
    if (event.message == DialogMessage::Timer && ++ticks == 3) {
        EndModalDialog(dialog, ticks);
    }
    return true;
}

TEST_F(HeadlessDialogTest, RealTimeTimersTickByTheClockWhenSwitchedOn) {
    SetHeadlessRealTimeTimers(true);
    // Nobody injects anything: only the clock can end this dialog.
    EXPECT_EQ(RunModalDialog(Headless(), TestDialogTemplate(), nullptr, EndOnThirdTick, 0), 3);
}

// A call sets the whole selection instead of adding to it, and each row that changes sends one
// notification. From nothing to rows 1 and 3 is two, from there to row 3 alone is one, and the
// same selection again is none.
TEST_F(HeadlessDialogTest, SelectionNotifiesOncePerRowWhoseSelectionChanged) {
    Log log;
    RunDialogWithBody(
        Headless(), TestDialogTemplate(), nullptr,
        [&](DialogWindow*, const DialogEvent& event) {
            Record(log, event);
            return true;
        },
        [&](DialogWindow* dialog) {
            for (int row = 0; row < 4; ++row) {
                InsertListRow(dialog, TestListId, row, "r");
            }
            // A running total, not the count of the last call, so the values to expect are 2, 3, 3
            // and 3.
            auto notes = [&] { return IdsOf(log, DialogMessage::Notify).size(); };
            EXPECT_TRUE(SelectHeadlessListRows(dialog, TestListId, {1, 3}));
            EXPECT_EQ(notes(), 2u);
            EXPECT_TRUE(SelectHeadlessListRows(dialog, TestListId, {3}));
            EXPECT_EQ(notes(), 3u);  // row 1 left the selection
            EXPECT_TRUE(SelectHeadlessListRows(dialog, TestListId, {3}));
            EXPECT_EQ(notes(), 3u);
            // Rows run from 0 to 3, so 5 refuses the call as a whole: row 0 stays unselected, as
            // checked below, and nothing is notified.
            EXPECT_FALSE(SelectHeadlessListRows(dialog, TestListId, {0, 5}));
            EXPECT_EQ(notes(), 3u);
            HeadlessDialogState state = GetHeadlessDialogState(dialog);
            const HeadlessControl* list = FindHeadlessControl(state, TestListId);
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->rows.size(), 4u);
            EXPECT_FALSE(list->rows[0].selected);
            EXPECT_TRUE(list->rows[3].selected);
            // A user cannot select in a disabled list, so the call is refused even though row 0
            // exists.
            EnableControl(dialog, TestListId, false);
            EXPECT_FALSE(SelectHeadlessListRows(dialog, TestListId, {0}));
        });
}

// Covers the three ways a wait can finish: the state is reached, the time runs out, or the dialog
// ends first. Only the first returns true.
TEST_F(HeadlessDialogTest, WaitForStateWaitsForTheChangeAndGivesUpWhenTheDialogEnds) {
    RunDialogWithBody(Headless(), TestDialogTemplate(), nullptr, {}, [&](DialogWindow* dialog) {
        // A flag, not a std::latch: the latch waits through the C++ library's atomic wait, which
        // MinGW's library makes of a lock and a condition of its own, and that can miss a wake.
        std::atomic<bool> registered{false};
        std::atomic<bool> firstLook{true};
        bool reached = false;
        std::thread waiter([&] {
            reached = WaitForHeadlessState(dialog, [&](const HeadlessDialogState& state) {
                // exchange returns the old value, so the flag is raised on the first look alone.
                // The title is still the template's at that point, so it must be a later look that
                // ends the wait.
                if (firstLook.exchange(false)) {
                    registered.store(true);
                }
                return state.title == "done";
            });
        });
        while (!registered.load()) {  // the waiter is looking now: its title comes later
            std::this_thread::yield();
        }
        // A change that does not satisfy the predicate must leave the waiter waiting.
        SetDialogTitle(dialog, "working");
        SetDialogTitle(dialog, "done");
        // The join comes before reached is read: it is a plain bool written by the other thread.
        waiter.join();
        EXPECT_TRUE(reached);

        // Out of time: false, and the predicate is never called again.
        std::atomic<int> looks{0};
        EXPECT_FALSE(WaitForHeadlessState(
            dialog,
            [&](const HeadlessDialogState&) {
                ++looks;
                return false;
            },
            1));
        int looksAtTimeout = looks.load();
        SetDialogTitle(dialog, "again");
        // Had the wait left its predicate registered, the title change just made would have called
        // it and raised the count.
        EXPECT_EQ(looks.load(), looksAtTimeout);

        // Starts as true, so a false at the end can only have come from the wait. Nothing orders
        // the thread's wait and the end of the dialog, so the answer has to be false whichever
        // comes first.
        bool endedFirst = true;
        std::thread late([&] {
            endedFirst = WaitForHeadlessState(
                dialog, [](const HeadlessDialogState& state) { return state.title == "never"; });
        });
        EndModalDialog(dialog, 0);
        late.join();
        EXPECT_FALSE(endedFirst);
    });
}

// RunModalDialog keeps the test's thread busy until the dialog ends, so a second thread has to
// drive it. That thread may start looking before the dialog exists, which is why it waits for the
// name.
TEST_F(HeadlessDialogTest, WaitForDialogFindsItByNameFromAnotherThread) {
    DialogWindow* found = nullptr;
    bool endSeen = false;
    std::thread driver([&] {
        found = WaitForHeadlessDialog("TEST_DIALOG");
        if (found != nullptr) {
            EXPECT_TRUE(InjectHeadlessCommand(found, CommandCancel));
            // The pointer stays usable for this wait even if the command has already ended the
            // dialog.
            endSeen = WaitForHeadlessDialogEnd(found);
        }
    });
    int result = RunModalDialog(Headless(), TestDialogTemplate(), nullptr, EndOnCommand, 0);
    // found and endSeen are plain variables written by the driver, so they are read only after the
    // join.
    driver.join();
    EXPECT_EQ(result, CommandCancel);
    ASSERT_NE(found, nullptr);
    EXPECT_TRUE(endSeen);
    EXPECT_EQ(WaitForHeadlessDialog("TEST_DIALOG", 0), nullptr);  // no longer open
}

// Returns its start parameter as the result, so a 4 given to RunModalDialog must travel through
// Init and come back as 4.
bool EndInInit(DialogWindow* dialog, const DialogEvent& event) {
    if (event.message == DialogMessage::Init) {
        EndModalDialog(dialog, static_cast<int>(event.initParam));
    }
    return true;
}

// Nobody injects anything here, so a dialog that went on to wait for messages after Init would
// hang the test. The second call has no procedure at all and gives -1.
TEST_F(HeadlessDialogTest, DialogEndedDuringInitReturnsAtOnce) {
    EXPECT_EQ(RunModalDialog(Headless(), TestDialogTemplate(), nullptr, EndInInit, 4), 4);
    EXPECT_EQ(RunModalDialog(Headless(), TestDialogTemplate(), nullptr, nullptr, 0), -1);
}

// A message injected into an owner that is ending while its child still runs is never
// delivered; its injector is released with false when the owner ends.
TEST_F(HeadlessDialogTest, MessageQueuedForAnEndingDialogReleasesItsInjector) {
    Log ownerLog;
    RunDialogWithBody(
        Headless(), TestDialogTemplate(), nullptr,
        [&](DialogWindow* owner, const DialogEvent& event) {
            Record(ownerLog, event);
            if (event.message == DialogMessage::Command && event.id == TestButtonId) {
                RunModalDialog(HeadlessDialogBackend(), TestChildDialogTemplate(), owner,
                               EndOnCommand, 0);
            }
            return true;
        },
        [&](DialogWindow* owner) {
            // The timer has to exist, since an injection for an unset one is refused at once, and
            // the false expected below must come from the owner's end instead.
            ASSERT_EQ(SetDialogTimer(owner, 5, 3600000), 5);
            ASSERT_TRUE(InjectHeadlessCommand(owner, TestButtonId));
            DialogWindow* child = WaitForHeadlessDialog("TEST_CHILD");
            ASSERT_NE(child, nullptr);
            EndModalDialog(owner, 1);  // its loop ends only after the child's
            bool delivered = true;
            // Runs on a thread of its own because the call may block until the owner ends, and for
            // that the body must still close the child.
            std::thread injector([&] { delivered = InjectHeadlessTimer(owner, 5); });
            // Ending the child lets the owner's handler return, and with it the owner's loop,
            // which was already told to end.
            EXPECT_TRUE(InjectHeadlessCommand(child, CommandOk));
            injector.join();
            EXPECT_FALSE(delivered);
        });
    // The injector's false agrees with the log: the tick never reached the procedure.
    EXPECT_TRUE(IdsOf(ownerLog, DialogMessage::Timer).empty());
}

}  // namespace
