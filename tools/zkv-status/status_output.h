/* How zkv-status prints cameras: table rows for people, JSON for scripts. */
#ifndef ZKV_STATUS_OUTPUT_H
#define ZKV_STATUS_OUTPUT_H

#include <zkv_status.h>

#include <stdio.h>

void print_table_header(FILE* out);
/* camera is the index 0-3; rows show it as 1-4 like the monitor does. */
void print_table_row(FILE* out, int camera, const zkv_camera_status* status);
/* One JSON object for one camera, without a line end. */
void print_json_camera(FILE* out, int camera, const zkv_camera_status* status);
/* {"name": ..., "cameras": [...]} for all cameras, with a line end. */
void print_json_block(FILE* out, const char* name, const zkv_camera_status* cameras);

#endif
