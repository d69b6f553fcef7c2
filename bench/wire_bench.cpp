// Wire efficiency: every operation of our two libraries against an emulator at
// the real line rate, the median round trip of its exchange against the wire
// time of its two frames, and how long the caller of the C operation waits.
//
//   wire_bench qm5810|qm5610 DEVICE CALLS
//
// prints one line per operation: name bytes wire_us round_trip_us caller_us
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "board_link.h"
#include "qm5610_contract.h"
#include "qm5810_contract.h"

using Clock = std::chrono::steady_clock;
using qm::proto::Bytes;
using qm::proto::Command;

namespace {

// One operation in the two forms main measures: command and args go straight through a BoardLink,
// c_call goes through the library. The args have to match what c_call requests, because the byte
// count and wire time set beside the caller's wait come from them.
struct Operation {
    const char *name; // NUL-terminated: a QM_OPERATION_NAME's text
    Command command;
    Bytes args;
    std::function<int()> c_call; // the C operation, as the programs call it
    bool switching;              // does not wait for its answer
};

// Takes its own copy, so sorting leaves the caller's samples in order. With an even number of
// samples it gives the upper of the middle two: 1, 2, 3, 4 gives 3. No samples give 0.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Keeps fractions of a microsecond, because the duration counts in double. The steady clock is not
// moved by changes to the time of day.
double since_us(Clock::time_point t) { return std::chrono::duration<double, std::micro>(Clock::now() - t).count(); }

// Shared by the version reads of both boards' tables, which works because main makes its calls one
// after another. The text itself is not looked at; only the time taken matters.
char g_text[50];

// A version read into a cleared buffer, as the programs make it.
template <int (*read)(char *)>
int read_text()
{
    std::memset(g_text, 0, sizeof g_text);
    return read(g_text);
}

// The table for the qm5810 board. A switch's args hold a fixed level 1, so the link measurement
// repeats one request, while its c_call alternates the level.
std::vector<Operation> qm5810_operations()
{
    // One level shared by the four single writes: the first call gives 1, the next 0, then 1
    // again, carrying on from one operation to the next. Being static, it outlives this function,
    // and the lambdas that copy flip still reach it later.
    static int level = 0;
    auto flip = [] { return level ^= 1; };
    return {
        {QM_OPERATION_NAME(MC_FIRMWARE_VERSION).data(),
         Command::FirmwareVersion,
         {},
         read_text<MC_FIRMWARE_VERSION>,
         false},
        {QM_OPERATION_NAME(MC_API_VERSION).data(), Command::ApiVersion, {}, read_text<MC_API_VERSION>, false},
        {QM_OPERATION_NAME(MC_API_USB_MULTI_READ).data(), Command::UsbRead, {}, MC_API_USB_MULTI_READ, false},
        {QM_OPERATION_NAME(MC_API_USB_SINGLE_WRITE).data(),
         Command::UsbWrite,
         {4, 1},
         [=] { return MC_API_USB_SINGLE_WRITE(4, flip()); },
         true},
        {QM_OPERATION_NAME(MC_API_VCC12_MULTI_READ).data(), Command::Vcc12Read, {}, MC_API_VCC12_MULTI_READ, false},
        {QM_OPERATION_NAME(MC_API_VCC12_SINGLE_WRITE).data(),
         Command::Vcc12Write,
         {2, 1},
         [=] { return MC_API_VCC12_SINGLE_WRITE(2, flip()); },
         true},
        {QM_OPERATION_NAME(MC_API_VCC12_SET_DEFAULT).data(),
         Command::Vcc12Default,
         {1, 0},
         [] { return MC_API_VCC12_SET_DEFAULT(1, 0); },
         false},
        {QM_OPERATION_NAME(MC_API_VCC24_MULTI_READ).data(), Command::Vcc24Read, {}, MC_API_VCC24_MULTI_READ, false},
        {QM_OPERATION_NAME(MC_API_VCC24_SINGLE_WRITE).data(),
         Command::Vcc24Write,
         {1, 1},
         [=] { return MC_API_VCC24_SINGLE_WRITE(1, flip()); },
         true},
        {QM_OPERATION_NAME(MC_API_VCC24_SET_DEFAULT).data(),
         Command::Vcc24Default,
         {0, 0},
         [] { return MC_API_VCC24_SET_DEFAULT(0, 0); },
         false},
        {QM_OPERATION_NAME(MC_API_EXT_GPIO_MULTI_READ).data(),
         Command::GpioRead,
         {},
         MC_API_EXT_GPIO_MULTI_READ,
         false},
        {QM_OPERATION_NAME(MC_API_EXT_GPIO_SINGLE_READ).data(),
         Command::GpioReadLine,
         {3},
         [] { return MC_API_EXT_GPIO_SINGLE_READ(3); },
         false},
        {QM_OPERATION_NAME(MC_API_EXT_GPIO_SINGLE_WRITE).data(),
         Command::GpioWrite,
         {5, 1},
         [=] { return MC_API_EXT_GPIO_SINGLE_WRITE(5, flip()); },
         true},
    };
}

// The table for the qm5610 board. The lambda that opens the port captures the device path by
// value, so it holds its own string for as long as the table lives. No entry is marked as
// switching, so main makes these calls without a pause between them.
std::vector<Operation> qm5610_operations(const std::string &device)
{
    return {
        {QM_OPERATION_NAME(MC_API_INITPORT).data(),
         Command::Hello,
         {},
         [device] { return MC_API_INITPORT(device.c_str()); },
         false},
        {QM_OPERATION_NAME(UART_FW_Version).data(), Command::FirmwareVersion, {}, read_text<UART_FW_Version>, false},
        {QM_OPERATION_NAME(UART_API_Version).data(), Command::ApiVersion, {}, read_text<UART_API_Version>, false},
        {QM_OPERATION_NAME(USB_CH3_ON).data(), Command::UsbChannelSet, {3, 1}, USB_CH3_ON, false},
        {QM_OPERATION_NAME(USB_CH3_OFF).data(), Command::UsbChannelSet, {3, 0}, USB_CH3_OFF, false},
        {QM_OPERATION_NAME(Check_Near_Sensor).data(),
         Command::NearSensor,
         {},
         [] { return static_cast<int>(Check_Near_Sensor()); },
         false},
    };
}

} // namespace

// Measures in two passes over the same table: first each exchange through a BoardLink, then each C
// operation through the library. The order matters, because the first pass finds the byte counts
// from which the second works out its pauses. Lines are printed only after both passes, so a
// failure on the way leaves standard output empty.
int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: wire_bench qm5810|qm5610 DEVICE CALLS\n");
        return 2;
    }
    const std::string board = argv[1], device = argv[2];
    // atoi gives 0 for a word that is not a number; at least one call is made all the same, so
    // that each operation has a sample and a byte count.
    const int calls = std::max(1, std::atoi(argv[3]));
    const bool qm5810 = board == "qm5810";
    const unsigned baud = qm5810 ? qm::qm5810::kBaud : qm::qm5610::kBaud;
    const auto ops = qm5810 ? qm5810_operations() : qm5610_operations(device);

    // What is kept for one operation, at the same index as in ops. The link pass fills bytes and
    // round_trip, the library pass caller; both times are medians in microseconds.
    struct Result {
        std::size_t bytes = 0;
        double round_trip = 0, caller = 0;
    };
    std::vector<Result> results(ops.size());

    // The exchange itself, through the same link the libraries use.
    {
        // The link lives only in this block, so it is destroyed before the library opens the same
        // device below.
        qm::proto::BoardLink link("wire_bench", baud);
        if (!link.open(device))
            return 1;
        for (std::size_t i = 0; i < ops.size(); ++i) {
            std::vector<double> times;
            for (int k = 0; k < calls; ++k) {
                const auto t = Clock::now();
                const auto answer = link.call(ops[i].command, ops[i].args);
                // Taken before the answer is checked, so the sample covers the call alone.
                times.push_back(since_us(t));
                if (!answer.ok()) {
                    std::fprintf(stderr, "wire_bench: %s failed\n", ops[i].name);
                    return 1;
                }
                // The request frame plus the answer frame, each with its framing around the
                // payload. The size is taken from the answer that really came; each round
                // overwrites it, so the last one stands.
                results[i].bytes =
                    qm::proto::encoded_size(ops[i].args.size()) + qm::proto::encoded_size(answer.payload.size());
            }
            results[i].round_trip = median(times);
        }
    }

    // What the caller of the C operation waits.
    if (qm5810 ? MC_API_INITPORT_5810(device.c_str()) != qm::qm5810::kPortOpened
               : !qm::qm5610::port_opened(MC_API_INITPORT(device.c_str())))
        return 1;
    // A quarter of the calls, but at least one: CALLS 100 gives 25, CALLS 3 gives 1.
    const int caller_calls = std::max(1, calls / 4);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        std::vector<double> times;
        // Rounded because std::chrono::microseconds holds whole numbers: 20.8333 ms becomes 20833
        // µs.
        const auto wire = std::chrono::microseconds(std::lround(qm::serial::wire_ms(results[i].bytes, baud) * 1000));
        for (int k = 0; k < caller_calls; ++k) {
            const auto t = Clock::now();
            ops[i].c_call();
            // Recorded before the pause below, which would otherwise count as the caller's wait.
            times.push_back(since_us(t));
            // A switch's answer is still on its way: give the line time to carry it.
            if (ops[i].switching)
                std::this_thread::sleep_for(wire + std::chrono::milliseconds(2));
        }
        results[i].caller = median(times);
    }
    if (qm5810)
        MC_API_CLOSEPORT_5810();

    for (std::size_t i = 0; i < ops.size(); ++i) {
        // Worked out again from the byte count without the rounding used for the pause, so the
        // printed tenth of a microsecond means something.
        const double wire_us = qm::serial::wire_ms(results[i].bytes, baud) * 1000;
        std::printf("%s %zu %.1f %.1f %.1f\n", ops[i].name, results[i].bytes, wire_us, results[i].round_trip,
                    results[i].caller);
    }
    return 0;
}
