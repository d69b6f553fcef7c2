// What an emulated board is to the emulator's event loop: it answers checked
// requests, names them for the log, takes its own control lines and tells its state.
#pragma once

#include <string>
#include <vector>

#include "commands.h"
#include "frame_codec.h"

namespace qm::emu {

struct Reply {
    uint8_t command = 0;
    proto::Bytes payload;
};

class BoardModel {
public:
    virtual ~BoardModel() = default;

    virtual const char *program() const = 0;
    virtual unsigned baud() const = 0;
    virtual bool supports(proto::Command command) const = 0;
    // args has the command's request length. log_entry gets "OPERATION [arg ...]".
    virtual Reply handle(proto::Command command, const proto::Bytes &args, std::string &log_entry) = 0;
    // A control line of this board's own; false if its first word is not one.
    virtual bool control(const std::vector<std::string> &words, std::string &error) = 0;
    // Every level, as key=value words; the line printed for "state".
    virtual std::string state() const = 0;
    virtual const char *control_help() const = 0;

    std::string firmware;
    std::string api;

protected:
    static Reply answer(proto::Command c, proto::Bytes payload = {})
    {
        return {proto::answer_code(c), std::move(payload)};
    }
    static Reply refuse(proto::Command c, proto::Refusal why)
    {
        return {proto::kRefusalCode, {static_cast<uint8_t>(c), static_cast<uint8_t>(why)}};
    }
    static Reply text(proto::Command c, const std::string &s) { return answer(c, proto::Bytes(s.begin(), s.end())); }
    static std::string bits(unsigned mask, int count); // "0100": first char is bit 0
};

inline std::string BoardModel::bits(unsigned mask, int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += (mask >> i) & 1u ? '1' : '0';
    return out;
}

} // namespace qm::emu
