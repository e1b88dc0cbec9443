/* How zkv-status prints cameras: table rows for people, JSON for scripts. */
#ifndef ZKV_STATUS_OUTPUT_H
#define ZKV_STATUS_OUTPUT_H

#include <zkv_status.h>

#include <stdio.h>

/* One camera as read: its bytes and, from a monitor that writes one, its timing record. */
typedef struct camera_view {
    zkv_camera_status status;
    int has_timing; /* 0: timing unknown, shown as "-" and null */
    zkv_camera_timing timing;
} camera_view;

void print_table_header(FILE* out);
/* camera is the index 0-3; rows show it as 1-4 like the monitor does. */
void print_table_row(FILE* out, int camera, const camera_view* view);
/* One JSON object for one camera, without a line end. */
void print_json_camera(FILE* out, int camera, const camera_view* view);
/* {"name": ..., "cameras": [...]} for all cameras, with a line end. */
void print_json_block(FILE* out, const char* name, const camera_view* cameras);

#endif
