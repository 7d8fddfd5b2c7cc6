// zandrel-xclose TITLE_PREFIX [SECONDS]: waits for a top-level X11 window whose title starts
// with TITLE_PREFIX, prints its title and asks it to close (WM_DELETE_WINDOW), as a window
// manager's close button does. Exits 1 when no such window appeared in time (10 s).
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

// Returns an empty string when the window has no _NET_WM_NAME of type UTF8_STRING. The length 1024
// counts 32-bit units, so at most 4096 bytes of a title are read.
std::string titleOf(Display* display, Window window) {
    const Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

// Goes through the root window's direct children and stops at the first match. `title` is
// overwritten for each child looked at, so it belongs to the returned window only when the result
// is not 0.
Window find(Display* display, const char* prefix, std::string& title) {
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        title = titleOf(display, children[i]);
        // Searching backwards from position 0 can match only at the very start, which makes this a
        // prefix test.
        if (title.rfind(prefix, 0) == 0)
            found = children[i];
    }
    if (children)
        XFree(children);
    return found;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zandrel-xclose TITLE_PREFIX [SECONDS]\n");
        // Exit code 2 means that the search never began, 1 that it found nothing.
        return 2;
    }
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 10;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "zandrel-xclose: no X display\n");
        return 2;
    }
    std::string title;
    Window window = 0;
    // Ten tries a second, so the default of 10 s gives up to 100; a match ends the loop without
    // another sleep.
    for (int i = 0; i < seconds * 10 && !(window = find(display, argv[1], title)); ++i)
        usleep(100000);
    if (!window) {
        std::fprintf(stderr, "zandrel-xclose: no window titled \"%s...\"\n", argv[1]);
        return 1;
    }
    std::printf("%s\n", title.c_str());
    // Into a pipe, stdout would hold the title back until exit; flushed here, it is out before the
    // window is asked to close.
    std::fflush(stdout);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the event goes to the client that created the window, whatever
    // events it selected.
    XSendEvent(display, window, False, NoEventMask, &event);
    // XSendEvent only queues the request; closing the display also sends what is still queued.
    XCloseDisplay(display);
    return 0;
}
