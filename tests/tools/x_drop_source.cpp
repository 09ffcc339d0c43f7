// A drag and drop source for tests: drags one local path onto a window of another X client
// through the XDND protocol, the way a file manager does, and says in its exit status how the
// target answered.
//
//   x_drop_source [--title TEXT | --window ID | --at X,Y] [--timeout-ms N] PATH
//
// --title waits for a viewable window whose _NET_WM_NAME or WM_NAME is TEXT and drops on its
// centre; --window drops on the centre of window ID (decimal or 0x hex); --at drops on whatever
// window lies under the root point X,Y. PATH goes over as its exact bytes, percent-encoded in
// a file:// URI of text/uri-list.
//
// Exit status: 0 the target took the drop and finished it; 1 the target refused (it is not
// drop-aware, its status refused the drag, or it finished without taking the drop); 2 error
// (bad arguments, no display, no such window, the target gone or silent past the time-out).
// One line on stdout says the same: "accepted", "refused: REASON" or "error: REASON".

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

enum Verdict { VerdictAccepted = 0, VerdictRefused = 1, VerdictError = 2 };

constexpr int DefaultTimeoutMs = 10000;
constexpr long NewestXdndVersion = 5;
constexpr long OldestXdndVersion = 3;

using Clock = std::chrono::steady_clock;

struct Options {
    std::string title;
    Window window = None;
    bool atPoint = false;
    int x = 0, y = 0;
    int timeoutMs = DefaultTimeoutMs;
    std::string path;
};

struct Atoms {
    Atom xdndAware, xdndProxy, xdndSelection, xdndEnter, xdndPosition, xdndStatus, xdndLeave,
        xdndDrop, xdndFinished, xdndActionCopy, uriList, targets, netWmName, utf8String,
        timestampProbe;
};

struct DropSession {
    Display* display = nullptr;
    Atoms atoms{};
    Window source = None;
    Window target = None;     // the window the messages are about
    Window messageTo = None;  // where they go: the target, or its proxy
    long version = 0;
    Time time = CurrentTime;
    std::string uriList;
    Clock::time_point deadline;
};

// Set by the error handler: a window may vanish between two requests, which is the target's
// business, not a reason for Xlib to end this process.
bool xErrorSeen = false;

int NoteXError(Display*, XErrorEvent*) {
    xErrorSeen = true;
    return 0;
}

int ReportConnectionLost(Display*) {
    std::printf("error: the connection to the X server was lost\n");
    std::fflush(stdout);
    std::_Exit(VerdictError);
}

int Finish(Verdict verdict, const std::string& reason) {
    if (verdict == VerdictAccepted) {
        std::printf("accepted\n");
    } else {
        std::printf("%s: %s\n", verdict == VerdictRefused ? "refused" : "error", reason.c_str());
    }
    return verdict;
}

bool ParseNumber(const char* text, long& value) {
    char* end = nullptr;
    value = std::strtol(text, &end, 0);
    return end != text && *end == '\0';
}

bool ParseOptions(int argc, char** argv, Options& options) {
    int i = 1;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        long number = 0;
        if (option == "--title") {
            options.title = value;
        } else if (option == "--window" && ParseNumber(value, number) && number > 0) {
            options.window = static_cast<Window>(number);
        } else if (option == "--at" && std::sscanf(value, "%d,%d", &options.x, &options.y) == 2) {
            options.atPoint = true;
        } else if (option == "--timeout-ms" && ParseNumber(value, number) && number > 0 &&
                   number <= 600000) {
            options.timeoutMs = static_cast<int>(number);
        } else {
            return false;
        }
    }
    const int targets = !options.title.empty() + (options.window != None) + options.atPoint;
    if (i + 1 != argc || targets != 1 || argv[i][0] != '/') {
        return false;
    }
    options.path = argv[i];
    return true;
}

// Every byte but the unreserved ones and '/' as %XX, so that any file name survives.
std::string FileUriList(const std::string& path) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (unsigned char c : path) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' ||
                           c == '~' || c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + "\r\n";
}

Atoms InternAtoms(Display* display) {
    auto atom = [display](const char* name) { return XInternAtom(display, name, False); };
    return {atom("XdndAware"),        atom("XdndProxy"),        atom("XdndSelection"),
            atom("XdndEnter"),        atom("XdndPosition"),     atom("XdndStatus"),
            atom("XdndLeave"),        atom("XdndDrop"),         atom("XdndFinished"),
            atom("XdndActionCopy"),   atom("text/uri-list"),    atom("TARGETS"),
            atom("_NET_WM_NAME"),     atom("UTF8_STRING"),      atom("VQ_TIMESTAMP_PROBE")};
}

int RemainingMs(const Clock::time_point& deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// The bytes of a window property of any type, or false when the window has none.
bool ReadProperty(Display* display, Window window, Atom property, std::string& bytes,
                  Atom* type = nullptr) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, property, 0, 1 << 16, False, AnyPropertyType,
                           &actualType, &format, &count, &after, &data) != Success ||
        actualType == None) {
        if (data != nullptr) {
            XFree(data);
        }
        return false;
    }
    // Xlib hands 32-bit items over as longs.
    const size_t itemSize = format == 32 ? sizeof(long) : static_cast<size_t>(format / 8);
    bytes.assign(reinterpret_cast<const char*>(data), count * itemSize);
    XFree(data);
    if (type != nullptr) {
        *type = actualType;
    }
    return true;
}

// The first value of a 32-bit property (a version, a window), or false for none.
bool ReadFirstLong(Display* display, Window window, Atom property, long& value) {
    std::string bytes;
    if (!ReadProperty(display, window, property, bytes) || bytes.size() < sizeof(long)) {
        return false;
    }
    std::memcpy(&value, bytes.data(), sizeof(long));
    return true;
}

bool IsShown(Display* display, Window window) {
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           attributes.map_state == IsViewable;
}

bool HasTitle(Display* display, const Atoms& atoms, Window window, const std::string& title) {
    std::string name;
    if (ReadProperty(display, window, atoms.netWmName, name) && name == title) {
        return true;
    }
    return ReadProperty(display, window, XA_WM_NAME, name) && name == title;
}

// Depth first through the whole tree: a window manager puts the client inside its frame.
Window FindTitledWindow(Display* display, const Atoms& atoms, Window under,
                        const std::string& title) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, under, &root, &parent, &children, &count) == 0) {
        return None;
    }
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i) {
        if (HasTitle(display, atoms, children[i], title) && IsShown(display, children[i])) {
            found = children[i];
        } else {
            found = FindTitledWindow(display, atoms, children[i], title);
        }
    }
    if (children != nullptr) {
        XFree(children);
    }
    return found;
}

// The target may not be up yet when the test starts this tool.
Window WaitForTitledWindow(DropSession& session, const std::string& title) {
    for (;;) {
        const Window found =
            FindTitledWindow(session.display, session.atoms, DefaultRootWindow(session.display),
                             title);
        xErrorSeen = false;  // windows that vanished during the walk
        if (found != None || RemainingMs(session.deadline) == 0) {
            return found;
        }
        poll(nullptr, 0, 50);
    }
}

// From the top-level window under the point down to the first one that is drop-aware, as a
// source does when a frame wraps the client; the top-level one when none is.
Window WindowAtPoint(DropSession& session, int x, int y) {
    Display* display = session.display;
    const Window root = DefaultRootWindow(display);
    Window topLevel = None;
    int localX = 0, localY = 0;
    if (!XTranslateCoordinates(display, root, root, x, y, &localX, &localY, &topLevel)) {
        return None;
    }
    long version = 0;
    for (Window window = topLevel; window != None;) {
        if (ReadFirstLong(display, window, session.atoms.xdndAware, version)) {
            return window;
        }
        Window child = None;
        if (!XTranslateCoordinates(display, root, window, x, y, &localX, &localY, &child)) {
            break;
        }
        window = child;
    }
    return topLevel;
}

bool CentreOnRoot(Display* display, Window window, int& x, int& y) {
    XWindowAttributes attributes;
    Window child = None;
    return XGetWindowAttributes(display, window, &attributes) != 0 &&
           XTranslateCoordinates(display, window, DefaultRootWindow(display),
                                 attributes.width / 2, attributes.height / 2, &x, &y, &child);
}

// A server time for the selection and the messages: the time of a change to our own window.
Time ServerTime(DropSession& session) {
    XChangeProperty(session.display, session.source, session.atoms.timestampProbe, XA_STRING, 8,
                    PropModeAppend, nullptr, 0);
    XEvent event;
    XWindowEvent(session.display, session.source, PropertyChangeMask, &event);
    return event.xproperty.time;
}

bool MakeSourceWindow(DropSession& session) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    session.source = XCreateWindow(session.display, DefaultRootWindow(session.display), -10, -10,
                                   1, 1, 0, 0, InputOnly, CopyFromParent, CWEventMask,
                                   &attributes);
    session.time = ServerTime(session);
    XSetSelectionOwner(session.display, session.atoms.xdndSelection, session.source, session.time);
    return XGetSelectionOwner(session.display, session.atoms.xdndSelection) == session.source;
}

// The window that takes the messages: a proxy counts only when it names itself as one.
Window MessageWindowOf(DropSession& session, Window target) {
    long proxy = 0, proxyOfProxy = 0;
    if (ReadFirstLong(session.display, target, session.atoms.xdndProxy, proxy) &&
        ReadFirstLong(session.display, static_cast<Window>(proxy), session.atoms.xdndProxy,
                      proxyOfProxy) &&
        proxy == proxyOfProxy) {
        return static_cast<Window>(proxy);
    }
    return target;
}

// The version both sides speak, or 0 when the window takes no drops.
long XdndVersionOf(DropSession& session) {
    long version = 0;
    if (!ReadFirstLong(session.display, session.messageTo, session.atoms.xdndAware, version)) {
        return 0;
    }
    return version < NewestXdndVersion ? version : NewestXdndVersion;
}

bool SendMessage(DropSession& session, Atom type, long l1, long l2, long l3, long l4) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.display = session.display;
    event.xclient.window = session.target;
    event.xclient.message_type = type;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(session.source);
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    event.xclient.data.l[3] = l3;
    event.xclient.data.l[4] = l4;
    xErrorSeen = false;
    XSendEvent(session.display, session.messageTo, False, NoEventMask, &event);
    XSync(session.display, False);
    return !xErrorSeen;
}

void AnswerSelectionRequest(DropSession& session, const XSelectionRequestEvent& request) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = session.display;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    reply.property = None;  // refused, unless one of the two targets below
    // An old client may ask without naming a property; the target's name then serves.
    const Atom property = request.property != None ? request.property : request.target;
    if (request.selection == session.atoms.xdndSelection && request.target == session.atoms.uriList) {
        XChangeProperty(session.display, request.requestor, property, session.atoms.uriList, 8,
                        PropModeReplace,
                        reinterpret_cast<const unsigned char*>(session.uriList.data()),
                        static_cast<int>(session.uriList.size()));
        reply.property = property;
    } else if (request.selection == session.atoms.xdndSelection &&
               request.target == session.atoms.targets) {
        const Atom offered[] = {session.atoms.targets, session.atoms.uriList};
        XChangeProperty(session.display, request.requestor, property, XA_ATOM, 32,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(offered), 2);
        reply.property = property;
    }
    XSendEvent(session.display, request.requestor, False, NoEventMask,
               reinterpret_cast<XEvent*>(&reply));
    XFlush(session.display);
}

// Waits for a message of that type from the target, handing over the data whenever the
// target asks for it meanwhile (a target may look at it before the drop already).
bool WaitForMessage(DropSession& session, Atom type, XClientMessageEvent& message) {
    for (;;) {
        while (XPending(session.display) > 0) {
            XEvent event;
            XNextEvent(session.display, &event);
            if (event.type == SelectionRequest) {
                AnswerSelectionRequest(session, event.xselectionrequest);
            } else if (event.type == ClientMessage && event.xclient.message_type == type &&
                       static_cast<Window>(event.xclient.data.l[0]) == session.target) {
                message = event.xclient;
                return true;
            }
        }
        const int left = RemainingMs(session.deadline);
        if (left == 0) {
            return false;
        }
        pollfd connection{ConnectionNumber(session.display), POLLIN, 0};
        poll(&connection, 1, left);
    }
}

Window ResolveTarget(DropSession& session, const Options& options, int& x, int& y) {
    if (options.atPoint) {
        x = options.x;
        y = options.y;
        return WindowAtPoint(session, x, y);
    }
    const Window window = options.window != None ? options.window
                                                 : WaitForTitledWindow(session, options.title);
    if (window == None || !CentreOnRoot(session.display, window, x, y)) {
        return None;
    }
    return window;
}

int RunDrop(DropSession& session, const Options& options) {
    int x = 0, y = 0;
    session.target = ResolveTarget(session, options, x, y);
    xErrorSeen = false;
    if (session.target == None) {
        return Finish(VerdictError, "no such window");
    }
    session.messageTo = MessageWindowOf(session, session.target);
    session.version = XdndVersionOf(session);
    if (session.version == 0) {
        return Finish(VerdictRefused, "the window is not XdndAware");
    }
    if (session.version < OldestXdndVersion) {
        return Finish(VerdictError, "the window speaks XDND version " +
                                        std::to_string(session.version) + " only");
    }
    if (!MakeSourceWindow(session)) {
        return Finish(VerdictError, "cannot own XdndSelection");
    }

    // Three types fit in the message itself, so no XdndTypeList is needed.
    if (!SendMessage(session, session.atoms.xdndEnter, session.version << 24,
                     static_cast<long>(session.atoms.uriList), None, None) ||
        !SendMessage(session, session.atoms.xdndPosition, 0, (long{x} << 16) | (y & 0xFFFF),
                     static_cast<long>(session.time),
                     static_cast<long>(session.atoms.xdndActionCopy))) {
        return Finish(VerdictError, "the target window is gone");
    }
    XClientMessageEvent status{};
    if (!WaitForMessage(session, session.atoms.xdndStatus, status)) {
        SendMessage(session, session.atoms.xdndLeave, 0, 0, 0, 0);
        return Finish(VerdictError, "no XdndStatus in time");
    }
    if ((status.data.l[1] & 1) == 0) {
        SendMessage(session, session.atoms.xdndLeave, 0, 0, 0, 0);
        return Finish(VerdictRefused, "XdndStatus refused the drag");
    }

    if (!SendMessage(session, session.atoms.xdndDrop, 0, static_cast<long>(session.time), 0, 0)) {
        return Finish(VerdictError, "the target window is gone");
    }
    XClientMessageEvent finished{};
    if (!WaitForMessage(session, session.atoms.xdndFinished, finished)) {
        return Finish(VerdictError, "no XdndFinished in time");
    }
    // Before version 5 the message carries no outcome: the status's acceptance stands.
    if (session.version >= 5 && (finished.data.l[1] & 1) == 0) {
        return Finish(VerdictRefused, "XdndFinished did not take the drop");
    }
    return Finish(VerdictAccepted, "");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--title TEXT | --window ID | --at X,Y] [--timeout-ms N] "
                     "/PATH\n",
                     argv[0]);
        return Finish(VerdictError, "bad arguments");
    }
    DropSession session;
    session.deadline = Clock::now() + std::chrono::milliseconds(options.timeoutMs);
    session.uriList = FileUriList(options.path);
    // A server that a loaded machine keeps from accepting at once gets until the deadline.
    session.display = XOpenDisplay(nullptr);
    while (session.display == nullptr && Clock::now() < session.deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        session.display = XOpenDisplay(nullptr);
    }
    if (session.display == nullptr) {
        return Finish(VerdictError, "cannot open the display");
    }
    // One request has to carry the whole list: this source offers no incremental transfer.
    const long requestWords = std::max(XExtendedMaxRequestSize(session.display),
                                       XMaxRequestSize(session.display));
    if (session.uriList.size() + 1024 > static_cast<size_t>(requestWords) * 4) {
        XCloseDisplay(session.display);
        return Finish(VerdictError, "the path is too long for one request");
    }
    XSetErrorHandler(NoteXError);
    XSetIOErrorHandler(ReportConnectionLost);
    session.atoms = InternAtoms(session.display);
    const int status = RunDrop(session, options);
    if (session.source != None) {
        XDestroyWindow(session.display, session.source);
    }
    XCloseDisplay(session.display);
    return status;
}
