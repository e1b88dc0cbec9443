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
        if ((p[i] & 0xc0) != 0x80) return 0;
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

void print_table_header(FILE* out) {
    fputs("camera  running  person  time\n", out);
}

void print_table_row(FILE* out, int camera, const zkv_camera_status* status) {
    fprintf(out, "%-8d%-9u%-8u", camera + 1, status->running, status->person);
    put_display_text(out, status->time_text);
    fputc('\n', out);
}

void print_json_camera(FILE* out, int camera, const zkv_camera_status* status) {
    fprintf(out, "{\"camera\": %d, \"running\": %u, \"person\": %u, \"time\": ", camera + 1, status->running,
            status->person);
    put_json_string(out, status->time_text);
    fputc('}', out);
}

void print_json_block(FILE* out, const char* name, const zkv_camera_status* cameras) {
    int i;
    fputs("{\"name\": ", out);
    put_json_string(out, name);
    fputs(", \"cameras\": [", out);
    for (i = 0; i < ZKV_STATUS_CAMERA_COUNT; ++i) {
        if (i > 0) fputs(", ", out);
        print_json_camera(out, i, &cameras[i]);
    }
    fputs("]}\n", out);
}
