// Recording stand-in for libQM5610.
#include "qm5610_contract.h"
#include "recorder.h"

#include <string>

using board_double::record;
using board_double::result;

extern "C" {

// Answers the QM5610 library's calls without a board: each function records its call, and the
// port, version and sensor functions then return a result that can be scripted under their own
// name. The channel switches come from a macro and return a fixed 0, so they have no scripted
// result. A null path is recorded as "(null)", because a std::string cannot be built from a null
// pointer.
int MC_API_INITPORT(const char *path)
{
    record(std::string("MC_API_INITPORT(") + (path ? path : "(null)") + ")");
    return result("MC_API_INITPORT", 1);
}

// Text and return value are scripted apart, under "UART_FW_Version.text" and "UART_FW_Version", so
// a test can pair a good text with a failing result. The default text is copied as 13 bytes with
// no terminator, so the caller's buffer should be zeroed beforehand.
int UART_FW_Version(char *buf)
{
    record("UART_FW_Version()");
    board_double::fill_buffer("UART_FW_Version", buf, "QM5610 FW 3.4");
    return result("UART_FW_Version", 0);
}

int UART_API_Version(char *buf)
{
    record("UART_API_Version()");
    board_double::fill_buffer("UART_API_Version", buf, "QM5610 API 1.7");
    return result("UART_API_Version", 0);
}

// The cast keeps the low eight bits: a scripted 256 comes back as 0 and -1 as 255.
uint8_t Check_Near_Sensor(void)
{
    record("Check_Near_Sensor()");
    return static_cast<uint8_t>(result("Check_Near_Sensor", 0));
}

// Each channel's switch: records its own name, e.g. "USB_CH3_ON()".
#define QM_DOUBLE_CHANNEL(n)                                                                                           \
    int USB_CH##n##_ON(void)                                                                                           \
    {                                                                                                                  \
        record("USB_CH" #n "_ON()");                                                                                   \
        return 0;                                                                                                      \
    }                                                                                                                  \
    int USB_CH##n##_OFF(void)                                                                                          \
    {                                                                                                                  \
        record("USB_CH" #n "_OFF()");                                                                                  \
        return 0;                                                                                                      \
    }

// Each line defines an ON and an OFF function.
QM_DOUBLE_CHANNEL(1)
QM_DOUBLE_CHANNEL(2)
QM_DOUBLE_CHANNEL(3)
QM_DOUBLE_CHANNEL(4)
QM_DOUBLE_CHANNEL(5)
QM_DOUBLE_CHANNEL(6)
QM_DOUBLE_CHANNEL(7)
QM_DOUBLE_CHANNEL(8)

} // extern "C"
