/* SPDX-License-Identifier: MIT */
/*
 * A watchdog for the tests' pipelines: armed with a deadline and what it
 * guards, it ends the process (exit status 124, as timeout(1)) with a line
 * naming that pipeline when the deadline passes, so a hang fails in seconds
 * and says where, even inside a state change that never returns.
 * One slot per job thread.
 */
#ifndef OMBREL_GST_TESTS_WATCHDOG_H
#define OMBREL_GST_TESTS_WATCHDOG_H

#include <glib.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#define WATCHDOG_SLOTS 64

typedef struct {
    gint64 deadline; /* monotonic microseconds; 0: disarmed */
    gchar *what;
} watchdog_slot;

static GMutex watchdog_lock;
static watchdog_slot watchdog_slots[WATCHDOG_SLOTS];
static GThread *watchdog_thread;

static gpointer watchdog_run(gpointer unused)
{
    (void)unused;
    for (;;) {
        g_usleep(50 * 1000);
        gint64 now = g_get_monotonic_time();
        g_mutex_lock(&watchdog_lock);
        for (int i = 0; i < WATCHDOG_SLOTS; ++i) {
            if (watchdog_slots[i].deadline != 0 && now > watchdog_slots[i].deadline) {
                fprintf(stderr, "FAIL: timed out (a hang): %s\n", watchdog_slots[i].what);
                fflush(stderr);
                _exit(124);
            }
        }
        g_mutex_unlock(&watchdog_lock);
    }
    return NULL;
}

/* Arms slot `slot` for `seconds` from now, guarding `what` (copied). */
static void watchdog_arm(int slot, double seconds, const char *what)
{
    g_mutex_lock(&watchdog_lock);
    if (watchdog_thread == NULL) {
        watchdog_thread = g_thread_new("watchdog", watchdog_run, NULL);
    }
    g_free(watchdog_slots[slot].what);
    watchdog_slots[slot].what = g_strdup(what);
    watchdog_slots[slot].deadline = g_get_monotonic_time() + (gint64)(seconds * G_USEC_PER_SEC);
    g_mutex_unlock(&watchdog_lock);
}

static void watchdog_disarm(int slot)
{
    g_mutex_lock(&watchdog_lock);
    watchdog_slots[slot].deadline = 0;
    g_mutex_unlock(&watchdog_lock);
}

#endif
