// The dialog manager contract, run against every backend: one table of operations, then the
// threading rule, message boxes and modal children. Last, the call gate the backends share.
#include "platform/dialog.h"
#include "platform/dialog_backend.h"
#include "tests/support/dialog_test_support.h"
#include "tests/support/qt/qt_test_support.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <tuple>

namespace {

// The backends the contract runs against. Another backend joins by adding its case here, and
// only here.
std::vector<const DialogBackendCase*> BackendsUnderTest() {
    // Each pointer becomes a test parameter that is dereferenced while the tests run, so the case
    // objects must live as long as the test program. Both instantiations in this file call this
    // function, so with two entries each operation and each contract test gets one run per
    // backend.
    return {&HeadlessBackendCase(), &QtBackendCase()};
}

// The name becomes part of a test name, where GoogleTest takes letters, digits and underscores
// only, and two cases with the same name would collide.
std::string BackendName(const DialogBackendCase* backend) { return backend->name; }

// What the procedure received, and on which thread.
struct EventLog {
    // Held for every access to both vectors while a dialog runs: the procedure appends on the
    // dialog's thread while an operation may be reading from another one.
    std::mutex mutex;
    std::vector<DialogEvent> events;
    // Entry i belongs to events[i], because Record appends to both under one lock.
    std::vector<std::thread::id> threads;
};

// The lock is gone again when this returns. That matters for operations run from the Init message:
// they call EventsOf on the same thread, and std::mutex cannot be locked twice by one thread.
void Record(EventLog& log, const DialogEvent& event) {
    std::lock_guard<std::mutex> lock(log.mutex);
    log.events.push_back(event);
    log.threads.push_back(std::this_thread::get_id());
}

// Hands back copies in order of arrival, so a caller may keep the list and compare it with a later
// one while more messages come in. It takes log.mutex itself, so it must not be called with that
// lock held.
std::vector<DialogEvent> EventsOf(EventLog& log, DialogMessage message) {
    std::lock_guard<std::mutex> lock(log.mutex);
    std::vector<DialogEvent> found;
    for (const DialogEvent& event : log.events) {
        if (event.message == message) {
            found.push_back(event);
        }
    }
    return found;
}

// ---- The table of operations

struct ContractOperation {
    // Second half of the test's name and the text PrintTo shows. It has to be unique in the table
    // and made of letters, digits or underscores.
    const char* name;
    // Whether the operation is also run on the dialog's own thread, from its Init message;
    // operations that act as the user does run only from another thread.
    bool onDialogThreadToo;
    // A plain function pointer, so the lambdas in the table can capture nothing and get all they
    // need as arguments. It returns void, which the ASSERT macros require.
    void (*run)(DialogWindow* dialog, const DialogBackendCase& backend, EventLog& log);
};

// What an operation that is posted from other threads answers for a control that cannot take
// it: queued, true, from another thread; the backend's own false on the dialog's thread.
bool PostedAnswer(DialogWindow* dialog) { return std::this_thread::get_id() != dialog->thread; }

// The three widths and titles differ from one another so that ListColumns can tell a mixed-up
// column, and its expected values must be changed together with these. A failing ASSERT leaves
// only this helper; the operation that called it goes on.
void InsertThreeColumns(DialogWindow* dialog) {
    ASSERT_TRUE(InsertListColumn(dialog, TestListId, 0, ColumnAlign::Left, 220, "Path", 0));
    ASSERT_TRUE(InsertListColumn(dialog, TestListId, 1, ColumnAlign::Right, 56, "Channel", 1));
    ASSERT_TRUE(InsertListColumn(dialog, TestListId, 2, ColumnAlign::Right, 48, "%", 2));
}

// Each run of an entry gets a new dialog and a new log, so an entry may count on an empty list, a
// combo box without a selection and a log without earlier clicks. Nothing may depend on the order
// of the entries. A false second field means one run per backend, true means two.
const ContractOperation operationTable[] = {
    {"ControlText", true,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog&) {
         EXPECT_EQ(GetControlText(dialog, TestLabelId), "-");  // from the template
         EXPECT_EQ(GetControlText(dialog, TestButtonId), "Press");
         // The text is read in two ways: GetControlText gives the program's view, shownText what
         // the backend reports the control as showing. A backend that merely remembered the text
         // and never passed it to its control would pass the first check and fail the second.
         EXPECT_EQ(backend.shownText(dialog, TestButtonId), "Press");
         const std::string path = "/home/me/wav files/Grüße ß/kick drum.wav";
         EXPECT_TRUE(SetControlText(dialog, TestLabelId, path));
         EXPECT_EQ(GetControlText(dialog, TestLabelId), path);
         EXPECT_EQ(backend.shownText(dialog, TestLabelId), path);
         EXPECT_TRUE(SetControlText(dialog, TestButtonId, "Stop"));
         EXPECT_EQ(GetControlText(dialog, TestButtonId), "Stop");
         EXPECT_EQ(backend.shownText(dialog, TestButtonId), "Stop");  // on the button itself
         const std::string longText(1000, 'w');  // never cut short
         EXPECT_TRUE(SetControlText(dialog, TestLabelId, longText));
         EXPECT_EQ(GetControlText(dialog, TestLabelId), longText);
         EXPECT_TRUE(SetControlText(dialog, TestLabelId, ""));
         EXPECT_EQ(GetControlText(dialog, TestLabelId), "");
         // The answer is false on either thread, unlike SetControlNumber below. The call therefore
         // has to learn the result before it returns and cannot simply be posted.
         EXPECT_FALSE(SetControlText(dialog, TestMissingId, "x"));
         EXPECT_EQ(GetControlText(dialog, TestMissingId), "");
     }},
    // The hint of an empty list is no row, whatever the rows do around it.
    {"ListEmptyText", true,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog&) {
         InsertThreeColumns(dialog);
         EXPECT_EQ(backend.listEmptyText(dialog, TestListId), "");
         EXPECT_TRUE(SetListEmptyText(dialog, TestListId, "Drop a WAV file or a folder here"));
         EXPECT_EQ(backend.listEmptyText(dialog, TestListId), "Drop a WAV file or a folder here");
         EXPECT_EQ(GetListRowCount(dialog, TestListId), 0);
         EXPECT_EQ(GetListCellText(dialog, TestListId, 0, 0), "");
         EXPECT_EQ(GetNextSelectedListRow(dialog, TestListId, -1), -1);
         // With a real row present, index 0 must mean that row and the count must be 1, not 2. The
         // hint is compared again once the rows are gone, which shows that inserting and deleting
         // did not clear it.
         ASSERT_EQ(InsertListRow(dialog, TestListId, 0, "a.wav"), 0);
         EXPECT_EQ(GetListRowCount(dialog, TestListId), 1);
         EXPECT_EQ(GetListCellText(dialog, TestListId, 0, 0), "a.wav");
         EXPECT_TRUE(DeleteAllListRows(dialog, TestListId));
         EXPECT_EQ(GetListRowCount(dialog, TestListId), 0);
         EXPECT_EQ(backend.listEmptyText(dialog, TestListId), "Drop a WAV file or a folder here");
         EXPECT_TRUE(SetListEmptyText(dialog, TestListId, ""));
         EXPECT_EQ(backend.listEmptyText(dialog, TestListId), "");
         // Two different refusals with the same answer: the label exists but is no list, and the
         // missing identifier has no control at all.
         EXPECT_FALSE(SetListEmptyText(dialog, TestLabelId, "not a list"));
         EXPECT_FALSE(SetListEmptyText(dialog, TestMissingId, "x"));
     }},
    // A file name need not be UTF-8: one from an old Latin-1 archive holds the byte 0xE9.
    {"TextsKeepTheirBytes", true,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog&) {
         // A hex escape swallows every hex digit after it; here it ends in time because '/' and
         // '.' are none. The first name is not valid UTF-8 and the second is valid multi-byte
         // text, so a backend that converts through Unicode strings has to carry the stray byte
         // along and still leave real UTF-8 alone.
         const std::string names[] = {"/tmp/caf\xE9/kick\xE9.wav", "/tmp/音声/ドラム.wav"};
         ASSERT_TRUE(InsertListColumn(dialog, TestListId, 0, ColumnAlign::Left, 99, names[0], 0));
         ASSERT_TRUE(InsertListColumn(dialog, TestListId, 1, ColumnAlign::Left, 99, names[1], 1));
         const std::vector<ListColumnReadBack> columns = backend.listColumns(dialog, TestListId);
         ASSERT_EQ(columns.size(), 2u);
         for (int i = 0; i < 2; ++i) {
             const std::string& name = names[i];
             SCOPED_TRACE(i);
             EXPECT_EQ(columns[i].title, name);
             EXPECT_TRUE(SetControlText(dialog, TestLabelId, name));
             EXPECT_EQ(GetControlText(dialog, TestLabelId), name);
             EXPECT_TRUE(SetControlText(dialog, TestButtonId, name));
             EXPECT_EQ(GetControlText(dialog, TestButtonId), name);
             SetDialogTitle(dialog, name);
             EXPECT_EQ(backend.title(dialog), name);

             // Each turn adds one row and one combo item, so the index of both is i: 0 for the
             // first name, 1 for the second.
             ASSERT_EQ(InsertListRow(dialog, TestListId, i, name), i);
             ASSERT_TRUE(SetListCellText(dialog, TestListId, i, 1, name));
             for (int subItem : {0, 1}) {
                 EXPECT_EQ(GetListCellText(dialog, TestListId, i, subItem), name);
                 char buffer[64];
                 // The length is counted in bytes, not characters. The second name has 15
                 // characters but 25 bytes, since its five Japanese characters take three bytes
                 // each, and 25 is the answer expected. Both names fit the 64-byte buffer with
                 // their terminator.
                 EXPECT_EQ(CopyListCellText(dialog, TestListId, i, subItem, buffer, sizeof buffer),
                           static_cast<int>(name.size()));
                 EXPECT_EQ(std::string(buffer), name);
             }
             EXPECT_EQ(AddComboString(dialog, TestComboId, name), i);
         }
         EXPECT_EQ(backend.comboItems(dialog, TestComboId),
                   (std::vector<std::string>{names[0], names[1]}));
     }},
    {"NumberAsText", true,
     [](DialogWindow* dialog, const DialogBackendCase&, EventLog&) {
         EXPECT_TRUE(SetControlNumber(dialog, TestLabelId, 0));
         // From another thread the store above is only queued. No explicit wait is needed, because
         // a read is a waiting call and comes after everything posted before it.
         EXPECT_EQ(GetControlText(dialog, TestLabelId), "0");
         EXPECT_TRUE(SetControlNumber(dialog, TestLabelId, 37));
         EXPECT_EQ(GetControlText(dialog, TestLabelId), "37");
         EXPECT_TRUE(SetControlNumber(dialog, TestLabelId, 4294967295u));  // unsigned, not -1
         EXPECT_EQ(GetControlText(dialog, TestLabelId), "4294967295");
         EXPECT_EQ(SetControlNumber(dialog, TestMissingId, 1), PostedAnswer(dialog));
     }},
    {"EnableAndDisable", true,
     [](DialogWindow* dialog, const DialogBackendCase&, EventLog&) {
         EXPECT_TRUE(IsControlEnabled(dialog, TestButtonId));
         EXPECT_FALSE(IsControlEnabled(dialog, TestDisabledButtonId));  // disabled by template
         EXPECT_TRUE(EnableControl(dialog, TestDisabledButtonId, true));
         // The state is read back after every change, so an EnableControl that is accepted but has
         // no effect is noticed. The same holds for switching off and on again below.
         EXPECT_TRUE(IsControlEnabled(dialog, TestDisabledButtonId));
         EXPECT_TRUE(EnableControl(dialog, TestButtonId, false));
         EXPECT_FALSE(IsControlEnabled(dialog, TestButtonId));
         EXPECT_TRUE(EnableControl(dialog, TestButtonId, true));
         EXPECT_TRUE(IsControlEnabled(dialog, TestButtonId));
         EXPECT_EQ(EnableControl(dialog, TestMissingId, true), PostedAnswer(dialog));
         EXPECT_FALSE(IsControlEnabled(dialog, TestMissingId));
     }},
    {"ClicksReachTheProcedureOnlyWhileEnabled", false,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog& log) {
         EXPECT_TRUE(backend.pressButton(dialog, TestButtonId));
         EXPECT_FALSE(backend.pressButton(dialog, TestDisabledButtonId));
         EXPECT_TRUE(EnableControl(dialog, TestButtonId, false));
         EXPECT_FALSE(backend.pressButton(dialog, TestButtonId));
         // Three presses were made, and only the first found its button enabled, so one Command is
         // expected. The log is read without any waiting, so pressButton must not return before
         // the procedure has seen the click.
         std::vector<DialogEvent> commands = EventsOf(log, DialogMessage::Command);
         ASSERT_EQ(commands.size(), 1u);
         EXPECT_EQ(commands[0].id, TestButtonId);
     }},
    {"ListColumns", true,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog&) {
         InsertThreeColumns(dialog);
         std::vector<ListColumnReadBack> columns = backend.listColumns(dialog, TestListId);
         ASSERT_EQ(columns.size(), 3u);
         const ListColumnReadBack expected[] = {{"Path", 220, ColumnAlign::Left, 0},
                                                {"Channel", 56, ColumnAlign::Right, 1},
                                                {"%", 48, ColumnAlign::Right, 2}};
         for (size_t i = 0; i < columns.size(); ++i) {
             EXPECT_EQ(columns[i].title, expected[i].title) << i;
             EXPECT_EQ(columns[i].width, expected[i].width) << i;
             EXPECT_EQ(columns[i].align, expected[i].align) << i;
             EXPECT_EQ(columns[i].subItem, expected[i].subItem) << i;
         }
         // Neither a label nor a missing control can take a column, and both refusals are plain
         // false on either thread.
         EXPECT_FALSE(InsertListColumn(dialog, TestLabelId, 0, ColumnAlign::Left, 10, "x", 0));
         EXPECT_FALSE(InsertListColumn(dialog, TestMissingId, 0, ColumnAlign::Left, 10, "x", 0));
     }},
    {"ListExtendedStyle", true,
     [](DialogWindow* dialog, const DialogBackendCase&, EventLog&) {
         // The style is changed by setting and clearing one bit in the value read first, and only
         // that bit is compared. A backend may have other bits set from the start without failing
         // here.
         uint32_t before = GetListExtendedStyle(dialog, TestListId);
         EXPECT_TRUE(SetListExtendedStyle(dialog, TestListId, before | ListFullRowSelect));
         EXPECT_NE(GetListExtendedStyle(dialog, TestListId) & ListFullRowSelect, 0u);
         EXPECT_TRUE(SetListExtendedStyle(dialog, TestListId, before & ~ListFullRowSelect));
         EXPECT_EQ(GetListExtendedStyle(dialog, TestListId) & ListFullRowSelect, 0u);
         EXPECT_FALSE(SetListExtendedStyle(dialog, TestLabelId, ListFullRowSelect));
         EXPECT_EQ(GetListExtendedStyle(dialog, TestMissingId), 0u);
     }},
    {"ListRowsAndCells", true,
     [](DialogWindow* dialog, const DialogBackendCase&, EventLog&) {
         InsertThreeColumns(dialog);
         EXPECT_EQ(GetListRowCount(dialog, TestListId), 0);
         EXPECT_EQ(InsertListRow(dialog, TestListId, 0, "a.wav"), 0);
         // The row count is the index just past the last row, so inserting there appends: with one
         // row the count is 1 and the new row becomes row 1.
         int count = GetListRowCount(dialog, TestListId);
         EXPECT_EQ(InsertListRow(dialog, TestListId, count, "sub/b ü.wav"), 1);
         EXPECT_EQ(GetListRowCount(dialog, TestListId), 2);
         EXPECT_TRUE(SetListCellText(dialog, TestListId, 1, 2, "43.13"));
         EXPECT_EQ(GetListCellText(dialog, TestListId, 1, 2), "43.13");
         EXPECT_EQ(GetListCellText(dialog, TestListId, 1, 0), "sub/b ü.wav");
         EXPECT_EQ(GetListCellText(dialog, TestListId, 0, 0), "a.wav");
         EXPECT_EQ(GetListCellText(dialog, TestListId, 1, 1), "");      // never set
         EXPECT_TRUE(SetListCellText(dialog, TestListId, 1, 2, "<-"));  // replaced
         EXPECT_EQ(GetListCellText(dialog, TestListId, 1, 2), "<-");
         EXPECT_TRUE(SetListCellText(dialog, TestListId, 0, 0, "renamed.wav"));
         EXPECT_EQ(GetListCellText(dialog, TestListId, 0, 0), "renamed.wav");
         EXPECT_EQ(GetListCellText(dialog, TestListId, 0, 2), "");  // the other row's cell
         // Rows 0 and 1 exist, so row 2 is out of range. From another thread the answer is still
         // true, as it only says that the call was queued. That nothing was stored shows in the
         // empty cell read next and in the count, which is still 2 at the end.
         EXPECT_EQ(SetListCellText(dialog, TestListId, 2, 1, "no such row"), PostedAnswer(dialog));
         EXPECT_EQ(GetListCellText(dialog, TestListId, 2, 0), "");
         EXPECT_EQ(InsertListRow(dialog, TestLabelId, 0, "x"), -1);
         EXPECT_EQ(GetListRowCount(dialog, TestLabelId), 0);
         EXPECT_EQ(GetListRowCount(dialog, TestListId), 2);
     }},
    {"BoundedCellCopy", true,
     [](DialogWindow* dialog, const DialogBackendCase&, EventLog&) {
         InsertThreeColumns(dialog);
         ASSERT_EQ(InsertListRow(dialog, TestListId, 0, "abcdef"), 0);
         // One byte of the size always goes to the terminator, so at most size - 1 characters are
         // copied. "abcdef" just fits 7 bytes; with 6 it is cut to "abcde" and the answer is 5;
         // with 1 only the terminator is written and the answer is 0.
         struct {
             int size;
             int copied;
             const char* text;
         } const cases[] = {
             {8, 6, "abcdef"}, {7, 6, "abcdef"}, {6, 5, "abcde"}, {4, 3, "abc"}, {1, 0, ""}};
         for (const auto& copy : cases) {
             // One byte more than the largest size tried, so that buffer[copy.size] is still
             // inside the array: for size 8 it is index 8. The fill with 'x' makes a byte written
             // past the stated size visible.
             char buffer[9];
             std::memset(buffer, 'x', sizeof buffer);
             EXPECT_EQ(CopyListCellText(dialog, TestListId, 0, 0, buffer, copy.size), copy.copied)
                 << copy.size;
             EXPECT_STREQ(buffer, copy.text) << copy.size;
             EXPECT_EQ(buffer[copy.size], 'x') << "written past a buffer of " << copy.size;
         }
         char buffer[4] = {'x', 'x', 'x', 'x'};
         // With size 0 there is no room even for a terminator, so the buffer must stay untouched.
         // That differs from the missing row below, where there is room and the buffer must become
         // an empty string instead of keeping old text.
         EXPECT_EQ(CopyListCellText(dialog, TestListId, 0, 0, buffer, 0), 0);
         EXPECT_EQ(buffer[0], 'x');
         EXPECT_EQ(CopyListCellText(dialog, TestListId, 0, 0, nullptr, 8), 0);
         EXPECT_EQ(CopyListCellText(dialog, TestListId, 5, 0, buffer, 4), 0);  // no such row
         EXPECT_STREQ(buffer, "");
     }},
    {"DeleteAllRows", true,
     [](DialogWindow* dialog, const DialogBackendCase&, EventLog&) {
         InsertThreeColumns(dialog);
         for (int row = 0; row < 3; ++row) {
             ASSERT_EQ(InsertListRow(dialog, TestListId, row, "r" + std::to_string(row)), row);
             // The second column is filled so that a remnant could show: after the deletion a new
             // row 0 is inserted, and its cell in this column must be empty.
             ASSERT_TRUE(SetListCellText(dialog, TestListId, row, 1, "2"));
         }
         EXPECT_TRUE(DeleteAllListRows(dialog, TestListId));
         EXPECT_EQ(GetListRowCount(dialog, TestListId), 0);
         EXPECT_EQ(GetListCellText(dialog, TestListId, 0, 0), "");
         EXPECT_EQ(GetNextSelectedListRow(dialog, TestListId, -1), -1);
         EXPECT_EQ(InsertListRow(dialog, TestListId, 0, "new.wav"), 0);
         EXPECT_EQ(GetListCellText(dialog, TestListId, 0, 1), "");  // nothing left over
         EXPECT_TRUE(DeleteAllListRows(dialog, TestListId));
         // Deleting from a list that is empty already counts as success; false is kept for a
         // control that is no list.
         EXPECT_TRUE(DeleteAllListRows(dialog, TestListId));  // an empty list as well
         EXPECT_FALSE(DeleteAllListRows(dialog, TestLabelId));
     }},
    {"SelectionAndNextSelectedRow", false,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog& log) {
         InsertThreeColumns(dialog);
         for (int row = 0; row < 5; ++row) {
             ASSERT_EQ(InsertListRow(dialog, TestListId, row, "r" + std::to_string(row)), row);
         }
         EXPECT_EQ(GetNextSelectedListRow(dialog, TestListId, -1), -1);
         // With rows 1 and 3 selected, feeding each answer back in as the next start walks the
         // selection: -1 gives 1, 1 gives 3, 3 gives -1, which ends the walk. Starting at 0 also
         // gives 1, as the search looks at the rows after the start.
         EXPECT_TRUE(backend.selectListRows(dialog, TestListId, {1, 3}));
         EXPECT_EQ(GetNextSelectedListRow(dialog, TestListId, -1), 1);
         EXPECT_EQ(GetNextSelectedListRow(dialog, TestListId, 0), 1);
         EXPECT_EQ(GetNextSelectedListRow(dialog, TestListId, 1), 3);  // after start, not at it
         EXPECT_EQ(GetNextSelectedListRow(dialog, TestListId, 3), -1);
         // How many notifications one selection causes is left to the backend, one per row or one
         // for all. So the test asks for at least one, checks that each names the list and
         // ListItemChanged, and later asks only that clearing the selection adds more.
         std::vector<DialogEvent> notes = EventsOf(log, DialogMessage::Notify);
         ASSERT_FALSE(notes.empty());
         for (const DialogEvent& note : notes) {
             EXPECT_EQ(note.id, TestListId);
             EXPECT_EQ(note.code, ListItemChanged);
         }
         EXPECT_TRUE(backend.selectListRows(dialog, TestListId, {}));
         EXPECT_EQ(GetNextSelectedListRow(dialog, TestListId, -1), -1);
         EXPECT_GT(EventsOf(log, DialogMessage::Notify).size(), notes.size());
         // The list has rows 0 to 4, so row 7 makes the whole request fail.
         EXPECT_FALSE(backend.selectListRows(dialog, TestListId, {7}));
         EXPECT_EQ(GetNextSelectedListRow(dialog, TestLabelId, -1), -1);
     }},
    {"ComboBox", true,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog&) {
         EXPECT_EQ(GetComboSelection(dialog, TestComboId), -1);
         EXPECT_EQ(AddComboString(dialog, TestComboId, "0.1 (High Compress)"), 0);
         EXPECT_EQ(AddComboString(dialog, TestComboId, "0.5"), 1);
         EXPECT_EQ(AddComboString(dialog, TestComboId, "Ask"), 2);
         EXPECT_EQ(backend.comboItems(dialog, TestComboId),
                   (std::vector<std::string>{"0.1 (High Compress)", "0.5", "Ask"}));
         EXPECT_EQ(GetComboSelection(dialog, TestComboId), -1);  // adding selects nothing
         EXPECT_TRUE(SetComboSelection(dialog, TestComboId, 2));
         EXPECT_EQ(GetComboSelection(dialog, TestComboId), 2);
         EXPECT_TRUE(SetComboSelection(dialog, TestComboId, 0));
         EXPECT_EQ(GetComboSelection(dialog, TestComboId), 0);
         // -1 is a valid argument that clears the selection, while 3 is refused because the three
         // items are numbered 0 to 2.
         EXPECT_TRUE(SetComboSelection(dialog, TestComboId, -1));
         EXPECT_EQ(GetComboSelection(dialog, TestComboId), -1);
         EXPECT_FALSE(SetComboSelection(dialog, TestComboId, 3));
         EXPECT_EQ(AddComboString(dialog, TestLabelId, "x"), -1);
         EXPECT_EQ(GetComboSelection(dialog, TestMissingId), -1);
     }},
    {"ComboSelectionChangedByTheUserOnly", false,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog& log) {
         for (const char* label : {"0.1 (High Compress)", "0.5", "Ask"}) {
             ASSERT_NE(AddComboString(dialog, TestComboId, label), -1);
         }
         // The program's changes come first, while the log is still empty, so a notification they
         // cause cannot be mistaken for one from the user's choice further down.
         EXPECT_TRUE(SetComboSelection(dialog, TestComboId, 1));
         EXPECT_TRUE(SetComboSelection(dialog, TestComboId, -1));
         EXPECT_TRUE(EventsOf(log, DialogMessage::Notify).empty()) << "the program's own choice";
         // Acts as the user does. The one notification is expected in the log as soon as this
         // returns.
         EXPECT_TRUE(backend.selectComboItem(dialog, TestComboId, 2));
         EXPECT_EQ(GetComboSelection(dialog, TestComboId), 2);
         std::vector<DialogEvent> notes = EventsOf(log, DialogMessage::Notify);
         ASSERT_EQ(notes.size(), 1u);
         EXPECT_EQ(notes[0].id, TestComboId);
         EXPECT_EQ(notes[0].code, ComboSelectionChanged);
         // The item that is selected already, then refusals: none of them tells anything.
         EXPECT_TRUE(backend.selectComboItem(dialog, TestComboId, 2));
         EXPECT_FALSE(backend.selectComboItem(dialog, TestComboId, 3));
         EXPECT_FALSE(backend.selectComboItem(dialog, TestComboId, -1));
         EXPECT_FALSE(backend.selectComboItem(dialog, TestLabelId, 0));
         EXPECT_FALSE(backend.selectComboItem(dialog, TestMissingId, 0));
         // A disabled combo box refuses the user's choice. From here on both the selection, 2, and
         // the number of notifications, 1, must stay as they are, which covers the refusals above
         // as well.
         ASSERT_TRUE(EnableControl(dialog, TestComboId, false));
         EXPECT_FALSE(backend.selectComboItem(dialog, TestComboId, 0));
         EXPECT_EQ(GetComboSelection(dialog, TestComboId), 2);
         EXPECT_EQ(EventsOf(log, DialogMessage::Notify).size(), 1u);
     }},
    {"ProgressPosition", true,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog&) {
         // The last step goes from 100 back to 3: a backend must show a lower position as readily
         // as a higher one.
         for (int position : {0, 57, 100, 3}) {
             EXPECT_TRUE(SetProgressPosition(dialog, TestProgressId, position));
             EXPECT_EQ(backend.progressPosition(dialog, TestProgressId), position);
         }
         EXPECT_EQ(SetProgressPosition(dialog, TestLabelId, 10), PostedAnswer(dialog));
     }},
    {"TrackBarRangeAndPosition", true,
     [](DialogWindow* dialog, const DialogBackendCase&, EventLog& log) {
         EXPECT_EQ(GetTrackBarPosition(dialog, TestTrackBarId), 0);  // 0 to 100 at first
         // A position outside the range is no error: the call answers true and the position stops
         // at the nearer end, here 100.
         EXPECT_TRUE(SetTrackBarPosition(dialog, TestTrackBarId, 140));
         EXPECT_EQ(GetTrackBarPosition(dialog, TestTrackBarId), 100);
         // A 3-minute sound in tenths of a second.
         EXPECT_TRUE(SetTrackBarRange(dialog, TestTrackBarId, 0, 1800));
         // 180 seconds give a range of 0 to 1800. Values past an end are pulled to it, so 1801
         // reads back as 1800 and -5 as 0. The last move leaves the position at 977 for the change
         // of range that follows.
         const struct {
             int set;
             int read;
         } moves[] = {{250, 250}, {1800, 1800}, {1801, 1800}, {-5, 0}, {0, 0}, {977, 977}};
         for (const auto& move : moves) {
             EXPECT_TRUE(SetTrackBarPosition(dialog, TestTrackBarId, move.set));
             EXPECT_EQ(GetTrackBarPosition(dialog, TestTrackBarId), move.read) << move.set;
         }
         // A new range pulls the position into it; a range that cannot be is refused whole.
         EXPECT_TRUE(SetTrackBarRange(dialog, TestTrackBarId, 100, 600));
         // 977 lies above the new maximum, so it has become 600.
         EXPECT_EQ(GetTrackBarPosition(dialog, TestTrackBarId), 600);
         EXPECT_FALSE(SetTrackBarRange(dialog, TestTrackBarId, -1, 10));
         EXPECT_FALSE(SetTrackBarRange(dialog, TestTrackBarId, 50, 40));
         // Shows that the two refused ranges changed nothing: 0 is pulled up to 100, the minimum
         // of the range set before them.
         EXPECT_TRUE(SetTrackBarPosition(dialog, TestTrackBarId, 0));
         EXPECT_EQ(GetTrackBarPosition(dialog, TestTrackBarId), 100);
         // A range of a single value is allowed, and the position, 100 until now, must follow it
         // to 7.
         EXPECT_TRUE(SetTrackBarRange(dialog, TestTrackBarId, 7, 7));
         EXPECT_EQ(GetTrackBarPosition(dialog, TestTrackBarId), 7);
         EXPECT_FALSE(SetTrackBarRange(dialog, TestLabelId, 0, 10));
         EXPECT_FALSE(SetTrackBarPosition(dialog, TestProgressId, 3));
         EXPECT_EQ(GetTrackBarPosition(dialog, TestMissingId), -1);
         EXPECT_TRUE(EventsOf(log, DialogMessage::Notify).empty()) << "the program's own moves";
     }},
    {"TrackBarMovedByTheUserOnly", false,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog& log) {
         // Both preparations are the program's own and must leave the log empty, or the count of
         // one notification below would not hold.
         ASSERT_TRUE(SetTrackBarRange(dialog, TestTrackBarId, 0, 600));
         ASSERT_TRUE(SetTrackBarPosition(dialog, TestTrackBarId, 20));
         EXPECT_TRUE(backend.moveTrackBar(dialog, TestTrackBarId, 300));
         EXPECT_EQ(GetTrackBarPosition(dialog, TestTrackBarId), 300);
         std::vector<DialogEvent> notes = EventsOf(log, DialogMessage::Notify);
         ASSERT_EQ(notes.size(), 1u);
         EXPECT_EQ(notes[0].id, TestTrackBarId);
         EXPECT_EQ(notes[0].code, TrackBarMoved);
         // Where it is already: nothing to tell. Past the end: to the end.
         EXPECT_TRUE(backend.moveTrackBar(dialog, TestTrackBarId, 300));
         EXPECT_EQ(EventsOf(log, DialogMessage::Notify).size(), 1u);
         // The user's move past the end is cut to 600. As the position was 300 until then, this is
         // a real change and brings the second notification.
         EXPECT_TRUE(backend.moveTrackBar(dialog, TestTrackBarId, 5000));
         EXPECT_EQ(GetTrackBarPosition(dialog, TestTrackBarId), 600);
         EXPECT_EQ(EventsOf(log, DialogMessage::Notify).size(), 2u);
         EXPECT_FALSE(backend.moveTrackBar(dialog, TestComboId, 1));
         EXPECT_FALSE(backend.moveTrackBar(dialog, TestMissingId, 1));
         ASSERT_TRUE(EnableControl(dialog, TestTrackBarId, false));
         EXPECT_FALSE(backend.moveTrackBar(dialog, TestTrackBarId, 10));
         EXPECT_EQ(GetTrackBarPosition(dialog, TestTrackBarId), 600);
         EXPECT_EQ(EventsOf(log, DialogMessage::Notify).size(), 2u);
     }},
    {"ListRowsOpenedByDoubleClickEnterAndContextMenu", false,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog& log) {
         InsertThreeColumns(dialog);
         for (int row = 0; row < 3; ++row) {
             ASSERT_EQ(InsertListRow(dialog, TestListId, row, "r" + std::to_string(row)), row);
         }
         // Each gesture, the row selected by then, and the message that came of it: a list
         // notification, or for Enter the dialog's CommandOk with the focus on the list.
         const struct {
             const char* gesture;
             int row;  // -1: Enter or the Menu key, on the selection as it is
             DialogMessage message;
             int code;
             int selected;
         } gestures[] = {
             {"double-click", 1, DialogMessage::Notify, ListDoubleClicked, 1},
             {"Enter", -1, DialogMessage::Command, CommandOk, 1},
             {"right-click", 2, DialogMessage::Notify, ListContextMenu, 2},
             {"Menu key", -1, DialogMessage::Notify, ListContextMenu, 2},
             {"double-click", 0, DialogMessage::Notify, ListDoubleClicked, 0},
         };
         // Grows by one entry per gesture and is compared with the whole history each time, so a
         // message that comes twice or in the wrong order fails at the gesture where it appears.
         std::vector<std::pair<DialogMessage, int>> expected;
         for (const auto& gesture : gestures) {
             SCOPED_TRACE(gesture.gesture);
             // Enter is the only gesture in the table that arrives as a Command, so the message
             // tells it apart. The code then separates the double-click from the two ways of
             // opening the context menu.
             const bool enter = gesture.message == DialogMessage::Command;
             const bool taken = gesture.code == ListDoubleClicked
                                    ? backend.doubleClickListRow(dialog, TestListId, gesture.row)
                                : enter ? backend.pressEnterInList(dialog, TestListId)
                                        : backend.openListContextMenu(dialog, TestListId,
                                                                      gesture.row);
             EXPECT_TRUE(taken);
             EXPECT_EQ(GetFocusedControl(dialog), TestListId);
             EXPECT_EQ(GetNextSelectedListRow(dialog, TestListId, -1), gesture.selected);
             // Nothing is selected after the expected row, so each gesture leaves exactly one row
             // selected.
             EXPECT_EQ(GetNextSelectedListRow(dialog, TestListId, gesture.selected), -1);
             expected.emplace_back(gesture.message, enter ? CommandOk : gesture.code);
             std::vector<std::pair<DialogMessage, int>> opening;
             // Taken only after the gesture has been carried out. Held any earlier, it would block
             // Record on the dialog's thread while this thread waits for the gesture, and neither
             // could go on. The log is walked by hand because EventsOf picks out one kind of
             // message and would lose the order between Commands and Notifies.
             std::lock_guard<std::mutex> lock(log.mutex);
             for (const DialogEvent& event : log.events) {
                 if (event.message == DialogMessage::Command) {
                     opening.emplace_back(event.message, event.id);
                 } else if (event.message == DialogMessage::Notify &&
                            event.code != ListItemChanged) {
                     EXPECT_EQ(event.id, TestListId);
                     opening.emplace_back(event.message, event.code);
                 }
             }
             EXPECT_EQ(opening, expected);
         }
         // Remembered so that the refused gestures below can be shown to add nothing. The one
         // Command expected at the end is the Enter from the table.
         const size_t before = EventsOf(log, DialogMessage::Notify).size();
         EXPECT_FALSE(backend.doubleClickListRow(dialog, TestListId, 3));
         EXPECT_FALSE(backend.openListContextMenu(dialog, TestListId, 7));
         EXPECT_FALSE(backend.pressEnterInList(dialog, TestComboId));
         ASSERT_TRUE(EnableControl(dialog, TestListId, false));
         EXPECT_FALSE(backend.doubleClickListRow(dialog, TestListId, 1));
         EXPECT_FALSE(backend.pressEnterInList(dialog, TestListId));
         EXPECT_FALSE(backend.openListContextMenu(dialog, TestListId, -1));
         EXPECT_EQ(EventsOf(log, DialogMessage::Notify).size(), before);
         EXPECT_EQ(EventsOf(log, DialogMessage::Command).size(), 1u);
     }},
    {"PopupMenuAnswersTheCommandChosen", true,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog&) {
         const std::vector<PopupMenuItem> items = {
             {1002, "Play WAV"}, {1003, "Play Ogg Vorbis"}, {1100, "Compare...", false},
             {1200, "Tom & Jerry"}};
         // The result is thrown away: this empties the record of shown menus, so that menus from
         // an earlier run do not enter the count below.
         backend.takeShownMenus();
         // Chosen, a greyed item, dismissed, then the script has run out.
         backend.chooseNextMenuItems({1003, 1100, -1, 1200});
         // Each shown menu uses up one entry of the script. 1003 is enabled and is returned; 1100
         // is the greyed item and counts as nothing chosen; -1 is a dismissal; 1200 is returned
         // for a menu opened at the button. The fifth call finds the script empty and gives -1.
         EXPECT_EQ(ShowPopupMenu(dialog, TestListId, items), 1003);
         EXPECT_EQ(ShowPopupMenu(dialog, TestListId, items), -1);
         EXPECT_EQ(ShowPopupMenu(dialog, TestListId, items), -1);
         EXPECT_EQ(ShowPopupMenu(dialog, TestButtonId, items), 1200);
         EXPECT_EQ(ShowPopupMenu(dialog, TestListId, items), -1);
         EXPECT_EQ(ShowPopupMenu(dialog, TestListId, {}), -1);  // nothing to show
         const std::vector<std::vector<PopupMenuItem>> shown = backend.takeShownMenus();
         // Six calls but five menus: the call with an empty list of items shows nothing and is not
         // recorded.
         ASSERT_EQ(shown.size(), 5u);
         for (const std::vector<PopupMenuItem>& menu : shown) {
             ASSERT_EQ(menu.size(), items.size());
             for (size_t i = 0; i < items.size(); ++i) {
                 EXPECT_EQ(menu[i].command, items[i].command);
                 EXPECT_EQ(menu[i].text, items[i].text);
                 EXPECT_EQ(menu[i].enabled, items[i].enabled);
             }
         }
     }},
    {"SaveBoxesGiveThePathChosenOrNothing", true,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog&) {
         const std::string folder = fixture::MakeTempFolder();
         ASSERT_FALSE(folder.empty());
         // Empties the record of save boxes left by an earlier run, as the count below starts from
         // zero.
         backend.takeShownSaveBoxes();
         const std::string chosen = folder + "/テスト result.json";
         // The empty string in the script stands for Cancel, not for a file with an empty name.
         backend.chooseNextSavePaths({chosen, ""});
         std::string path = "unchanged";
         EXPECT_TRUE(ShowSaveFileBox(dialog, "Save the result", folder, "blind_test.json", path));
         EXPECT_EQ(path, chosen);
         // Set again because the first box has overwritten it. A box that gives no path must leave
         // the caller's string alone.
         path = "unchanged";
         EXPECT_FALSE(ShowSaveFileBox(dialog, "Save the result", folder, "blind_test.json", path));
         EXPECT_EQ(path, "unchanged") << "Cancel";
         EXPECT_FALSE(ShowSaveFileBox(dialog, "Save the result", folder, "b.json", path))
             << "the script has run out";
         const std::vector<ShownSaveBox> shown = backend.takeShownSaveBoxes();
         // Boxes that were cancelled or found no script entry are recorded too, so all three calls
         // count.
         ASSERT_EQ(shown.size(), 3u);
         for (const ShownSaveBox& box : shown) {
             EXPECT_EQ(box.caption, "Save the result");
             EXPECT_EQ(box.folder, folder);
         }
         EXPECT_EQ(shown[0].name, "blind_test.json");
         EXPECT_EQ(shown[2].name, "b.json");
         fixture::RemoveFolder(folder);
     }},
    {"ShortcutsIssueTheirCommands", false,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog& log) {
         // A control character such as newline or DEL cannot be a shortcut, and the call says so
         // instead of dropping the entry silently.
         EXPECT_FALSE(SetDialogShortcuts(dialog, {{'\n', 1}}));
         EXPECT_FALSE(SetDialogShortcuts(dialog, {{'\x7F', 1}}));
         ASSERT_TRUE(SetDialogShortcuts(
             dialog, {{'a', 100}, {'B', 101}, {' ', 102}, {'[', 103}, {'l', 104}}));
         // Wherever the focus is: on a button, whose own key Space is, too.
         ASSERT_TRUE(backend.pressButton(dialog, TestButtonId));
         // The click that moved the focus is a Command as well. Its count is taken here, so that
         // it can be cut off the front of the list and only the shortcuts' commands remain.
         const size_t clicks = EventsOf(log, DialogMessage::Command).size();
         const struct {
             char key;
             int command;
         } presses[] = {{'a', 100}, {'A', 100}, {'b', 101}, {'B', 101},
                        {' ', 102}, {'[', 103}, {'l', 104}, {'L', 104}};
         // Letters match in either case, however they were registered: 'a' and 'A' both give 100,
         // although 'B' was registered as a capital. If Space also pressed the focused button, an
         // extra Command with the button's identifier would stand in the list and the comparison
         // would fail.
         for (const auto& press : presses) {
             backend.pressKey(dialog, press.key);
         }
         std::vector<int> commands;
         for (const DialogEvent& event : EventsOf(log, DialogMessage::Command)) {
             commands.push_back(event.id);
         }
         commands.erase(commands.begin(), commands.begin() + static_cast<ptrdiff_t>(clicks));
         std::vector<int> expected;
         for (const auto& press : presses) {
             expected.push_back(press.command);
         }
         EXPECT_EQ(commands, expected);
         // Replaced, and gone: a key without a shortcut issues nothing.
         ASSERT_TRUE(SetDialogShortcuts(dialog, {{'x', 105}}));
         backend.pressKey(dialog, 'a');
         backend.pressKey(dialog, 'x');
         ASSERT_TRUE(SetDialogShortcuts(dialog, {}));
         backend.pressKey(dialog, 'x');
         const std::vector<DialogEvent> after = EventsOf(log, DialogMessage::Command);
         // The clicks, the eight presses and one more: of the three last key presses only the
         // first 'x' found a shortcut. 'a' went when the set was replaced, and the second 'x' came
         // after the set had been emptied.
         ASSERT_EQ(after.size(), clicks + expected.size() + 1);
         EXPECT_EQ(after.back().id, 105);
     }},
    {"Title", true,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog&) {
         EXPECT_EQ(backend.title(dialog), "Test");  // the template's caption
         SetDialogTitle(dialog, "Velmorandquist");
         EXPECT_EQ(backend.title(dialog), "Velmorandquist");
         SetDialogTitle(dialog, "Überschrift – ✓");
         EXPECT_EQ(backend.title(dialog), "Überschrift – ✓");
     }},
    {"DropsAcceptedAndRefused", false,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog& log) {
         const std::vector<std::string> paths = {"/tmp/wav files/kick drum.wav",
                                                 "/tmp/Grüße/snare ß.wav", "/tmp/caf\xE9.wav"};
         EXPECT_FALSE(backend.dropsAccepted(dialog));  // until the program accepts them
         // A refused drop must answer false and also leave no message; the count of one after the
         // accepted drop covers this one too.
         EXPECT_FALSE(backend.dropFiles(dialog, paths));
         AcceptDroppedFiles(dialog, true);
         EXPECT_TRUE(backend.dropsAccepted(dialog));
         EXPECT_TRUE(backend.dropFiles(dialog, paths));
         std::vector<DialogEvent> drops = EventsOf(log, DialogMessage::DropFiles);
         ASSERT_EQ(drops.size(), 1u);
         EXPECT_EQ(drops[0].droppedPaths, paths);  // all of them, in order
         AcceptDroppedFiles(dialog, false);
         EXPECT_FALSE(backend.dropsAccepted(dialog));
         // Switching acceptance off again has to take effect for the same paths, and the number of
         // messages stays at 1.
         EXPECT_FALSE(backend.dropFiles(dialog, paths));
         EXPECT_EQ(EventsOf(log, DialogMessage::DropFiles).size(), 1u);
     }},
    {"TimerIdentifiers", true,
     [](DialogWindow* dialog, const DialogBackendCase&, EventLog&) {
         EXPECT_EQ(SetDialogTimer(dialog, 100, 100), 100);
         EXPECT_EQ(SetDialogTimer(dialog, 100, 100), 100);  // restarted, same identifier
         EXPECT_EQ(SetDialogTimer(dialog, 7, 50), 7);
         EXPECT_TRUE(KillDialogTimer(dialog, 100));
         // False here shows that setting timer 100 twice made one timer and not two, as the first
         // kill has removed it completely.
         EXPECT_FALSE(KillDialogTimer(dialog, 100));
         EXPECT_TRUE(KillDialogTimer(dialog, 7));
         // An identifier that was never set is refused like one that has been killed already.
         EXPECT_FALSE(KillDialogTimer(dialog, 555));
     }},
    {"TimerTicks", false,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog& log) {
         EXPECT_FALSE(backend.fireTimer(dialog, 100));
         // Long periods: only the ticks asked for may arrive.
         ASSERT_EQ(SetDialogTimer(dialog, 100, 3600000), 100);
         // The tick is looked for in the log straight away, so fireTimer must return only after
         // the procedure has received it.
         EXPECT_TRUE(backend.fireTimer(dialog, 100));
         std::vector<DialogEvent> ticks = EventsOf(log, DialogMessage::Timer);
         ASSERT_EQ(ticks.size(), 1u);
         EXPECT_EQ(ticks[0].id, 100);
         EXPECT_TRUE(KillDialogTimer(dialog, 100));
         EXPECT_FALSE(backend.fireTimer(dialog, 100));
         EXPECT_EQ(EventsOf(log, DialogMessage::Timer).size(), 1u);
     }},
    {"Cursor", true,
     [](DialogWindow* dialog, const DialogBackendCase& backend, EventLog&) {
         SetDialogCursor(dialog, CursorShape::Wait);
         EXPECT_EQ(backend.cursor(dialog), CursorShape::Wait);
         SetDialogCursor(dialog, CursorShape::Arrow);
         EXPECT_EQ(backend.cursor(dialog), CursorShape::Arrow);
     }},
};

// GoogleTest finds this through the argument's namespace and uses it to print the parameter;
// without it a failure would show no more than an address.
void PrintTo(const ContractOperation* operation, std::ostream* os) { *os << operation->name; }

using OperationParam = std::tuple<const DialogBackendCase*, const ContractOperation*>;

// A parameter is a pair of backend and operation, and the instantiation below forms all
// combinations of the two lists.
class DialogOperationTest : public ::testing::TestWithParam<OperationParam> {
protected:
    const DialogBackendCase& Backend() const { return *std::get<0>(GetParam()); }
    const ContractOperation& Operation() const { return *std::get<1>(GetParam()); }
};

// Each operation runs on a dialog of its own, from another thread and, where it makes sense, on
// the dialog's thread, so that both paths of every call are taken.
TEST_P(DialogOperationTest, Runs) {
    // The first turn runs the operation from the body, the second from inside the Init message.
    // Both start with a new log and a new dialog, so nothing of the first turn can reach the
    // second.
    for (bool onDialogThread : {false, true}) {
        if (onDialogThread && !Operation().onDialogThreadToo) {
            continue;
        }
        // Traces are per thread: each thread sets its own.
        std::string where = onDialogThread ? "on the dialog's thread" : "from another thread";
        // Declared outside the dialog's run because the procedure and the body both hold a
        // reference to it until that run is over.
        EventLog log;
        RunDialogWithBody(
            Backend().backend(), TestDialogTemplate(), nullptr,
            [&](DialogWindow* dialog, const DialogEvent& event) {
                Record(log, event);
                // The procedure is still busy with Init while the operation runs, so each call it
                // makes must be carried out directly. A call that queued itself and waited for the
                // dialog's thread would wait for its own thread for good.
                if (event.message == DialogMessage::Init && onDialogThread) {
                    SCOPED_TRACE(where);
                    Operation().run(dialog, Backend(), log);
                }
                return true;
            },
            [&](DialogWindow* dialog) {
                if (!onDialogThread) {
                    SCOPED_TRACE(where);
                    Operation().run(dialog, Backend(), log);
                }
            });
        std::lock_guard<std::mutex> lock(log.mutex);
        // The dialog runs on the thread that called RunDialogWithBody, which is this one, so every
        // recorded thread must equal it, for the user's simulated actions too.
        for (std::thread::id thread : log.threads) {
            EXPECT_EQ(thread, std::this_thread::get_id()) << "a message off the dialog's thread";
        }
    }
}

// Gives out addresses of the table's own elements and no copies, so the pointers stay valid for as
// long as the table does.
std::vector<const ContractOperation*> AllOperations() {
    std::vector<const ContractOperation*> operations;
    for (const ContractOperation& operation : operationTable) {
        operations.push_back(&operation);
    }
    return operations;
}

// Combine pairs each backend with each operation, so a new entry in either list is picked up
// without any change here.
INSTANTIATE_TEST_SUITE_P(Backends, DialogOperationTest,
                         ::testing::Combine(::testing::ValuesIn(BackendsUnderTest()),
                                            ::testing::ValuesIn(AllOperations())),
                         [](const ::testing::TestParamInfo<OperationParam>& info) {
                             // The backend comes first, so all operations of one backend can be
                             // picked with a filter on the name's beginning.
                             return BackendName(std::get<0>(info.param)) + "_" +
                                    std::get<1>(info.param)->name;
                         });

// ---- Threads, message boxes and modal children

class DialogContractTest : public ::testing::TestWithParam<const DialogBackendCase*> {
protected:
    // The case carries the hooks that act as the user and read the screen back; Backend() is the
    // part that is handed to the dialog itself.
    const DialogBackendCase& Case() const { return *GetParam(); }
    const DialogBackend& Backend() const { return Case().backend(); }

    // The script of answers and the record of shown boxes belong to the backend's case and not to
    // this fixture. What one test left in them would otherwise answer or be counted in the next.
    void SetUp() override {
        Case().answerNextMessageBoxes({});
        Case().takeShownMessageBoxes();
    }
};

TEST_P(DialogContractTest, CrossThreadCallRunsOnTheDialogsThreadWhileTheCallerWaits) {
    std::thread::id dialogThread;
    std::thread::id workThread;
    std::thread::id commandThread;
    RunDialogWithBody(
        Backend(), TestDialogTemplate(), nullptr,
        [&](DialogWindow*, const DialogEvent& event) {
            if (event.message == DialogMessage::Init) {
                // Written during Init and read by the body on another thread, so the test relies
                // on the body starting only after Init has been handled.
                dialogThread = std::this_thread::get_id();
            }
            if (event.message == DialogMessage::Command) {
                commandThread = std::this_thread::get_id();
            }
            return true;
        },
        [&](DialogWindow* dialog) {
            EXPECT_NE(std::this_thread::get_id(), dialogThread);
            // Atomic because two threads use it. The work expects 1 and sets 2; if the caller did
            // not wait, it could still read 1 after the call. Waiting also keeps the captured
            // references valid, as the work uses locals of this body.
            std::atomic<int> stage{1};
            EXPECT_TRUE(CallOnDialogThread(dialog, [&] {
                workThread = std::this_thread::get_id();
                EXPECT_EQ(stage.load(), 1);
                stage = 2;
            }));
            EXPECT_EQ(stage.load(), 2) << "the caller went on before the call was carried out";
            EXPECT_TRUE(Case().pressButton(dialog, TestButtonId));
        });
    // RunDialogWithBody does not start a thread for the dialog; the thread that calls it becomes
    // the dialog's thread.
    EXPECT_EQ(dialogThread, std::this_thread::get_id());
    EXPECT_EQ(workThread, dialogThread);
    EXPECT_EQ(commandThread, dialogThread);
}

TEST_P(DialogContractTest, CallsFromManyThreadsRunOneAtATime) {
    constexpr int threads = 4;
    constexpr int callsPerThread = 100;
    int counter = 0;  // deliberately plain: only the dialog's thread touches it
    // The procedure is left empty here, as the test looks only at the calls and at no message.
    RunDialogWithBody(Backend(), TestDialogTemplate(), nullptr, {}, [&](DialogWindow* dialog) {
        ASSERT_TRUE(InsertListColumn(dialog, TestListId, 0, ColumnAlign::Left, 100, "Path", 0));
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&, t] {
                for (int i = 0; i < callsPerThread; ++i) {
                    CallOnDialogThread(dialog, [&] {
                        ++counter;
                        // Nothing else runs in between: what one call sets, it reads back.
                        std::string mine = std::to_string(t) + ":" + std::to_string(i);
                        // This already runs on the dialog's thread, so both calls are carried out
                        // on the spot. If they were queued and waited for, the thread would be
                        // waiting for itself.
                        SetControlText(dialog, TestLabelId, mine);
                        EXPECT_EQ(GetControlText(dialog, TestLabelId), mine);
                    });
                    // Made outside the combined call, so these insertions compete with the other
                    // workers' calls. All go to index 0, which exists in a list of any length.
                    InsertListRow(dialog, TestListId, 0, "row");
                }
            });
        }
        // The workers hold references to this body's variables and use the dialog, so they have to
        // finish before the body returns.
        for (std::thread& worker : workers) {
            worker.join();
        }
        EXPECT_EQ(GetListRowCount(dialog, TestListId), threads * callsPerThread);
    });
    // Four workers with 100 calls each make 400. If two calls overlapped, increments of the plain
    // int could be lost and the sum would fall short.
    EXPECT_EQ(counter, threads * callsPerThread);
}

// Cells, counters, enabling and progress are posted: the caller does not wait for them, yet they
// are carried out in the order made, and whatever waits, a read above all, comes after every
// one of them. Rows are added while cells of earlier rows are still queued, some at the top.
TEST_P(DialogContractTest, PostedCallsKeepTheirOrderAndEveryWaitingCallComesAfterThem) {
    RunDialogWithBody(Backend(), TestDialogTemplate(), nullptr, {}, [&](DialogWindow* dialog) {
        InsertThreeColumns(dialog);
        // A model of the list, one entry of three texts per row, that gets the same changes in the
        // same places and is compared with the real list at the end.
        std::vector<std::vector<std::string>> rows;  // what the list must hold
        for (int i = 0; i < 300; ++i) {
            SCOPED_TRACE(i);
            // Every fifth row goes to the top: 0, 1, 2 and 3 are appended, 4 goes to index 0, and
            // 5 is appended at index 5. The count is a waiting call, so it includes all rows
            // inserted before.
            const int at = i % 5 == 4 ? 0 : GetListRowCount(dialog, TestListId);
            ASSERT_EQ(InsertListRow(dialog, TestListId, at, "r" + std::to_string(i)), at);
            const std::string value = std::to_string(i);
            // Cells are addressed by row number, so order matters. The cells of "r3" are stored
            // for row 3, and then "r4" is inserted at the top. A store carried out after that
            // insertion would hit "r2", which has moved to row 3 by then.
            EXPECT_TRUE(SetListCellText(dialog, TestListId, at, 1, "<-"));
            EXPECT_TRUE(SetListCellText(dialog, TestListId, at, 1, value));  // replaces it
            EXPECT_TRUE(SetListCellText(dialog, TestListId, at, 2, value + "%"));
            EXPECT_TRUE(SetControlNumber(dialog, TestLabelId, static_cast<unsigned>(i)));
            EXPECT_TRUE(EnableControl(dialog, TestButtonId, i % 2 == 0));
            // The remainder keeps the value between 0 and 100 and lets it fall back from 100 to 0
            // twice on the way to 299.
            EXPECT_TRUE(SetProgressPosition(dialog, TestProgressId, i % 101));
            rows.insert(rows.begin() + at, {"r" + value, value, value + "%"});
            // Only every third turn reads back, so in the others the posted calls are still unread
            // when the next insertion is made. Turn 3 checks an appended row and turn 9 one
            // inserted at the top.
            if (i % 3 == 0) {
                EXPECT_EQ(GetListCellText(dialog, TestListId, at, 1), value);
                EXPECT_EQ(GetListCellText(dialog, TestListId, at, 2), value + "%");
                EXPECT_EQ(GetControlText(dialog, TestLabelId), value);
                EXPECT_EQ(IsControlEnabled(dialog, TestButtonId), i % 2 == 0);
                EXPECT_EQ(Case().progressPosition(dialog, TestProgressId), i % 101);
            }
        }
        // A store after the wait finds every posted call carried out.
        bool lastPostedRan = false;  // written on the dialog's thread, read here after the wait
        EXPECT_TRUE(SetListCellText(dialog, TestListId, 0, 2, "last"));
        EXPECT_TRUE(PostToDialogThread(dialog, [&] { lastPostedRan = true; }));
        // Orders the write to the plain bool on the dialog's thread before the read below. Without
        // the wait the two would race, and the post may not have run yet.
        WaitForDialogCalls(dialog);
        EXPECT_TRUE(lastPostedRan);
        // Brings the model up to date with the cell posted just before the wait.
        rows[0][2] = "last";
        ASSERT_EQ(GetListRowCount(dialog, TestListId), static_cast<int>(rows.size()));
        for (size_t row = 0; row < rows.size(); ++row) {
            for (int subItem = 0; subItem < 3; ++subItem) {
                EXPECT_EQ(GetListCellText(dialog, TestListId, static_cast<int>(row), subItem),
                          rows[row][static_cast<size_t>(subItem)])
                    << "row " << row << ", sub-item " << subItem;
            }
        }
    });
}

// Everything aimed at an ended dialog returns its fallback at once.
void ExpectEndedDialogIgnoresCalls(DialogWindow* dialog, const DialogBackendCase& backend) {
    // Called once from the former dialog thread and once from another one, with the same
    // expectations for both. Even the posted calls, which answer true for a missing control on a
    // live dialog, must now say false, because nothing will ever take them from a queue.
    EXPECT_TRUE(IsDialogEnded(dialog));
    EXPECT_FALSE(SetControlText(dialog, TestLabelId, "x"));
    EXPECT_EQ(GetControlText(dialog, TestLabelId), "");
    EXPECT_FALSE(SetControlNumber(dialog, TestLabelId, 1));
    EXPECT_FALSE(EnableControl(dialog, TestButtonId, true));
    EXPECT_FALSE(IsControlEnabled(dialog, TestButtonId));
    AcceptDroppedFiles(dialog, true);
    SetDialogTitle(dialog, "x");
    SetDialogCursor(dialog, CursorShape::Wait);
    EXPECT_EQ(SetDialogTimer(dialog, 100, 100), -1);
    EXPECT_FALSE(KillDialogTimer(dialog, 100));
    // None, and not the Cancel that an unanswered question gets on a live dialog, so a caller can
    // tell that no box was shown.
    EXPECT_EQ(ShowMessageBox(dialog, "x", "x", MessageButtons::YesNoCancel, MessageIcon::Question),
              DialogAnswer::None);
    EXPECT_EQ(GetListExtendedStyle(dialog, TestListId), 0u);
    EXPECT_FALSE(SetListExtendedStyle(dialog, TestListId, ListFullRowSelect));
    EXPECT_FALSE(InsertListColumn(dialog, TestListId, 0, ColumnAlign::Left, 10, "x", 0));
    EXPECT_EQ(GetListRowCount(dialog, TestListId), 0);
    EXPECT_EQ(InsertListRow(dialog, TestListId, 0, "x"), -1);
    EXPECT_FALSE(SetListCellText(dialog, TestListId, 0, 0, "x"));
    EXPECT_EQ(GetListCellText(dialog, TestListId, 0, 0), "");
    // Starts with old text to show that the copy still ends the buffer at its first byte when
    // there is no list to read from.
    char buffer[8] = "old";
    EXPECT_EQ(CopyListCellText(dialog, TestListId, 0, 0, buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(DeleteAllListRows(dialog, TestListId));
    EXPECT_EQ(GetNextSelectedListRow(dialog, TestListId, -1), -1);
    EXPECT_EQ(AddComboString(dialog, TestComboId, "x"), -1);
    EXPECT_FALSE(SetComboSelection(dialog, TestComboId, 0));
    EXPECT_EQ(GetComboSelection(dialog, TestComboId), -1);
    EXPECT_FALSE(SetProgressPosition(dialog, TestProgressId, 5));
    // There is no result to check here; the call only has to return. The same goes for the three
    // calls without an answer above.
    EndModalDialog(dialog, 9);
    bool ran = false;
    EXPECT_FALSE(CallOnDialogThread(dialog, [&] { ran = true; }));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(backend.pressButton(dialog, TestButtonId));
    EXPECT_FALSE(backend.dropFiles(dialog, {"/tmp/a.wav"}));
    EXPECT_FALSE(backend.selectListRows(dialog, TestListId, {}));
    EXPECT_FALSE(backend.selectComboItem(dialog, TestComboId, 0));
    EXPECT_FALSE(backend.fireTimer(dialog, 100));
}

TEST_P(DialogContractTest, CallsAfterTheEndReturnAtOnceWithoutEffect) {
    DialogWindow* ended = nullptr;
    int result =
        RunDialogWithBody(Backend(), TestDialogTemplate(), nullptr, {}, [&](DialogWindow* dialog) {
            // The pointer is used after RunDialogWithBody has returned, so the window's record has
            // to outlive the dialog's run. The contract asks for that, since workers may still
            // hold the pointer then.
            ended = dialog;
            EXPECT_FALSE(IsDialogEnded(dialog));
            EndModalDialog(dialog, 5);
            EndModalDialog(dialog, 6);  // too late to count
        });
    EXPECT_EQ(result, 5);
    ASSERT_NE(ended, nullptr);
    {
        SCOPED_TRACE("on the thread that was the dialog's");
        ExpectEndedDialogIgnoresCalls(ended, Case());
    }
    // The trace is set inside the thread because GoogleTest keeps traces per thread; one set
    // outside would not show up in failures from here.
    std::thread other([&] {
        SCOPED_TRACE("from another thread");
        ExpectEndedDialogIgnoresCalls(ended, Case());
    });
    other.join();
    // SetUp emptied the record and ShowMessageBox was tried once on each thread, so an entry here
    // could only come from one of those two calls.
    EXPECT_TRUE(Case().takeShownMessageBoxes().empty()) << "a box was shown for an ended dialog";
}

TEST_P(DialogContractTest, TheFirstEndHoldsWhileTheDialogWindsDown) {
    // Here both ends are given inside one message on the dialog's own thread, so the second
    // arrives before the dialog's loop had a chance to finish. The test above gives them from
    // another thread.
    int result = RunDialogWithBody(
        Backend(), TestDialogTemplate(), nullptr,
        [](DialogWindow* dialog, const DialogEvent& event) {
            if (event.message == DialogMessage::Command) {
                EndModalDialog(dialog, 5);
                EndModalDialog(dialog, 6);  // the dialog has ended already
            }
            return true;
        },
        [&](DialogWindow* dialog) { Case().pressButton(dialog, TestButtonId); });
    EXPECT_EQ(result, 5);
}

// Workers keep calling while the dialog's thread ends the dialog from a click; whatever call is
// queued at that moment must be released, or this test hangs. (The gate's own test below shows
// the release deterministically.)
TEST_P(DialogContractTest, CallsInFlightWhenTheDialogEndsAreReleased) {
    int result = RunDialogWithBody(
        Backend(), TestDialogTemplate(), nullptr,
        [](DialogWindow* dialog, const DialogEvent& event) {
            if (event.message == DialogMessage::Command) {
                EndModalDialog(dialog, 3);
            }
            return true;
        },
        [&](DialogWindow* dialog) {
            constexpr int workerCount = 8;
            // Lets the click wait until all eight workers have completed a round of calls. Without
            // it the dialog could end before some of them had begun, and few calls or none would
            // be in flight.
            std::latch calling(workerCount);
            std::vector<std::thread> workers;
            for (int w = 0; w < workerCount; ++w) {
                workers.emplace_back([&] {
                    bool first = true;
                    unsigned n = 0;
                    while (!IsDialogEnded(dialog)) {
                        // One round holds both kinds of call: this one is posted and returns at
                        // once, while the read after it waits for the dialog's thread. The read is
                        // the one that could stay blocked if the end did not release it.
                        SetControlNumber(dialog, TestLabelId, n++);
                        GetControlText(dialog, TestLabelId);
                        if (first) {
                            calling.count_down();
                            first = false;
                        }
                    }
                    // A worker that finds the dialog ended before its first round must count down
                    // all the same, or the wait on the latch would never finish. The flag makes
                    // sure that no worker counts twice.
                    if (first) {
                        calling.count_down();
                    }
                });
            }
            calling.wait();
            Case().pressButton(dialog, TestButtonId);
            for (std::thread& worker : workers) {
                // Returns only when the worker's last call has been released, so a forgotten call
                // shows up as a hang at this point.
                worker.join();
            }
        });
    EXPECT_EQ(result, 3);
}

TEST_P(DialogContractTest, MessageBoxesAreAnsweredByTheScriptOnTheDialogsThread) {
    // Set before the dialog starts, because the first box opens during Init, before the body can
    // supply any answers.
    Case().answerNextMessageBoxes({DialogAnswer::Ok});
    DialogAnswer initAnswer = DialogAnswer::None;
    RunDialogWithBody(
        Backend(), TestDialogTemplate(), nullptr,
        [&](DialogWindow* dialog, const DialogEvent& event) {
            if (event.message == DialogMessage::Init) {
                // Shown from inside a message on the dialog's own thread, while the boxes in the
                // body are asked for from another thread.
                initAnswer = ShowMessageBox(dialog, "Error: Streaming", "ERROR", MessageButtons::Ok,
                                            MessageIcon::Warning);
            }
            return true;
        },
        [&](DialogWindow* dialog) {
            Case().answerNextMessageBoxes(
                {DialogAnswer::Yes, DialogAnswer::No, DialogAnswer::Cancel});
            const char* ogg = "/tmp/wav files/kick drum.ogg";
            for (DialogAnswer expected :
                 {DialogAnswer::Yes, DialogAnswer::No, DialogAnswer::Cancel}) {
                EXPECT_EQ(ShowMessageBox(dialog, ogg, "Overwrite?", MessageButtons::YesNoCancel,
                                         MessageIcon::Question),
                          expected);
            }
            // The script is used up: the defaults answer, and nothing is overwritten unasked.
            EXPECT_EQ(ShowMessageBox(dialog, "Completed.", "wav -> ogg", MessageButtons::Ok,
                                     MessageIcon::Information),
                      DialogAnswer::Ok);
            EXPECT_EQ(ShowMessageBox(dialog, ogg, "Overwrite?", MessageButtons::YesNoCancel,
                                     MessageIcon::Question),
                      DialogAnswer::Cancel);
            // Without a dialog the answer is None at once, and the box does not count as shown.
            EXPECT_EQ(ShowMessageBox(nullptr, "x", "x", MessageButtons::Ok, MessageIcon::Warning),
                      DialogAnswer::None);
        });
    EXPECT_EQ(initAnswer, DialogAnswer::Ok);

    std::vector<ShownMessageBox> shown = Case().takeShownMessageBoxes();
    // One box from Init, three answered by the script and two by the defaults make six; the call
    // without a dialog is missing from the record. The entries stand in the order in which the
    // boxes were shown.
    ASSERT_EQ(shown.size(), 6u);
    EXPECT_EQ(shown[0].text, "Error: Streaming");
    EXPECT_EQ(shown[0].caption, "ERROR");
    EXPECT_EQ(shown[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(shown[0].icon, MessageIcon::Warning);
    for (int i = 1; i <= 3; ++i) {
        EXPECT_EQ(shown[i].text, "/tmp/wav files/kick drum.ogg");
        EXPECT_EQ(shown[i].caption, "Overwrite?");
        EXPECT_EQ(shown[i].buttons, MessageButtons::YesNoCancel);
        EXPECT_EQ(shown[i].icon, MessageIcon::Question);
    }
    EXPECT_EQ(shown[4].text, "Completed.");
    EXPECT_EQ(shown[4].caption, "wav -> ogg");
    EXPECT_EQ(shown[4].icon, MessageIcon::Information);
}

TEST_P(DialogContractTest, ModalChildDisablesItsOwnerWhileItRuns) {
    // Set by the owner's procedure once the child is over, so that the owner's body does not
    // return while the child still runs.
    std::promise<void> childFinished;
    std::future<void> childFinishedSeen = childFinished.get_future();
    bool childRan = false;
    std::thread::id childThread;
    // These flags start with the opposite of the value expected at the end, so a check that was
    // never reached cannot pass by accident.
    bool ownerEnabledDuring = true;
    bool clickOnOwnerTaken = true;
    bool pickOnOwnerTaken = true;
    bool ownerEnabledAfter = false;
    int childResult = -2;
    RunDialogWithBody(
        Backend(), TestDialogTemplate(), nullptr,
        [&](DialogWindow* owner, const DialogEvent& event) {
            // Lets only the first click of the button through. Everything else is merely
            // acknowledged, and a second click could not open another child.
            if (event.message != DialogMessage::Command || event.id != TestButtonId || childRan) {
                return true;
            }
            childRan = true;
            // A second dialog runs inside the owner's message: this returns only when the child
            // has ended, and until then the owner's procedure has not returned either.
            childResult = RunDialogWithBody(
                Backend(), TestChildDialogTemplate(), owner,
                [&](DialogWindow*, const DialogEvent& childEvent) {
                    if (childEvent.message == DialogMessage::Init) {
                        childThread = std::this_thread::get_id();
                    }
                    return true;
                },
                [&](DialogWindow* child) {
                    ownerEnabledDuring = Case().isDialogEnabled(owner);
                    clickOnOwnerTaken = Case().pressButton(owner, TestButtonId);
                    // Puts an item in place first, so that choosing item 0 can fail only because
                    // the owner is disabled and not because the item does not exist.
                    AddComboString(owner, TestComboId, "Ask");
                    pickOnOwnerTaken = Case().selectComboItem(owner, TestComboId, 0);
                    // The owner still carries out calls while its child runs.
                    EXPECT_TRUE(SetControlText(owner, TestLabelId, "busy"));
                    // The owner's thread is inside the child's run at this point, so the child has
                    // to let calls for the owner through as well. Otherwise these two would wait
                    // forever.
                    EXPECT_EQ(GetControlText(owner, TestLabelId), "busy");
                    EndModalDialog(child, 9);
                });
            // Read directly after the child's end and before the promise is set, so it shows the
            // state that the owner's procedure continues with.
            ownerEnabledAfter = Case().isDialogEnabled(owner);
            childFinished.set_value();
            return true;
        },
        [&](DialogWindow* owner) {
            EXPECT_TRUE(Case().isDialogEnabled(owner));
            // Waits only if the click was taken. A refused click starts no child, nobody would set
            // the promise, and the test would hang instead of failing at childRan.
            if (Case().pressButton(owner, TestButtonId)) {
                childFinishedSeen.wait();
            }
        });
    ASSERT_TRUE(childRan);
    EXPECT_EQ(childThread, std::this_thread::get_id())
        << "a modal child runs on its owner's thread";
    EXPECT_FALSE(ownerEnabledDuring);
    EXPECT_FALSE(clickOnOwnerTaken);
    EXPECT_FALSE(pickOnOwnerTaken);
    EXPECT_EQ(childResult, 9);
    EXPECT_TRUE(ownerEnabledAfter);
}

INSTANTIATE_TEST_SUITE_P(Backends, DialogContractTest, ::testing::ValuesIn(BackendsUnderTest()),
                         [](const ::testing::TestParamInfo<const DialogBackendCase*>& info) {
                             return BackendName(info.param);
                         });

// ---- The call gate every backend shares, with a stand-in backend whose wake a test can see

struct WakeProbe {
    std::mutex mutex;
    std::condition_variable woken;
    int wakes = 0;
};

// ProbeWake is given only the window, so it finds the probe of the running test through this
// global. SetUp must have set it before anything can ask for a wake-up.
WakeProbe* currentProbe = nullptr;

void ProbeWake(DialogWindow*) {
    {
        std::lock_guard<std::mutex> lock(currentProbe->mutex);
        ++currentProbe->wakes;
    }
    // Notified after the lock is released, so the woken thread can take the mutex at once.
    currentProbe->woken.notify_all();
}

// Runs the gate without any message loop. Other threads queue their calls, and nothing is carried
// out until the test itself calls DrainDialogCalls on the thread that plays the dialog's. That
// gives the tests full control over the moment at which calls run or are dropped.
class DialogCallGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        currentProbe = &probe;
        backend.name = "probe";
        backend.wake = ProbeWake;
        // Ownership goes to the gate's side with the unique_ptr, so the fixture keeps a plain
        // pointer and deletes nothing.
        dialog = AdoptDialogWindow(std::make_unique<DialogWindow>());
        // Points at a member of this fixture, so no call may need the backend once the test is
        // over. The tests join their threads and close the calls before they end.
        dialog->backend = &backend;
        dialog->thread = std::this_thread::get_id();  // this thread plays the dialog's thread
    }
    void TearDown() override { currentProbe = nullptr; }

    void WaitForWakes(int count) {
        std::unique_lock<std::mutex> lock(probe.mutex);
        // Tests for "at least", so wake-ups that came before the wait began count as well. There
        // is no time limit: a wake-up that never comes shows as a hang.
        probe.woken.wait(lock, [&] { return probe.wakes >= count; });
    }

    int Wakes() {
        std::lock_guard<std::mutex> lock(probe.mutex);
        return probe.wakes;
    }

    // A call that finds a wake-up on its way asks for none; this waits for the queue instead.
    void WaitForQueuedCalls(size_t count) {
        for (;;) {
            {
                // The inner block gives the lock back before the pause. Held during the sleep, it
                // would keep the other threads from adding the very calls this waits for.
                std::lock_guard<std::mutex> lock(dialog->callMutex);
                if (dialog->pendingCalls.size() >= count) {
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    WakeProbe probe;
    DialogBackend backend{};
    DialogWindow* dialog = nullptr;
};

TEST_F(DialogCallGateTest, QueuedCallsRunInOrderOnTheDialogsThread) {
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    bool firstRan = false;
    bool secondRan = false;
    std::thread first([&] {
        firstRan = CallOnDialogThread(dialog, [&] {
            order.push_back(1);
            threads.push_back(std::this_thread::get_id());
        });
    });
    // Starts the second thread only after the first call is queued; otherwise the two could be
    // queued in either order and the check for 1, 2 would be a matter of luck.
    WaitForWakes(1);
    std::thread second([&] {
        secondRan = CallOnDialogThread(dialog, [&] {
            order.push_back(2);
            threads.push_back(std::this_thread::get_id());
        });
    });
    WaitForQueuedCalls(2);
    EXPECT_TRUE(order.empty()) << "a call ran before the dialog's thread drained the queue";
    EXPECT_EQ(Wakes(), 1) << "the second call found the first one's wake-up on its way";
    // Runs both calls on this thread and releases their callers. The vectors need no lock, because
    // the other threads only hand in the lambdas and never touch the vectors themselves.
    DrainDialogCalls(dialog);
    // The joins also make the two result flags readable, as each is written by its own thread
    // after its call returns.
    first.join();
    second.join();
    EXPECT_TRUE(firstRan);
    EXPECT_TRUE(secondRan);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_EQ(threads, (std::vector<std::thread::id>(2, std::this_thread::get_id())));
    CloseDialogCalls(dialog);
}

// Posted calls queue behind the others and the waiting ones behind them, with one wake-up for
// a run of calls. A drain past its deadline leaves them for a wake-up of their own; the close
// drops what is still queued, and afterwards nothing is taken.
TEST_F(DialogCallGateTest, PostedCallsQueueInOrderAndTheCloseDropsThem) {
    std::vector<int> order;  // only this thread, the dialog's, runs the calls
    // The step is captured by value because the returned lambda outlives this call; order is
    // captured by reference and must outlive every queued call.
    auto note = [&](int step) { return [&order, step] { order.push_back(step); }; };
    std::thread worker([&] {
        EXPECT_TRUE(PostToDialogThread(dialog, note(1)));
        EXPECT_TRUE(PostToDialogThread(dialog, note(2)));
        EXPECT_TRUE(CallOnDialogThread(dialog, note(3)));  // waits for both before it
        EXPECT_TRUE(PostToDialogThread(dialog, note(4)));
    });
    // Three and not four: the worker is blocked in the call for step 3 and cannot post step 4
    // until that one has run.
    WaitForQueuedCalls(3);
    EXPECT_EQ(Wakes(), 1);
    // The deadline is the present moment, so it has passed by the time the first call could be
    // taken. All three stay queued, and the drain has to ask for a second wake-up, since the first
    // one is used up.
    DrainDialogCalls(dialog, std::chrono::steady_clock::now());
    EXPECT_TRUE(order.empty()) << "ran past the drain's deadline";
    EXPECT_EQ(Wakes(), 2) << "calls left over need a wake-up of their own";
    DrainDialogCalls(dialog);
    // The worker posts step 4 after its waiting call is released, perhaps too late for the drain
    // above. Joining first makes sure that step is queued, and the next drain picks it up.
    worker.join();
    DrainDialogCalls(dialog);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));

    // A posted call does not wait, so the thread can be joined although step 5 has not run. That
    // leaves one call in the queue for the close to drop.
    std::thread late([&] { EXPECT_TRUE(PostToDialogThread(dialog, note(5))); });
    late.join();
    CloseDialogCalls(dialog);
    // The refusal also holds on the dialog's own thread, and the thread below shows the same for
    // another one.
    EXPECT_FALSE(PostToDialogThread(dialog, note(6)));
    std::thread after([&] { EXPECT_FALSE(PostToDialogThread(dialog, note(7))); });
    after.join();
    // Nothing may come out of the queue any more: with steps 5, 6 and 7 all discarded, the order
    // still ends at 4.
    DrainDialogCalls(dialog);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(DialogCallGateTest, CallQueuedWhenTheDialogClosesIsReleasedUnrun) {
    bool ran = false;
    // Starts as true so that the false expected below must have come from the released call.
    bool answered = true;
    std::thread caller([&] { answered = CallOnDialogThread(dialog, [&] { ran = true; }); });
    WaitForWakes(1);  // the call sits in the queue now
    // Takes the place of a drain: the waiting caller must be let go with false although its work
    // was never carried out.
    CloseDialogCalls(dialog);
    caller.join();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(ran);

    // Later calls fail at once, from any thread, without waking anyone.
    EXPECT_FALSE(CallOnDialogThread(dialog, [&] { ran = true; }));
    std::thread late([&] { answered = CallOnDialogThread(dialog, [&] { ran = true; }); });
    late.join();
    EXPECT_FALSE(answered);
    EXPECT_FALSE(ran);
    std::lock_guard<std::mutex> lock(probe.mutex);
    // Only the very first call asked for a wake-up; neither the close nor the two later calls
    // added one.
    EXPECT_EQ(probe.wakes, 1);
}

}  // namespace
