// The QM5810 board's control library (libQM5810) as qm5810_testap uses it.
// Every operation has C linkage, so the maker's library or ours links in alike.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

char *search_USB_Device(void);

int MC_API_INITPORT_5810(const char *path);
int MC_API_CLOSEPORT_5810(void);

int MC_FIRMWARE_VERSION(char *buf);
int MC_API_VERSION(char *buf);

int MC_API_USB_MULTI_READ(void);
int MC_API_USB_SINGLE_WRITE(uint8_t port, int level);

int MC_API_VCC12_MULTI_READ(void);
int MC_API_VCC12_SINGLE_WRITE(int output, int level);
int MC_API_VCC12_SET_DEFAULT(uint8_t index, uint8_t level);

int MC_API_VCC24_MULTI_READ(void);
int MC_API_VCC24_SINGLE_WRITE(int output, int level);
int MC_API_VCC24_SET_DEFAULT(uint8_t index, uint8_t level);

int MC_API_EXT_GPIO_MULTI_READ(void);
int MC_API_EXT_GPIO_SINGLE_READ(int line);
int MC_API_EXT_GPIO_SINGLE_WRITE(int line, int level);

#ifdef __cplusplus
}
#endif
