/* The start-up benchmark's watcher of the first top-level window: it listens
 * to the root window of $DISPLAY for the structure changes of its children,
 * prints "ready" once the server has taken the selection (the driver starts
 * the program it measures only then), and on the first MapNotify of a
 * window that is not override-redirect (menus, tooltips and drag icons are)
 * prints one line and exits 0:
 *
 *   mapped <CLOCK_MONOTONIC ns> <window id> <width>x<height> pid <_NET_WM_PID or 0>
 *
 * Without a window manager a program's top-level windows are the root's
 * children, so the line names the program's own window. Exits 1 when the
 * display cannot be opened, 2 when no window is mapped within the seconds
 * given as the only argument (default 60).
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static long long MonotonicNs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static long long WindowPid(Display* display, Window window)
{
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char* data = NULL;
    long long pid = 0;
    if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &left,
                           &data) == Success &&
        data && type == XA_CARDINAL && format == 32 && count == 1)
        pid = (long long)*(const unsigned long*)data;
    if (data)
        XFree(data);
    return pid;
}

/* A window destroyed before its attributes are read is still the first. */
static int IgnoreError(Display* display, XErrorEvent* error)
{
    (void)display;
    (void)error;
    return 0;
}

int main(int argc, char** argv)
{
    const double limit = argc > 1 ? atof(argv[1]) : 60;
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(IgnoreError);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);
    printf("ready\n");
    fflush(stdout);

    const long long end = MonotonicNs() + (long long)(limit * 1e9);
    struct pollfd connection = {ConnectionNumber(display), POLLIN, 0};
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != MapNotify || event.xmap.override_redirect)
                continue;
            const long long at = MonotonicNs();
            const Window window = event.xmap.window;
            XWindowAttributes attributes = {0};
            XGetWindowAttributes(display, window, &attributes);
            printf("mapped %lld 0x%lx %dx%d pid %lld\n", at, (unsigned long)window, attributes.width,
                   attributes.height, WindowPid(display, window));
            fflush(stdout);
            XCloseDisplay(display);
            return 0;
        }
        const long long left = end - MonotonicNs();
        if (left <= 0)
            break;
        poll(&connection, 1, (int)(left / 1000000 + 1));
    }
    fprintf(stderr, "no window was mapped within %g s\n", limit);
    XCloseDisplay(display);
    return 2;
}
