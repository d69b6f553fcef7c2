// The text buffer that every row family formats its counts and periods into.
#include "output_rows.h"

char usb_show_buf[30];
