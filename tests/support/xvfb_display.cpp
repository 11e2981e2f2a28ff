/*
 * Starts an Xvfb process and drives the windows on it through one Xlib connection. The constructor
 * forks the server, learns its display number through a pipe and connects; the other methods then
 * work on that connection, apart from the screenshot, which runs a separate program against the
 * display's name. Window ids and coordinates from findWindow are what the closing, focusing and
 * clicking methods take.
 */
#include "support/xvfb_display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/child_process.h"

namespace launcher::test {

namespace {

Display* dpy(void* d) {
    return static_cast<Display*>(d);
}

// Windows come and go while a test looks at them; a request about one that has just gone
// is no reason to end the test process (Xlib's default handler exits).
int ignoreXErrors(Display*, XErrorEvent*) {
    return 0;
}

std::string windowTitle(Display* d, ::Window w) {
    Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    Atom netName = XInternAtom(d, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string title;
    // The length counts 32-bit units, so at most 4096 bytes of title are read. A window without
    // this property leaves the title empty.
    if (XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return title;
}

}  // namespace

// With -displayfd the server chooses a free display number itself and writes it with a newline
// once it is ready, so no number has to be guessed and no delay is needed before connecting.
XvfbDisplay::XvfbDisplay(int width, int height) {
    int fds[2];
    if (pipe(fds) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(),
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit skips the exit handlers and stream buffers copied
        // from the test process, and the closed pipe then tells the parent that nothing started.
        _exit(127);
    }
    // The parent must drop its own write end, or the read below would never see end of file when
    // the child dies without writing a number.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) throw std::runtime_error("Xvfb did not start");
    name_ = ":" + number;
    // The handler is shared by the whole process and stays installed after this object is gone.
    XSetErrorHandler(ignoreXErrors);
    display_ = XOpenDisplay(name_.c_str());
    if (display_ == nullptr) throw std::runtime_error("cannot open " + name_);
}

XvfbDisplay::~XvfbDisplay() {
    // The connection is closed while the server still runs, because Xlib ends the process when it
    // finds a connection broken. waitpid then keeps the child from staying a zombie.
    if (display_ != nullptr) XCloseDisplay(dpy(display_));
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

std::optional<XvfbDisplay::Window> XvfbDisplay::findWindow(const std::string& title,
                                                           std::chrono::milliseconds timeout) {
    Display* d = dpy(display_);
    std::optional<Window> found;
    waitFor(
        [&] {
            ::Window root = DefaultRootWindow(d), parent, *children = nullptr;
            unsigned int count = 0;
            XSync(d, False);
            // Only direct children of the root are looked at, so a window's x and y are screen
            // coordinates that click() can use.
            if (!XQueryTree(d, root, &root, &parent, &children, &count)) return false;
            for (unsigned int i = 0; i < count && !found; ++i) {
                XWindowAttributes a;
                // A window may vanish between the query and this call; it is skipped like one that
                // is not mapped.
                if (!XGetWindowAttributes(d, children[i], &a) || a.map_state != IsViewable)
                    continue;
                if (windowTitle(d, children[i]) != title) continue;
                found = Window{children[i], a.x, a.y, a.width, a.height};
            }
            if (children != nullptr) XFree(children);
            return found.has_value();
        },
        timeout);
    return found;
}

std::vector<int> XvfbDisplay::iconSizes(unsigned long id) {
    Display* d = dpy(display_);
    Atom type;
    int format;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<int> sizes;
    if (XGetWindowProperty(d, id, XInternAtom(d, "_NET_WM_ICON", False), 0, 1 << 20, False,
                           XA_CARDINAL, &type, &format, &count, &after, &data) != Success ||
        data == nullptr) {
        return sizes;
    }
    // width, height, then width x height pixels, image after image (32-bit items as longs).
    const auto* items = reinterpret_cast<const unsigned long*>(data);
    // Only widths are kept. A 16 x 16 image at index 0 takes 2 + 256 items, so the next image's
    // width is at index 258.
    for (unsigned long i = 0; i + 1 < count; i += 2 + items[i] * items[i + 1]) {
        sizes.push_back(static_cast<int>(items[i]));
    }
    XFree(data);
    return sizes;
}

void XvfbDisplay::closeWindow(unsigned long id) {
    Display* d = dpy(display_);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = id;
    event.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    // Format 32 makes the receiver read the data as longs, which is where the protocol atom and
    // the time are put.
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, id, False, NoEventMask, &event);
    XFlush(d);
}

void XvfbDisplay::focusWindow(unsigned long id) {
    Display* d = dpy(display_);
    XSetInputFocus(d, id, RevertToParent, CurrentTime);
    XSync(d, False);
}

void XvfbDisplay::click(int x, int y) {
    Display* d = dpy(display_);
    // The pointer first, then a pause, as a hand moves: the press then finds the program
    // knowing that the pointer is over the button.
    XTestFakeMotionEvent(d, 0, x, y, CurrentTime);
    XSync(d, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    // The last argument is a delay in milliseconds, so the button is held for 20 ms before its
    // release.
    XTestFakeButtonEvent(d, 1, False, 20);
    XFlush(d);
}

bool XvfbDisplay::screenshot(const std::filesystem::path& png) {
    std::string cmd =
        "DISPLAY=" + name_ + " import -window root '" + png.string() + "' 2>/dev/null";
    // False also when the import program is not installed, as the shell then returns a non-zero
    // status.
    return std::system(cmd.c_str()) == 0;
}

}  // namespace launcher::test
