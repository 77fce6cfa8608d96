/* Time from exec to the first frame of a program's window on an X server
 * (Xvfb in the benchmark). Usage: first_frame TIMEOUT_MS WIDTH HEIGHT CMD [ARG...]
 *
 * It grabs the screen once (the empty root), starts CMD, then grabs the screen
 * every 2 ms through MIT-SHM and compares it with the empty one. Printed, in ms
 * after the exec:
 *   changed  the first grab with any pixel changed (the window is mapped; it may
 *            still be a plain background fill),
 *   frame    the first grab in which at least half of a WIDTH x HEIGHT area has
 *            changed and the changed pixels carry at least 32 distinct colours
 *            (the window's own drawing is on screen: the first frame),
 *   settled  the first grab after which the screen did not change for 500 ms.
 * CMD keeps running; its pid is printed, and the caller ends it.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

/* Pixels that differ from the empty screen, and how many distinct colours they
 * carry (counted up to 32 in a small table). */
static void compare(const XImage* empty, const XImage* now, long* changed, int* colours) {
    uint32_t seen[32];
    int nseen = 0;
    long n = 0;
    for (int y = 0; y < now->height; ++y) {
        const uint32_t* a = (const uint32_t*)(empty->data + (long)y * empty->bytes_per_line);
        const uint32_t* b = (const uint32_t*)(now->data + (long)y * now->bytes_per_line);
        for (int x = 0; x < now->width; ++x) {
            if (((a[x] ^ b[x]) & 0xffffff) == 0) continue;
            ++n;
            if (nseen < 32) {
                uint32_t c = b[x] & 0xffffff;
                int k = 0;
                while (k < nseen && seen[k] != c) ++k;
                if (k == nseen) seen[nseen++] = c;
            }
        }
    }
    *changed = n;
    *colours = nseen;
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: %s TIMEOUT_MS WIDTH HEIGHT CMD [ARG...]\n", argv[0]);
        return 2;
    }
    const double timeout = atof(argv[1]);
    const long area = atol(argv[2]) * atol(argv[3]);
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy || !XShmQueryExtension(dpy)) {
        fprintf(stderr, "first_frame: no X display with MIT-SHM\n");
        return 1;
    }
    const int scr = DefaultScreen(dpy);
    const Window root = RootWindow(dpy, scr);
    const int w = DisplayWidth(dpy, scr), h = DisplayHeight(dpy, scr);
    XShmSegmentInfo shm;
    XImage* img = XShmCreateImage(dpy, DefaultVisual(dpy, scr), DefaultDepth(dpy, scr), ZPixmap,
                                  NULL, &shm, w, h);
    if (!img || img->bits_per_pixel != 32) {
        fprintf(stderr, "first_frame: needs a 24/32-bit screen\n");
        return 1;
    }
    shm.shmid = shmget(IPC_PRIVATE, (size_t)img->bytes_per_line * h, IPC_CREAT | 0600);
    shm.shmaddr = img->data = shmat(shm.shmid, NULL, 0);
    shm.readOnly = False;
    XShmAttach(dpy, &shm);
    shmctl(shm.shmid, IPC_RMID, NULL);

    XShmGetImage(dpy, root, img, 0, 0, AllPlanes);
    XImage empty = *img;
    empty.data = malloc((size_t)img->bytes_per_line * h);
    memcpy(empty.data, img->data, (size_t)img->bytes_per_line * h);
    char* last = malloc((size_t)img->bytes_per_line * h);
    memcpy(last, img->data, (size_t)img->bytes_per_line * h);

    fflush(stdout);
    const double t0 = now_ms();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[4], argv + 4);
        perror("first_frame: exec");
        _exit(127);
    }
    double changed_at = -1, frame_at = -1, last_change = -1;
    for (;;) {
        const double t = now_ms() - t0;
        if (t > timeout) break;
        XShmGetImage(dpy, root, img, 0, 0, AllPlanes);
        const double t_grab = now_ms() - t0;
        long changed;
        int colours;
        compare(&empty, img, &changed, &colours);
        if (changed > 0 && changed_at < 0) changed_at = t_grab;
        if (frame_at < 0 && changed * 2 >= area && colours >= 32) frame_at = t_grab;
        if (memcmp(last, img->data, (size_t)img->bytes_per_line * h) != 0) {
            memcpy(last, img->data, (size_t)img->bytes_per_line * h);
            last_change = t_grab;
        }
        if (frame_at >= 0 && t_grab - last_change > 500) break;
        usleep(2000);
    }
    printf("pid %d\n", (int)pid);
    printf("changed %.0f\nframe %.0f\nsettled %.0f\n", changed_at, frame_at,
           frame_at >= 0 ? last_change : -1.0);
    XShmDetach(dpy, &shm);
    XCloseDisplay(dpy);
    return frame_at >= 0 ? 0 : 1;
}
