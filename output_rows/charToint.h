// The one decimal-text-to-int conversion, used for blink periods.
#pragma once

int charToint(const char *text);
