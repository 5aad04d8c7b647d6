/* Times the capture shortcut from outside the app: for each round it gives the
 * focus to a window holding a selection, presses Ctrl+Shift+G through XTest,
 * waits for a new "Parlevo" top-level of the app's process and grabs that
 * window's pixels every few milliseconds until they stop changing, then closes
 * it with Escape and waits until it is gone.
 *
 *   capture_probe --pid APP_PID --focus WINDOW [--rounds N] [--warm-up]
 *                 [--settle-ms S] [--interval-ms M] [--colours C]
 *                 [--pause-ms P] [--timeout-s T] [--dump FILE.ppm]
 *
 * One line per round on standard output:
 *   round K presses P window_ms X painted_ms Y frame HASH
 * window_ms: press to the window on screen; painted_ms: press to the first
 * grab showing what the window then keeps for SETTLE ms, once that holds at
 * least C distinct colours (a blank or flat page has a handful; rendered text
 * and its antialiasing give dozens). Only a settled frame counts: a window
 * just mapped shows whatever lay beneath it until it first paints, and then a
 * blank page. CLOCK_MONOTONIC, counted from just before the first key event.
 * With --warm-up an extra round 0 comes first and presses again every 2 s until
 * a window appears (the app binds its shortcut a moment after its main window
 * shows). --dump writes the last round's final frame.
 * Exit status 1 when a round fails (its reason on standard error).
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>

static Display* display;
static Window root;
static Atom clientListAtom, activeAtom, pidAtom, nameAtom, utf8Atom;

static int ignoreXError(Display* d, XErrorEvent* event)
{
    (void)d;
    (void)event;
    return 0; /* windows come and go between calls */
}

static double nowMs(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static void sleepMs(int ms)
{
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}

/* The property's items, or NULL; free with XFree. */
static unsigned char* property(Window window, Atom name, Atom type, unsigned long* count)
{
    Atom actualType;
    int format;
    unsigned long after;
    unsigned char* value = NULL;
    *count = 0;
    if (XGetWindowProperty(display, window, name, 0, 4096, False, type, &actualType, &format, count, &after, &value)
            != Success
        || !value || *count == 0) {
        if (value)
            XFree(value);
        return NULL;
    }
    return value;
}

static Window activeWindow(void)
{
    unsigned long count;
    unsigned char* value = property(root, activeAtom, XA_WINDOW, &count);
    Window active = value ? ((Window*)value)[0] : 0;
    if (value)
        XFree(value);
    return active;
}

/* Asks the window manager to raise and focus the window, as a pager does, and
 * waits until it has. */
static int activate(Window window)
{
    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = activeAtom;
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
    for (int i = 0; i < 500; ++i) {
        if (activeWindow() == window)
            return 1;
        sleepMs(10);
    }
    return 0;
}

static int isAppWindow(Window window, long pid)
{
    unsigned long count;
    unsigned char* value = property(window, pidAtom, XA_CARDINAL, &count);
    int match = value && ((long*)value)[0] == pid;
    if (value)
        XFree(value);
    if (!match)
        return 0;
    value = property(window, nameAtom, utf8Atom, &count);
    match = value && strcmp((char*)value, "Parlevo") == 0;
    if (value)
        XFree(value);
    return match;
}

static int listed(const Window* list, unsigned long count, Window window)
{
    for (unsigned long i = 0; i < count; ++i)
        if (list[i] == window)
            return 1;
    return 0;
}

/* A "Parlevo" top-level of the app that is managed now but was not in `before`. */
static Window newAppWindow(long pid, const Window* before, unsigned long beforeCount)
{
    unsigned long count;
    Window* windows = (Window*)property(root, clientListAtom, XA_WINDOW, &count);
    Window found = 0;
    for (unsigned long i = 0; i < count && !found; ++i)
        if (!listed(before, beforeCount, windows[i]) && isAppWindow(windows[i], pid))
            found = windows[i];
    if (windows)
        XFree(windows);
    return found;
}

static int stillListed(Window window)
{
    unsigned long count;
    Window* windows = (Window*)property(root, clientListAtom, XA_WINDOW, &count);
    int found = windows && listed(windows, count, window);
    if (windows)
        XFree(windows);
    return found;
}

static void tap(const KeySym* keys, int count)
{
    for (int i = 0; i < count; ++i)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, keys[i]), True, CurrentTime);
    for (int i = count - 1; i >= 0; --i)
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, keys[i]), False, CurrentTime);
    XFlush(display);
}

static void pressShortcut(void)
{
    static const KeySym keys[] = {XK_Control_L, XK_Shift_L, XK_g};
    tap(keys, 3);
}

/* --- grabbing ------------------------------------------------------------------ */

struct Grabber {
    int shm, width, height;
    XImage* image;
    XShmSegmentInfo segment;
};

static void dropImage(struct Grabber* g)
{
    if (!g->image)
        return;
    if (g->shm) {
        XShmDetach(display, &g->segment);
        XDestroyImage(g->image);
        shmdt(g->segment.shmaddr);
    } else
        XDestroyImage(g->image);
    g->image = NULL;
}

/* Grabs the window's pixels into g->image; 0 when it cannot be grabbed now. */
static int grab(struct Grabber* g, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return 0;
    if (attributes.width != g->width || attributes.height != g->height || !g->image) {
        dropImage(g);
        g->width = attributes.width;
        g->height = attributes.height;
        if (g->shm) {
            g->image = XShmCreateImage(display, attributes.visual, attributes.depth, ZPixmap, NULL, &g->segment,
                g->width, g->height);
            g->segment.shmid = shmget(IPC_PRIVATE, (size_t)g->image->bytes_per_line * g->height, IPC_CREAT | 0600);
            g->segment.shmaddr = g->image->data = shmat(g->segment.shmid, NULL, 0);
            g->segment.readOnly = False;
            XShmAttach(display, &g->segment);
            shmctl(g->segment.shmid, IPC_RMID, NULL); /* freed once both sides detach */
        }
    }
    if (g->shm)
        return XShmGetImage(display, window, g->image, 0, 0, AllPlanes) && g->image->bits_per_pixel == 32;
    dropImage(g);
    g->image = XGetImage(display, window, 0, 0, g->width, g->height, AllPlanes, ZPixmap);
    return g->image && g->image->bits_per_pixel == 32;
}

static uint64_t frameHash(const XImage* image)
{
    uint64_t hash = 1469598103934665603ULL;
    for (int y = 0; y < image->height; ++y) {
        const uint32_t* row = (const uint32_t*)(image->data + (size_t)y * image->bytes_per_line);
        for (int x = 0; x < image->width; ++x)
            hash = (hash ^ (row[x] & 0xffffff)) * 1099511628211ULL;
    }
    return hash;
}

/* Distinct 24-bit colours in the image (every other pixel), counted up to `limit`. */
static int distinctColours(const XImage* image, int limit)
{
    static uint32_t seen[4096];
    int count = 0;
    for (int y = 0; y < image->height; y += 2) {
        const uint32_t* row = (const uint32_t*)(image->data + (size_t)y * image->bytes_per_line);
        for (int x = 0; x < image->width; x += 2) {
            const uint32_t pixel = row[x] & 0xffffff;
            int known = 0;
            for (int i = 0; i < count && !known; ++i)
                known = seen[i] == pixel;
            if (!known) {
                seen[count++] = pixel;
                if (count >= limit)
                    return count;
            }
        }
    }
    return count;
}

static void dump(const XImage* image, const char* path)
{
    FILE* file = fopen(path, "wb");
    if (!file)
        return;
    fprintf(file, "P6\n%d %d\n255\n", image->width, image->height);
    for (int y = 0; y < image->height; ++y) {
        const uint32_t* row = (const uint32_t*)(image->data + (size_t)y * image->bytes_per_line);
        for (int x = 0; x < image->width; ++x) {
            const unsigned char rgb[3] = {(row[x] >> 16) & 0xff, (row[x] >> 8) & 0xff, row[x] & 0xff};
            fwrite(rgb, 1, 3, file);
        }
    }
    fclose(file);
}

/* --- one round ----------------------------------------------------------------- */

struct Options {
    long pid;
    Window focus;
    int rounds, warmUp, settleMs, intervalMs, colours, pauseMs, timeoutS;
    const char* dumpPath;
};

static int round_(const struct Options* o, int number, struct Grabber* g, int last)
{
    const int retry = number == 0;
    if (!activate(o->focus)) {
        fprintf(stderr, "capture_probe: round %d: the fixture window did not take the focus\n", number);
        return 0;
    }
    sleepMs(o->pauseMs); /* let the previous window's teardown settle */

    unsigned long beforeCount;
    Window* before = (Window*)property(root, clientListAtom, XA_WINDOW, &beforeCount);
    double start = nowMs(), lastPress = start, windowAt = -1, changedAt = -1, paintedAt = -1;
    pressShortcut();
    int presses = 1, colours = 0;
    uint64_t hash = 0;
    Window window = 0;
    char changes[1024] = "";
    size_t changesLength = 0;
    while (nowMs() - start < o->timeoutS * 1e3 && kill((pid_t)o->pid, 0) == 0) {
        if (!window) {
            window = newAppWindow(o->pid, before, beforeCount);
            if (!window && retry && nowMs() - lastPress > 2000) {
                start = lastPress = nowMs();
                pressShortcut();
                ++presses;
            }
        }
        if (window && grab(g, window)) {
            const double at = nowMs();
            if (windowAt < 0)
                windowAt = at;
            const uint64_t h = frameHash(g->image);
            if (changedAt < 0 || h != hash) {
                hash = h;
                changedAt = at;
                colours = distinctColours(g->image, o->colours);
                if (changesLength < sizeof changes - 32)
                    changesLength += (size_t)snprintf(changes + changesLength, sizeof changes - changesLength,
                        " %.0f ms (%d colours)", at - start, colours);
            } else if (colours >= o->colours && at - changedAt >= o->settleMs) {
                paintedAt = changedAt;
                break;
            }
        }
        sleepMs(o->intervalMs);
    }
    if (before)
        XFree(before);
    if (paintedAt < 0) {
        fprintf(stderr, "capture_probe: round %d: %s within %d s\n", number,
            !window ? "no floating window" : "its content did not settle", o->timeoutS);
        return 0;
    }
    /* Every change the grabs saw, to tell a late repaint from a slow first one. */
    fprintf(stderr, "capture_probe: round %d (press at monotonic %.1f ms) frames changed at:%s\n", number, start, changes);
    printf("round %d presses %d window_ms %.1f painted_ms %.1f frame %016llx\n", number, presses, windowAt - start,
        paintedAt - start, (unsigned long long)hash);
    fflush(stdout);
    if (last && o->dumpPath)
        dump(g->image, o->dumpPath);

    /* Escape goes to the focused window: the floating window takes the focus on its own. */
    if (activeWindow() != window)
        activate(window);
    static const KeySym escape[] = {XK_Escape};
    tap(escape, 1);
    for (int i = 0; i < 1000 && stillListed(window); ++i)
        sleepMs(10);
    if (stillListed(window)) {
        fprintf(stderr, "capture_probe: round %d: Escape did not close the floating window\n", number);
        return 0;
    }
    return 1;
}

int main(int argc, char** argv)
{
    struct Options o = {0, 0, 10, 0, 300, 5, 24, 500, 30, NULL};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : NULL;
        if (strcmp(arg, "--warm-up") == 0) {
            o.warmUp = 1;
            continue;
        }
        if (!value) {
            fprintf(stderr, "capture_probe: %s needs a value\n", arg);
            return 2;
        }
        ++i;
        if (strcmp(arg, "--pid") == 0)
            o.pid = atol(value);
        else if (strcmp(arg, "--focus") == 0)
            o.focus = strtoul(value, NULL, 0);
        else if (strcmp(arg, "--rounds") == 0)
            o.rounds = atoi(value);
        else if (strcmp(arg, "--settle-ms") == 0)
            o.settleMs = atoi(value);
        else if (strcmp(arg, "--interval-ms") == 0)
            o.intervalMs = atoi(value);
        else if (strcmp(arg, "--colours") == 0)
            o.colours = atoi(value);
        else if (strcmp(arg, "--pause-ms") == 0)
            o.pauseMs = atoi(value);
        else if (strcmp(arg, "--timeout-s") == 0)
            o.timeoutS = atoi(value);
        else if (strcmp(arg, "--dump") == 0)
            o.dumpPath = value;
        else {
            fprintf(stderr, "capture_probe: unknown option %s\n", arg);
            return 2;
        }
    }
    if (o.pid <= 0 || !o.focus || o.colours < 2 || o.colours > 4096) {
        fprintf(stderr, "usage: capture_probe --pid APP_PID --focus WINDOW [options]\n");
        return 2;
    }
    display = XOpenDisplay(NULL);
    int event, error, major, minor;
    if (!display || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        fprintf(stderr, "capture_probe: no display with the XTest extension\n");
        return 2;
    }
    XSetErrorHandler(ignoreXError);
    root = DefaultRootWindow(display);
    clientListAtom = XInternAtom(display, "_NET_CLIENT_LIST", False);
    activeAtom = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    nameAtom = XInternAtom(display, "_NET_WM_NAME", False);
    utf8Atom = XInternAtom(display, "UTF8_STRING", False);

    struct Grabber g = {0};
    g.shm = XShmQueryExtension(display);
    int ok = 1;
    for (int n = o.warmUp ? 0 : 1; n <= o.rounds && ok; ++n)
        ok = round_(&o, n, &g, n == o.rounds);
    dropImage(&g);
    XCloseDisplay(display);
    return ok ? 0 : 1;
}
