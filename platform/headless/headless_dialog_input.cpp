// What a user or the system does to a headless dialog, each carried over as a message.
#include "platform/headless/headless_dialog_window.h"

#include <algorithm>

using namespace headless_internal;

namespace {

// Carries handle over to the dialog's thread as a message and waits until it was handled, or
// until the procedure started a modal dialog while handling it. On the dialog's own thread the
// message is handled at once. Returns what handle returned, 0 once the dialog has ended.
int Inject(DialogWindow* dialog, std::function<int(HeadlessDialog&)> handle) {
    HeadlessDialog* headless = AsHeadless(dialog);
    // The 0 returned here reaches the bool callers as a refusal and FireHeadlessTimers as no
    // ticks.
    if (headless == nullptr) {
        return 0;
    }
    if (OnOwnThread(*headless)) {
        int result = 0;
        // The call has run by the time result is returned. Queuing a message here and waiting for
        // it would hang, since the loop that serves the queue is this very thread.
        CallOnDialogThread(headless, [&] {
            // A handler that has already asked for the dialog's end can still inject from inside
            // itself; such a message is dropped and answers 0.
            if (!headless->endRequested) {
                result = handle(*headless);
            }
        });
        return result;
    }

    // Shared between this caller and the queued message, because either can finish first: when the
    // procedure starts a modal dialog, the caller goes on while the message is still being
    // handled.
    auto delivery = std::make_shared<Delivery>();
    delivery->dialog = headless;
    bool queued = CallOnDialogThread(headless, [&] {
        // This call only appends the message; the loop handles it later, hence the second wait
        // below. handle is captured by value since the message can outlive this function's locals.
        headless->injected.push_back(
            InjectedMessage{[headless, handle] { return handle(*headless); }, delivery});
    });
    // Nothing was queued, so nobody would set done and the wait below would never return.
    if (!queued) {
        return 0;
    }
    std::unique_lock<std::mutex> lock(headless->callMutex);
    // callFinished belongs to the dialog, not to this delivery, so a wake-up may be meant for
    // another caller; the predicate sorts those out, and passes at once when the message was
    // handled before the wait began.
    headless->callFinished.wait(lock, [&] { return delivery->done; });
    return delivery->result;
}

// The list view id where the user can reach it: enabled, with no modal child up.
HeadlessControl* UsableList(HeadlessDialog& headless, int id) {
    HeadlessControl* list = FindControl(headless, id, ControlClass::ListView);
    return headless.state.enabled && list != nullptr && list->enabled ? list : nullptr;
}

// Selects exactly rows, with one ListItemChanged for every row whose selection changed, in row
// order, as a list view sends them; false, changing nothing, for a row that does not exist.
bool SelectRows(HeadlessDialog& headless, HeadlessControl& list, int id,
                const std::vector<int>& rows) {
    // One wanted state per row, so duplicates in rows collapse and an empty rows clears the
    // selection. With three rows, row 0 selected and rows {2}, wanted is false, false, true: row 0
    // is deselected with one notification, row 1 is skipped, row 2 is selected with a second one.
    std::vector<bool> wanted(list.rows.size(), false);
    for (int row : rows) {
        // The whole request is checked before the first change, so one bad row leaves the
        // selection untouched.
        if (FindRow(&list, row) == nullptr) {
            return false;
        }
        wanted[static_cast<size_t>(row)] = true;
    }
    for (size_t row = 0; row < wanted.size(); ++row) {
        // The procedure may change the list while it handles a notification.
        HeadlessRow* target = FindRow(&list, static_cast<int>(row));
        // The list got shorter during a notification, so the later rows are gone too; the request
        // still counts as carried out.
        if (target == nullptr) {
            break;
        }
        if (target->selected == wanted[row]) {
            continue;
        }
        // Changed before Report and Dispatch, so that the observer and the procedure both read the
        // new selection.
        target->selected = wanted[row];
        Report(headless, HeadlessOperation::ListSelection, id, static_cast<int>(row));
        DialogEvent event = Event(DialogMessage::Notify);
        event.id = id;
        event.code = ListItemChanged;
        Dispatch(headless, event);
    }
    return true;
}

// A gesture on the list: the focus on it, row selected unless it is -1, then the event.
bool InjectListGesture(DialogWindow* dialog, int id, int row, DialogEvent event) {
    return Inject(dialog, [id, row, event](HeadlessDialog& headless) {
               HeadlessControl* list = UsableList(headless, id);
               // Refused before the focus moves, so a refused gesture leaves no trace in the
               // state.
               if (list == nullptr || (row != -1 && FindRow(list, row) == nullptr)) {
                   return 0;
               }
               // Set ahead of the messages, because the procedure looks at the focus to tell where
               // a CommandOk came from.
               headless.state.focusedControl = id;
               if (row != -1) {
                   // The row was checked above, so the result can be ignored. If it is already the
                   // sole selected row, no ListItemChanged is sent and the gesture's own event
                   // follows directly.
                   SelectRows(headless, *list, id, {row});
               }
               Dispatch(headless, event);
               return 1;
           }) != 0;
}

DialogEvent ListEvent(DialogMessage message, int id, int code) {
    DialogEvent event = Event(message);
    event.id = id;
    event.code = code;
    return event;
}

}  // namespace

bool InjectHeadlessCommand(DialogWindow* dialog, int id) {
    return Inject(dialog, [id](HeadlessDialog& headless) {
               if (!headless.state.enabled) {
                   return 0;
               }
               // A control with this id decides alone: a disabled button with the id CommandOk
               // blocks the Enter key as well. CommandOk and CommandCancel pass as keys when no
               // control has their id, and then the focus stays where it was.
               if (HeadlessControl* control = FindControl(headless, id)) {
                   if (control->controlClass != ControlClass::Button || !control->enabled) {
                       return 0;
                   }
                   headless.state.focusedControl = id;  // a click focuses the button
               } else if (id != CommandOk && id != CommandCancel) {
                   return 0;
               }
               DialogEvent event = Event(DialogMessage::Command);
               event.id = id;
               Dispatch(headless, event);
               return 1;
           }) != 0;
}

bool InjectHeadlessNotify(DialogWindow* dialog, int id, int code) {
    return Inject(dialog, [id, code](HeadlessDialog& headless) {
               // Unlike the user's gestures, a raw notification is not held back by a disabled
               // control or a running modal child, and it changes no state itself.
               if (FindControl(headless, id) == nullptr) {
                   return 0;
               }
               DialogEvent event = Event(DialogMessage::Notify);
               event.id = id;
               event.code = code;
               Dispatch(headless, event);
               return 1;
           }) != 0;
}

bool InjectHeadlessDrop(DialogWindow* dialog, const std::vector<std::string>& paths) {
    return Inject(dialog, [paths](HeadlessDialog& headless) {
               if (!headless.state.enabled || !headless.state.dropsAccepted) {
                   return 0;
               }
               DialogEvent event = Event(DialogMessage::DropFiles);
               event.droppedPaths = paths;
               Dispatch(headless, event);
               return 1;
           }) != 0;
}

bool SelectHeadlessListRows(DialogWindow* dialog, int id, const std::vector<int>& rows) {
    return Inject(dialog, [id, rows](HeadlessDialog& headless) {
               HeadlessControl* list = UsableList(headless, id);
               // A selection that is already as asked for answers true without a notification.
               return list != nullptr && SelectRows(headless, *list, id, rows) ? 1 : 0;
           }) != 0;
}

bool SelectHeadlessComboItem(DialogWindow* dialog, int id, int index) {
    return Inject(dialog, [id, index](HeadlessDialog& headless) {
               HeadlessControl* combo = FindControl(headless, id, ControlClass::ComboBox);
               if (!headless.state.enabled || combo == nullptr || !combo->enabled || index < 0 ||
                   index >= static_cast<int>(combo->comboItems.size())) {
                   return 0;
               }
               // Still a success, so true from the caller does not prove that a notification was
               // sent.
               if (combo->comboSelection == index) {
                   return 1;
               }
               // The new selection must be in place before the observer and the procedure hear of
               // it, since both may read it back.
               combo->comboSelection = index;
               Report(headless, HeadlessOperation::ComboSelection, id, index);
               DialogEvent event = Event(DialogMessage::Notify);
               event.id = id;
               event.code = ComboSelectionChanged;
               Dispatch(headless, event);
               return 1;
           }) != 0;
}

bool InjectHeadlessTimer(DialogWindow* dialog, int timerId) {
    return Inject(dialog, [timerId](HeadlessDialog& headless) {
               const std::vector<HeadlessTimer>& timers = headless.state.timers;
               // Looked up on the dialog's thread, so a timer killed by an earlier message is
               // refused instead of ticking once more.
               if (std::none_of(timers.begin(), timers.end(),
                                [&](const HeadlessTimer& t) { return t.id == timerId; })) {
                   return 0;
               }
               DeliverTimer(headless, timerId);
               return 1;
           }) != 0;
}

int FireHeadlessTimers(DialogWindow* dialog) {
    return Inject(dialog, [](HeadlessDialog& headless) {
        // The identifiers are copied first because a tick's handler may set or kill timers, which
        // would upset a loop over the list itself. With timers 1, 2 and 3, where the tick of 1
        // kills 2 and sets 4, timers 1 and 3 tick, 4 waits for the next call, and the result is 2.
        std::vector<int> ids;
        for (const HeadlessTimer& timer : headless.state.timers) {
            ids.push_back(timer.id);
        }
        int ticks = 0;
        for (int id : ids) {
            const std::vector<HeadlessTimer>& timers = headless.state.timers;
            bool stillSet = std::any_of(timers.begin(), timers.end(),
                                        [&](const HeadlessTimer& t) { return t.id == id; });
            // Checked anew before each tick; once a handler has asked for the dialog's end, the
            // remaining timers stay silent and uncounted.
            if (stillSet && !headless.endRequested) {
                DeliverTimer(headless, id);
                ++ticks;
            }
        }
        return ticks;
    });
}

bool MoveHeadlessTrackBar(DialogWindow* dialog, int id, int position) {
    return Inject(dialog, [id, position](HeadlessDialog& headless) {
               HeadlessControl* track = FindControl(headless, id, ControlClass::TrackBar);
               if (!headless.state.enabled || track == nullptr || !track->enabled) {
                   return 0;
               }
               // With a range of 0 to 100, position 150 becomes 100; a bar already at 100 then
               // answers true and sends nothing. std::clamp requires that the minimum is not above
               // the maximum.
               const int moved = std::clamp(position, track->trackMinimum, track->trackMaximum);
               if (moved == track->trackPosition) {
                   return 1;
               }
               track->trackPosition = moved;
               Report(headless, HeadlessOperation::TrackBarPosition, id);
               DialogEvent event = Event(DialogMessage::Notify);
               event.id = id;
               event.code = TrackBarMoved;
               Dispatch(headless, event);
               return 1;
           }) != 0;
}

bool DoubleClickHeadlessListRow(DialogWindow* dialog, int id, int row) {
    // InjectListGesture takes -1 as no row, so without this test a double-click on -1 would be
    // sent with the selection unchanged.
    return row >= 0 &&
           InjectListGesture(dialog, id, row,
                             ListEvent(DialogMessage::Notify, id, ListDoubleClicked));
}

bool PressHeadlessListEnter(DialogWindow* dialog, int id) {
    // The dialog's Enter; the procedure tells by the focus that it came from the list.
    return InjectListGesture(dialog, id, -1, ListEvent(DialogMessage::Command, CommandOk, 0));
}

bool OpenHeadlessListContextMenu(DialogWindow* dialog, int id, int row) {
    // Here -1 is let through and keeps the selection, while -2 and below are refused.
    return row >= -1 &&
           InjectListGesture(dialog, id, row, ListEvent(DialogMessage::Notify, id, ListContextMenu));
}

bool PressHeadlessKey(DialogWindow* dialog, char key) {
    // Shortcut letters are kept in lower case, so 'Q' is turned into 'q' before the search. Other
    // characters are compared as they are, independent of the locale.
    if (key >= 'A' && key <= 'Z') {
        key = static_cast<char>(key - 'A' + 'a');
    }
    return Inject(dialog, [key](HeadlessDialog& headless) {
               if (!headless.state.enabled) {
                   return 0;
               }
               for (const DialogShortcut& shortcut : headless.state.shortcuts) {
                   if (shortcut.key == key) {
                       DialogEvent event = Event(DialogMessage::Command);
                       event.id = shortcut.command;
                       // The loop must be left right after this: the handler may replace the
                       // shortcuts it runs over.
                       Dispatch(headless, event);
                       return 1;
                   }
               }
               return 0;
           }) != 0;
}
