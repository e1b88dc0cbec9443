/* zkv-status: shows the monitor's status block as a host program sees it. */
#define _POSIX_C_SOURCE 200809L

#include "status_output.h"

#include <zkv_status.h>

#include <errno.h>
#include <getopt.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Opens the named status block, reads its cameras through read_camera and prints them once or,
   with --watch, polls and prints a camera again when same_values finds a difference. Both modes
   start with read_all, so they print nothing unless each camera could be read. The signal handler
   and the watch loop share just stop_requested. Data goes to stdout and complaints to stderr, and
   main has the last word on the exit status because it checks that the output was really written. */
enum { EXIT_READ_FAILED = 1, EXIT_UNUSABLE = 2, EXIT_USAGE = 2 };
/* BUSY_RETRIES is paired with a 1 ms sleep in read_camera. MAX_WATCH_MS is also spelled out as
   3600000 in the usage text and in the --watch error, so the three must change together. */
enum { BUSY_RETRIES = 50, MAX_WATCH_MS = 3600000 };

/* Zero and NULL mean "not given". That works because parse_number refuses 0 for both numbers and
   an empty name is refused too. */
typedef struct options {
    int json;
    long watch_ms; /* 0: print once */
    long count;    /* 0: watch until a signal */
    const char* name;
} options;

static const char usage_text[] =
    "Usage: zkv-status [--json] [--watch MS [--count N]] [--name NAME]\n"
    "Shows the status block of ZKVMonitor: per camera whether detection runs, whether a\n"
    "person is in view, the time of the last decision, and from a monitor that records it\n"
    "the decision's age (age_ms) and the p95 of frame arrival to block write over the last\n"
    "minute (p95_ms, over that many samples); \"-\" (JSON null) where unknown.\n"
    "  --json       print one JSON object (with --watch: one JSON object per line)\n"
    "  --watch MS   poll every MS milliseconds (1-3600000); print the cameras once, then a\n"
    "               line for every camera whose values changed; SIGINT or SIGTERM stops\n"
    "  --count N    with --watch: stop after N changed lines\n"
    "  --name NAME  block name (default /$" ZKV_STATUS_NAME_VARIABLE
    " when that is set, else " ZKV_STATUS_NAME ")\n"
    "  -h, --help   show this text\n"
    "Exit status: 0 done, 1 the block could not be read, 2 no usable block or a usage error.\n";

/* Written in the handler and read in the loops: volatile makes each test read it afresh, and
   sig_atomic_t makes the access whole. */
static volatile sig_atomic_t stop_requested = 0;

static void on_stop_signal(int signo) {
    (void)signo;
    /* Just sets the flag, since printing or closing the block is not allowed in a signal handler;
       the loops notice it and leave in the normal way. */
    stop_requested = 1;
}

/* Returns the exit status so that callers can return the call itself. value is joined directly to
   what, hence the trailing space in the messages that take one; with what NULL only the usage text
   appears. */
static int usage_error(const char* what, const char* value) {
    if (what) fprintf(stderr, "zkv-status: %s%s\n", what, value ? value : "");
    fputs(usage_text, stderr);
    return EXIT_USAGE;
}

static int parse_number(const char* text, long min, long max, long* value) {
    char* end = NULL;
    long v;
    /* strtol leaves errno alone on success, so an old error would look like an overflow without
       this reset. */
    errno = 0;
    v = strtol(text, &end, 10);
    /* The whole text must be a number: "" leaves end at text, and "12x" stops at the x. *value is
       untouched on failure. */
    if (errno != 0 || end == text || *end != '\0' || v < min || v > max) return 0;
    *value = v;
    return 1;
}

/* -1 when the program is to go on, else its exit status. */
static int parse_options(int argc, char** argv, options* opts) {
    /* The letters only label the cases below. Since the short option string is "h", just -h works
       as a short option. */
    static const struct option long_options[] = {
        {"json", no_argument, NULL, 'j'},        {"watch", required_argument, NULL, 'w'},
        {"count", required_argument, NULL, 'c'}, {"name", required_argument, NULL, 'n'},
        {"help", no_argument, NULL, 'h'},        {NULL, 0, NULL, 0}};
    int c;
    int have_count = 0;
    while ((c = getopt_long(argc, argv, "h", long_options, NULL)) != -1) {
        switch (c) {
        case 'j':
            opts->json = 1;
            break;
        case 'w':
            if (!parse_number(optarg, 1, MAX_WATCH_MS, &opts->watch_ms))
                return usage_error("--watch needs milliseconds from 1 to 3600000, not ", optarg);
            break;
        case 'c':
            if (!parse_number(optarg, 1, 1000000000L, &opts->count))
                return usage_error("--count needs a positive number, not ", optarg);
            have_count = 1;
            break;
        case 'n':
            if (optarg[0] == '\0') return usage_error("--name needs a block name", NULL);
            opts->name = optarg;
            break;
        case 'h':
            fputs(usage_text, stdout);
            return 0;
        default: /* getopt_long has named the problem */
            return usage_error(NULL, NULL);
        }
    }
    if (optind < argc) return usage_error("unexpected argument ", argv[optind]);
    /* Checked after the loop so that --count may come before --watch. */
    if (have_count && opts->watch_ms == 0) return usage_error("--count needs --watch", NULL);
    return -1;
}

static void sleep_ms(long ms) {
    struct timespec t;
    t.tv_sec = ms / 1000;
    /* 1500 ms becomes 1 s and 500000000 ns; the remainder keeps tv_nsec below one second, as
       nanosleep requires. An interrupted nanosleep stores the time left in t, so the loop resumes
       instead of starting over. */
    t.tv_nsec = (ms % 1000) * 1000000L;
    /* A stop signal interrupts the sleep. */
    while (nanosleep(&t, &t) != 0 && errno == EINTR && !stop_requested) {
    }
}

/* The monitor rewrites a camera between passes: a busy read is tried again shortly. A camera
   without a usable timing record is still read; its timing shows as unknown. */
static int read_camera(const zkv_status_block* block, int camera, camera_view* out) {
    int result;
    int timing;
    int tries;
    for (tries = 0;; ++tries) {
        result = zkv_status_read_camera(block, camera, &out->status);
        timing = zkv_status_read_timing(block, camera, &out->timing);
        /* Status and timing are read again together while either is busy. With 50 retries that is
           at most 51 attempts and 50 sleeps of 1 ms, after which the last results stand. */
        if ((result != ZKV_STATUS_BUSY && timing != ZKV_STATUS_BUSY) || tries >= BUSY_RETRIES) break;
        sleep_ms(1);
    }
    out->has_timing = timing == ZKV_STATUS_OK;
    return result;
}

/* Stops at the first camera that fails, leaving the later entries unset, so callers must not use
   the array when this returns 0. Messages count cameras from 1, the block from 0. */
static int read_all(const zkv_status_block* block, camera_view* cameras) {
    int i;
    for (i = 0; i < ZKV_STATUS_CAMERA_COUNT; ++i) {
        const int result = read_camera(block, i, &cameras[i]);
        if (result != ZKV_STATUS_OK) {
            fprintf(stderr, "zkv-status: camera %d: %s\n", i + 1, zkv_status_result_text(result));
            return 0;
        }
    }
    return 1;
}

static void print_camera_line(const options* opts, int camera, const camera_view* view) {
    if (opts->json) {
        print_json_camera(stdout, camera, view);
        fputc('\n', stdout);
    } else {
        print_table_row(stdout, camera, view);
    }
    fflush(stdout); /* a script reading a pipe sees each change at once */
}

/* The age grows with every poll and is no change; a new write is. */
static int same_values(const camera_view* a, const camera_view* b) {
    /* has_timing is compared before the timing fields, so those are looked at only when both views
       have a usable record. */
    return a->status.running == b->status.running && a->status.person == b->status.person &&
           strcmp(a->status.time_text, b->status.time_text) == 0 && a->has_timing == b->has_timing &&
           (!a->has_timing || (a->timing.written_ns == b->timing.written_ns &&
                               a->timing.arrival_p95_us == b->timing.arrival_p95_us &&
                               a->timing.arrival_samples == b->timing.arrival_samples));
}

/* Called only for watching; a single print keeps the default effect of the signals. */
static void catch_stop_signals(void) {
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, NULL);
    sigaction(SIGTERM, &action, NULL);
}

static int show_once(const zkv_status_block* block, const options* opts) {
    camera_view cameras[ZKV_STATUS_CAMERA_COUNT];
    int i;
    if (!read_all(block, cameras)) return EXIT_READ_FAILED;
    if (opts->json) {
        print_json_block(stdout, opts->name, cameras);
        return 0;
    }
    print_table_header(stdout);
    for (i = 0; i < ZKV_STATUS_CAMERA_COUNT; ++i)
        print_table_row(stdout, i, &cameras[i]);
    return 0;
}

static int watch(const zkv_status_block* block, const options* opts) {
    camera_view last[ZKV_STATUS_CAMERA_COUNT];
    long changes = 0;
    int i;
    catch_stop_signals();
    /* A failure here ends the program, whereas in the loop below a failed read leaves last as it
       was until the next poll. */
    if (!read_all(block, last)) return EXIT_READ_FAILED;
    if (!opts->json) print_table_header(stdout);
    for (i = 0; i < ZKV_STATUS_CAMERA_COUNT; ++i)
        print_camera_line(opts, i, &last[i]);
    while (!stop_requested) {
        sleep_ms(opts->watch_ms);
        for (i = 0; i < ZKV_STATUS_CAMERA_COUNT && !stop_requested; ++i) {
            camera_view now;
            /* Still busy after the retries: the next poll catches the change. */
            if (read_camera(block, i, &now) != ZKV_STATUS_OK || same_values(&now, &last[i])) continue;
            last[i] = now;
            print_camera_line(opts, i, &now);
            /* The first full listing is not counted. With --count 2 the second changed line brings
               changes to 2 and ends the watch, even if further cameras have changed in that pass. */
            if (opts->count > 0 && ++changes >= opts->count) return 0;
        }
    }
    return 0;
}

/* block is passed for its sys_error, the system's reason for the failed open. It is added when
   set, except for a missing block, where the result text alone is printed. */
static int open_failed(const char* name, const zkv_status_block* block, int result) {
    if (result == ZKV_STATUS_BAD_ARGUMENT)
        fprintf(stderr, "zkv-status: %s: not a valid block name (a name is /NAME without further slashes)\n",
                name);
    else if (block->sys_error != 0 && result != ZKV_STATUS_NO_BLOCK)
        fprintf(stderr, "zkv-status: %s: %s (%s)\n", name, zkv_status_result_text(result),
                strerror(block->sys_error));
    else
        fprintf(stderr, "zkv-status: %s: %s\n", name, zkv_status_result_text(result));
    return EXIT_UNUSABLE;
}

int main(int argc, char** argv) {
    /* Declared in main because opts.name may point to it for as long as the program runs. */
    char default_name[ZKV_STATUS_NAME_MAX + 1];
    options opts = {0, 0, 0, NULL};
    zkv_status_block block = {NULL, 0};
    int status = parse_options(argc, argv, &opts);
    int result;
    if (status >= 0) return status;
    if (!opts.name) {
        if (zkv_status_default_name(default_name, sizeof(default_name)) != ZKV_STATUS_OK) {
            fprintf(stderr, "zkv-status: %s is not a valid block name (a name without slashes)\n",
                    ZKV_STATUS_NAME_VARIABLE);
            return EXIT_UNUSABLE;
        }
        opts.name = default_name;
    }

    result = zkv_status_open(&block, opts.name);
    if (result != ZKV_STATUS_OK) return open_failed(opts.name, &block, result);
    status = opts.watch_ms > 0 ? watch(&block, &opts) : show_once(&block, &opts);
    zkv_status_close(&block);
    /* Output is buffered, so a full disk may show up only at this flush; ferror also catches a
       failure from an earlier one. Either replaces a successful status. */
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "zkv-status: cannot write the output: %s\n", strerror(errno));
        return EXIT_READ_FAILED;
    }
    return status;
}
