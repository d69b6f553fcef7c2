// The QM5610 board's control library (libQM5610) as qm5610_utility uses it.
// Every operation has C linkage, so the maker's library or ours links in alike.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int MC_API_INITPORT(const char *path);

int UART_FW_Version(char *buf);
int UART_API_Version(char *buf);

int USB_CH1_ON(void);
int USB_CH2_ON(void);
int USB_CH3_ON(void);
int USB_CH4_ON(void);
int USB_CH5_ON(void);
int USB_CH6_ON(void);
int USB_CH7_ON(void);
int USB_CH8_ON(void);

int USB_CH1_OFF(void);
int USB_CH2_OFF(void);
int USB_CH3_OFF(void);
int USB_CH4_OFF(void);
int USB_CH5_OFF(void);
int USB_CH6_OFF(void);
int USB_CH7_OFF(void);
int USB_CH8_OFF(void);

uint8_t Check_Near_Sensor(void);

#ifdef __cplusplus
}
#endif
