/*
 * Prints camera views to a caller's stream, either as fixed-width table rows or as JSON. Both
 * forms first run the timing record through format_timing, which leaves an empty string for an
 * unknown figure, and or_else then fills in that form's placeholder. Strings go through a writer
 * that steps by UTF-8 sequence, so they must end in a zero byte. No state is kept between calls.
 */
#include "status_output.h"

/* Length of the valid UTF-8 sequence at p, 0 when it is not one. */
static int utf8_length(const unsigned char* p) {
    unsigned int cp;
    unsigned int min;
    int n;
    int i;
    if (p[0] < 0x80) return 1;
    if ((p[0] & 0xe0) == 0xc0) {
        n = 2;
        cp = p[0] & 0x1fu;
        /* Smallest code point that needs this length; a lower result is an overlong form. Bytes C0
           80 decode to 0, below 0x80, and are refused. */
        min = 0x80;
    } else if ((p[0] & 0xf0) == 0xe0) {
        n = 3;
        cp = p[0] & 0x0fu;
        min = 0x800;
    } else if ((p[0] & 0xf8) == 0xf0) {
        n = 4;
        cp = p[0] & 0x07u;
        min = 0x10000;
    } else {
        return 0;
    }
    for (i = 1; i < n; ++i) {
        /* The terminating zero fails this test too, so a sequence cut off by the end of the string
           is refused before anything past it is read. */
        if ((p[i] & 0xc0) != 0x80) return 0;
        /* Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 =
           0xE9. */
        cp = (cp << 6) | (p[i] & 0x3fu);
    }
    if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
    return n;
}

/* The block is writable by any program of the user: control bytes and broken text are
   shown as '?' rather than sent to the terminal. */
static void put_display_text(FILE* out, const char* text) {
    const unsigned char* p = (const unsigned char*)text;
    while (*p) {
        const int n = utf8_length(p);
        if (n == 0 || (n == 1 && (*p < 0x20 || *p == 0x7f))) {
            fputc('?', out);
            /* Skip only one byte, so a valid character right after a broken lead byte is still
               shown. */
            ++p;
        } else {
            fwrite(p, 1, (size_t)n, out);
            p += n;
        }
    }
}

/* A JSON string; bytes that are not UTF-8 become U+FFFD so the output always parses. */
static void put_json_string(FILE* out, const char* text) {
    const unsigned char* p = (const unsigned char*)text;
    fputc('"', out);
    while (*p) {
        const int n = utf8_length(p);
        if (n == 0) {
            fputs("\\ufffd", out);
            ++p;
            continue;
        }
        if (n == 1 && (*p == '"' || *p == '\\'))
            fprintf(out, "\\%c", *p);
        else if (n == 1 && (*p < 0x20 || *p == 0x7f))
            fprintf(out, "\\u%04x", *p);
        else
            fwrite(p, 1, (size_t)n, out);
        p += n;
    }
    fputc('"', out);
}

/* The timing figures as text; empty where unknown. */
typedef struct timing_text {
    char age_ms[24];
    char p95_ms[24];
    char samples[16];
} timing_text;

static void format_timing(const camera_view* view, timing_text* text) {
    const zkv_camera_timing* t = &view->timing;
    /* Cleared before the early return, so a view without timing gives three empty strings. */
    text->age_ms[0] = text->p95_ms[0] = text->samples[0] = '\0';
    if (!view->has_timing) return;
    /* A negative age counts as unknown. Division drops the fraction: 1999999 ns prints as 1. */
    if (t->age_ns >= 0)
        snprintf(text->age_ms, sizeof(text->age_ms), "%lld", (long long)(t->age_ns / 1000000));
    if (t->arrival_p95_us != ZKV_STATUS_TIMING_NO_SAMPLES)
        snprintf(text->p95_ms, sizeof(text->p95_ms), "%.1f", t->arrival_p95_us / 1000.0);
    /* Independent of the p95 check, so a count of 0 prints as "0", not as unknown. */
    snprintf(text->samples, sizeof(text->samples), "%lu", (unsigned long)t->arrival_samples);
}

static const char* or_else(const char* text, const char* unknown) {
    return text[0] ? text : unknown;
}

void print_table_header(FILE* out) {
    fputs("camera  running  person  age_ms    p95_ms    samples  time\n", out);
}

void print_table_row(FILE* out, int camera, const camera_view* view) {
    timing_text t;
    format_timing(view, &t);
    /* Field widths must match the column starts in print_table_header; time comes last because its
       length varies. */
    fprintf(out, "%-8d%-9u%-8u%-10s%-10s%-9s", camera + 1, view->status.running, view->status.person,
            or_else(t.age_ms, "-"), or_else(t.p95_ms, "-"), or_else(t.samples, "-"));
    put_display_text(out, view->status.time_text);
    fputc('\n', out);
}

void print_json_camera(FILE* out, int camera, const camera_view* view) {
    timing_text t;
    format_timing(view, &t);
    fprintf(out, "{\"camera\": %d, \"running\": %u, \"person\": %u, \"time\": ", camera + 1,
            view->status.running, view->status.person);
    put_json_string(out, view->status.time_text);
    /* The figures go in without quotes, so scripts get numbers or a bare null. */
    fprintf(out, ", \"decision_age_ms\": %s, \"arrival_to_block_p95_ms\": %s, \"arrival_samples\": %s}",
            or_else(t.age_ms, "null"), or_else(t.p95_ms, "null"), or_else(t.samples, "null"));
}

void print_json_block(FILE* out, const char* name, const camera_view* cameras) {
    int i;
    fputs("{\"name\": ", out);
    put_json_string(out, name);
    fputs(", \"cameras\": [", out);
    /* The caller's array must hold ZKV_STATUS_CAMERA_COUNT entries. */
    for (i = 0; i < ZKV_STATUS_CAMERA_COUNT; ++i) {
        if (i > 0) fputs(", ", out);
        print_json_camera(out, i, &cameras[i]);
    }
    fputs("]}\n", out);
}
