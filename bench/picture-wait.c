/*
 * Waits until a picture shows on the screen and prints how long that took:
 * polls, every millisecond or two, a 40 x 40 block at (X, Y) inside the
 * first mapped window whose name contains NAME, and ends when the block's
 * mean grey lies between 2 and 128 (a dark sky: the white background or a
 * bright earlier picture is gone, and so is a window not yet painted).
 * The clock starts when the program starts, or at the time given.
 * usage: picture-wait NAME X Y [START_NS] [TIMEOUT_S]
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* A window can go while it is looked at: that is no reason to stop. */
static int ignore(Display *d, XErrorEvent *e)
{
    (void)d;
    (void)e;
    return 0;
}

static double now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

static Window find(Display *d, Window w, const char *name)
{
    char *title = NULL;
    XWindowAttributes a;
    if (XFetchName(d, w, &title) && title) {
        int hit = strstr(title, name) != NULL;
        XFree(title);
        if (hit && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable)
            return w;
    }
    Window root, parent, *kids = NULL;
    unsigned n = 0;
    Window found = 0;
    if (XQueryTree(d, w, &root, &parent, &kids, &n)) {
        for (unsigned i = 0; i < n && !found; i++)
            found = find(d, kids[i], name);
        if (kids)
            XFree(kids);
    }
    return found;
}

int main(int argc, char **argv)
{
    if (argc < 4)
        return 2;
    double start = argc > 4 ? atof(argv[4]) / 1e9 : now();
    double timeout = argc > 5 ? atof(argv[5]) : 60;
    int x = atoi(argv[2]), y = atoi(argv[3]);
    Display *d = XOpenDisplay(NULL);
    if (d == NULL)
        return 2;
    XSetErrorHandler(ignore);
    Window root = DefaultRootWindow(d), w = 0;
    while (now() - start < timeout) {
        if (w == 0)
            w = find(d, root, argv[1]);
        if (w != 0) {
            int ax, ay;
            Window child;
            XTranslateCoordinates(d, w, root, x, y, &ax, &ay, &child);
            XImage *img = XGetImage(d, root, ax, ay, 40, 40, AllPlanes, ZPixmap);
            if (img) {
                double sum = 0;
                for (int j = 0; j < 40; j++)
                    for (int i = 0; i < 40; i++) {
                        unsigned long p = XGetPixel(img, i, j);
                        sum += ((p >> 16 & 255) + (p >> 8 & 255) + (p & 255)) / 3.0;
                    }
                XDestroyImage(img);
                double mean = sum / 1600;
                if (mean > 2 && mean < 128) {
                    printf("%.3f\n", now() - start);
                    return 0;
                }
            }
        }
        usleep(1500);
    }
    printf("timeout\n");
    return 1;
}
