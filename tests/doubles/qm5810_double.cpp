// Recording stand-in for libQM5810.
#include "qm5810_contract.h"
#include "recorder.h"

#include <string>

using board_double::record;
using board_double::result;

namespace {

// Answers the QM5810 library's calls without a board: each function records its name and
// arguments, then returns a scripted result or its default. The args helpers write the numbers, so
// a call is recorded as "MC_API_VCC12_SINGLE_WRITE(2,1)". Nothing links writes to reads: a status
// read gives 0 until a test scripts another mask, whatever was written before.
std::string args(int a) { return "(" + std::to_string(a) + ")"; }
std::string args(int a, int b) { return "(" + std::to_string(a) + "," + std::to_string(b) + ")"; }

// Static storage, because search_USB_Device returns a pointer to it that must outlive the call;
// the next search overwrites the text.
char search_path[512];

} // namespace

extern "C" {

char *search_USB_Device(void)
{
    record("search_USB_Device()");
    // Any non-zero scripted value gives the null path, and this is tested before the text, so it
    // wins when both are set.
    if (result("search_USB_Device.null", 0))
        return nullptr;
    const std::string path = board_double::text("search_USB_Device").value_or("/dev/ttyUSB0");
    path.copy(search_path, sizeof search_path - 1);
    // copy() adds no terminator, so it is placed here: at index 12 for the default path, at 511
    // for one of 600 characters, which is cut to fit.
    search_path[path.size() < sizeof search_path ? path.size() : sizeof search_path - 1] = '\0';
    return search_path;
}

// Returns 55 when nothing is scripted, where the other int functions here default to 0.
int MC_API_INITPORT_5810(const char *path)
{
    record(std::string("MC_API_INITPORT_5810(") + (path ? path : "(null)") + ")");
    return result("MC_API_INITPORT_5810", 55);
}

int MC_API_CLOSEPORT_5810(void)
{
    record("MC_API_CLOSEPORT_5810()");
    return result("MC_API_CLOSEPORT_5810", 0);
}

int MC_FIRMWARE_VERSION(char *buf)
{
    record("MC_FIRMWARE_VERSION()");
    board_double::fill_buffer("MC_FIRMWARE_VERSION", buf, "QM5810 FW 1.02");
    return result("MC_FIRMWARE_VERSION", 0);
}

int MC_API_VERSION(char *buf)
{
    record("MC_API_VERSION()");
    board_double::fill_buffer("MC_API_VERSION", buf, "QM5810 API 2.10");
    return result("MC_API_VERSION", 0);
}

int MC_API_USB_MULTI_READ(void)
{
    record("MC_API_USB_MULTI_READ()");
    return result("MC_API_USB_MULTI_READ", 0);
}

// port becomes an int when passed to args, so it is recorded as a number and not as a character.
int MC_API_USB_SINGLE_WRITE(uint8_t port, int level)
{
    record("MC_API_USB_SINGLE_WRITE" + args(port, level));
    return result("MC_API_USB_SINGLE_WRITE", 0);
}

int MC_API_VCC12_MULTI_READ(void)
{
    record("MC_API_VCC12_MULTI_READ()");
    return result("MC_API_VCC12_MULTI_READ", 0);
}

int MC_API_VCC12_SINGLE_WRITE(int output, int level)
{
    record("MC_API_VCC12_SINGLE_WRITE" + args(output, level));
    return result("MC_API_VCC12_SINGLE_WRITE", 0);
}

int MC_API_VCC12_SET_DEFAULT(uint8_t index, uint8_t level)
{
    record("MC_API_VCC12_SET_DEFAULT" + args(index, level));
    return result("MC_API_VCC12_SET_DEFAULT", 0);
}

int MC_API_VCC24_MULTI_READ(void)
{
    record("MC_API_VCC24_MULTI_READ()");
    return result("MC_API_VCC24_MULTI_READ", 0);
}

int MC_API_VCC24_SINGLE_WRITE(int output, int level)
{
    record("MC_API_VCC24_SINGLE_WRITE" + args(output, level));
    return result("MC_API_VCC24_SINGLE_WRITE", 0);
}

int MC_API_VCC24_SET_DEFAULT(uint8_t index, uint8_t level)
{
    record("MC_API_VCC24_SET_DEFAULT" + args(index, level));
    return result("MC_API_VCC24_SET_DEFAULT", 0);
}

int MC_API_EXT_GPIO_MULTI_READ(void)
{
    record("MC_API_EXT_GPIO_MULTI_READ()");
    return result("MC_API_EXT_GPIO_MULTI_READ", 0);
}

int MC_API_EXT_GPIO_SINGLE_READ(int line)
{
    record("MC_API_EXT_GPIO_SINGLE_READ" + args(line));
    return result("MC_API_EXT_GPIO_SINGLE_READ." + std::to_string(line), result("MC_API_EXT_GPIO_SINGLE_READ", 0));
}

int MC_API_EXT_GPIO_SINGLE_WRITE(int line, int level)
{
    record("MC_API_EXT_GPIO_SINGLE_WRITE" + args(line, level));
    return result("MC_API_EXT_GPIO_SINGLE_WRITE", 0);
}

} // extern "C"
