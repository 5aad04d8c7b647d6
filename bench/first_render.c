/* Times a program's first render from outside: starts it, finds its top-level
 * window by title and grabs the window's pixels every few milliseconds until
 * they hold more distinct colours than a blank or flat window can (page text
 * and its antialiasing give dozens).
 *
 *   first_render [--title T] [--colours N] [--interval-ms M] [--timeout-s S]
 *                [--dump FILE.ppm] -- PROGRAM [ARGS...]
 *
 * Prints "pid P" once the program runs, "mapped_ms X" once its window is on
 * screen and "render_ms X" once the page shows (CLOCK_MONOTONIC, counted from
 * just before fork), then keeps the program
 * alive until its standard input closes, so the caller can measure it; then it
 * ends the program (SIGTERM, SIGKILL after 3 s). Exit status 1 on timeout.
 */
#define _GNU_SOURCE
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int ignoreXError(Display* display, XErrorEvent* event)
{
    (void)display;
    (void)event;
    return 0; /* the window may vanish or be unmapped between calls */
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

static int titleMatches(Display* display, Window window, Atom netWmName, Atom utf8, const char* title)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* value = NULL;
    int match = 0;
    if (XGetWindowProperty(display, window, netWmName, 0, 1024, False, utf8, &type, &format, &count, &after, &value)
            == Success
        && value) {
        match = strcmp((const char*)value, title) == 0;
        XFree(value);
        return match;
    }
    char* name = NULL;
    if (XFetchName(display, window, &name) && name) {
        match = strcmp(name, title) == 0;
        XFree(name);
    }
    return match;
}

/* The managed top-level with this title, found through the window manager's list. */
static Window findWindow(Display* display, const char* title)
{
    Atom clientList = XInternAtom(display, "_NET_CLIENT_LIST", False);
    Atom netWmName = XInternAtom(display, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    Window found = 0;
    if (XGetWindowProperty(display, DefaultRootWindow(display), clientList, 0, 4096, False, XA_WINDOW, &type, &format,
            &count, &after, &data)
            != Success
        || !data)
        return 0;
    const Window* windows = (const Window*)data;
    for (unsigned long i = 0; i < count && !found; ++i)
        if (titleMatches(display, windows[i], netWmName, utf8, title))
            found = windows[i];
    XFree(data);
    return found;
}

/* Distinct 24-bit colours in the image, counted up to `limit`. */
static int distinctColours(XImage* image, int limit)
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

static void dump(XImage* image, const char* path)
{
    FILE* file = fopen(path, "wb");
    if (!file)
        return;
    fprintf(file, "P6\n%d %d\n255\n", image->width, image->height);
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const unsigned char rgb[3] = {(pixel >> 16) & 0xff, (pixel >> 8) & 0xff, pixel & 0xff};
            fwrite(rgb, 1, 3, file);
        }
    fclose(file);
}

static pid_t child;

static void endChild(void)
{
    if (child <= 0)
        return;
    kill(child, SIGTERM);
    for (int i = 0; i < 300; ++i) {
        if (waitpid(child, NULL, WNOHANG) == child)
            return;
        sleepMs(10);
    }
    kill(child, SIGKILL);
    waitpid(child, NULL, 0);
}

int main(int argc, char** argv)
{
    const char* title = "Parlevo";
    const char* dumpPath = NULL;
    int colours = 24, intervalMs = 5, timeoutS = 60, i = 1;
    for (; i < argc && strcmp(argv[i], "--") != 0; ++i) {
        if (i + 1 >= argc)
            break;
        if (strcmp(argv[i], "--title") == 0)
            title = argv[++i];
        else if (strcmp(argv[i], "--colours") == 0)
            colours = atoi(argv[++i]);
        else if (strcmp(argv[i], "--interval-ms") == 0)
            intervalMs = atoi(argv[++i]);
        else if (strcmp(argv[i], "--timeout-s") == 0)
            timeoutS = atoi(argv[++i]);
        else if (strcmp(argv[i], "--dump") == 0)
            dumpPath = argv[++i];
    }
    if (i + 1 >= argc || colours < 2 || colours > 4096) {
        fprintf(stderr, "usage: first_render [options] -- PROGRAM [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "first_render: cannot open the display\n");
        return 2;
    }
    XSetErrorHandler(ignoreXError);
    const Bool useShm = XShmQueryExtension(display);

    const double start = nowMs();
    child = fork();
    if (child == 0) {
        /* Our standard streams are the caller's channel: keep the program off them. */
        const int devNull = open("/dev/null", O_RDONLY);
        if (devNull >= 0)
            dup2(devNull, 0);
        dup2(2, 1);
        execvp(argv[i + 1], argv + i + 1);
        fprintf(stderr, "first_render: cannot run %s: %s\n", argv[i + 1], strerror(errno));
        _exit(127);
    }
    if (child < 0)
        return 2;
    printf("pid %d\n", (int)child);
    fflush(stdout);

    Window window = 0;
    XImage* image = NULL;
    XShmSegmentInfo shm = {0};
    int width = 0, height = 0, mapped = 0, rendered = 0;
    while (nowMs() - start < timeoutS * 1e3 && waitpid(child, NULL, WNOHANG) == 0) {
        if (!window)
            window = findWindow(display, title);
        XWindowAttributes attributes;
        if (window && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable) {
            if (!mapped) {
                printf("mapped_ms %.1f\n", nowMs() - start);
                fflush(stdout);
                mapped = 1;
            }
            if (attributes.width != width || attributes.height != height) {
                if (image) {
                    if (useShm) {
                        XShmDetach(display, &shm);
                        XDestroyImage(image);
                        shmdt(shm.shmaddr);
                    } else
                        XDestroyImage(image);
                    image = NULL;
                }
                width = attributes.width;
                height = attributes.height;
                if (useShm) {
                    image = XShmCreateImage(display, attributes.visual, attributes.depth, ZPixmap, NULL, &shm,
                        width, height);
                    shm.shmid = shmget(IPC_PRIVATE, (size_t)image->bytes_per_line * height, IPC_CREAT | 0600);
                    shm.shmaddr = image->data = shmat(shm.shmid, NULL, 0);
                    shm.readOnly = False;
                    XShmAttach(display, &shm);
                    shmctl(shm.shmid, IPC_RMID, NULL); /* freed once both sides detach */
                }
            }
            int grabbed = 0;
            if (useShm)
                grabbed = XShmGetImage(display, window, image, 0, 0, AllPlanes);
            else {
                if (image)
                    XDestroyImage(image);
                image = XGetImage(display, window, 0, 0, width, height, AllPlanes, ZPixmap);
                grabbed = image != NULL;
            }
            if (grabbed && image->bits_per_pixel == 32 && distinctColours(image, colours) >= colours) {
                printf("render_ms %.1f\n", nowMs() - start);
                fflush(stdout);
                if (dumpPath)
                    dump(image, dumpPath);
                rendered = 1;
                break;
            }
        }
        sleepMs(intervalMs);
    }
    if (!rendered) {
        fprintf(stderr, "first_render: no rendered '%s' window within %d s\n", title, timeoutS);
        endChild();
        return 1;
    }
    XCloseDisplay(display);
    /* Hold the program until the caller is done with it. */
    char buffer[256];
    while (fread(buffer, 1, sizeof buffer, stdin) > 0) {
    }
    endChild();
    return 0;
}
