// info, get, set and default: one look at the board, or one change and its read-back.
#include <numeric>
#include <optional>
#include <string>

#include "board.h"
#include "commands.h"
#include "json.h"
#include "names.h"
#include "plain_text.h"
#include "report.h"
#include "table.h"
#include "tool_main.h"

namespace qm5810ctl {

using ctl::ExitCode;

std::vector<std::size_t> named_or_all(const ctl::CommandLine &line)
{
    if (line.operands.empty()) {
        std::vector<std::size_t> all(kOutputs.size());
        std::iota(all.begin(), all.end(), 0);
        return all;
    }
    return ctl::resolve_names(std::span<const Output>(kOutputs), line.operands, true, kKnownNames);
}

static std::string level_text(const std::optional<int> &level)
{
    return level ? std::string(ctl::level_word(*level)) : "error";
}

// Levels as a table or as a JSON object {"name": "hi" | "lo" | null}; a failed
// read says which banks did not answer and gives exit code 3.
static ExitCode show_levels(const ctl::CommandLine &line, const std::string &device, const Versions *versions,
                            std::span<const std::size_t> outputs)
{
    const auto levels = read_levels(outputs);
    close_board();
    if (ctl::json_output(line)) {
        ctl::Json json;
        json.begin_object().key("device").value(device);
        if (versions)
            json.key("firmware").value(versions->firmware).key("api").value(versions->api);
        json.key("levels").begin_object();
        for (std::size_t k = 0; k < outputs.size(); ++k) {
            json.key(kOutputs[outputs[k]].name);
            if (levels[k])
                json.value(ctl::level_word(*levels[k]));
            else
                json.null();
        }
        json.end_object().end_object();
        ctl::print_line(json);
    } else {
        std::vector<ctl::Row> rows;
        if (versions) {
            rows.push_back({"device", ctl::printable(device)});
            rows.push_back({"firmware", ctl::printable(versions->firmware)});
            rows.push_back({"api", ctl::printable(versions->api)});
        }
        for (std::size_t k = 0; k < outputs.size(); ++k)
            rows.push_back({std::string(kOutputs[outputs[k]].name), level_text(levels[k])});
        ctl::print_table(rows);
    }
    ExitCode code = ctl::kDone;
    for (const Bank *bank : kBanks) {
        for (std::size_t k = 0; k < outputs.size(); ++k) {
            if (kOutputs[outputs[k]].bank == bank && !levels[k]) {
                ctl::say("the " + std::string(bank->name) + " status read failed");
                code = ctl::kNoBoard;
                break;
            }
        }
    }
    return code;
}

ExitCode info(const ctl::CommandLine &line)
{
    if (!line.operands.empty())
        ctl::usage_error("info takes no names");
    const std::string device = choose_device(line);
    const Versions versions = open_board(device);
    const auto all = named_or_all(line);
    return show_levels(line, device, &versions, all);
}

ExitCode get(const ctl::CommandLine &line)
{
    const auto outputs = named_or_all(line);
    const std::string device = choose_device(line);
    open_board(device);
    return show_levels(line, device, nullptr, outputs);
}

ExitCode set(const ctl::CommandLine &line)
{
    if (line.operands.empty())
        ctl::usage_error("set needs NAME=LEVEL");
    const auto asked = ctl::resolve_assignments(std::span<const Output>(kOutputs), line.operands, true, kKnownNames);
    const std::string device = choose_device(line);
    open_board(device);
    std::vector<std::size_t> outputs;
    for (const ctl::Assignment &a : asked) {
        switch_output(kOutputs[a.output], a.level);
        outputs.push_back(a.output);
    }
    const auto levels = read_levels(outputs);
    close_board();

    ExitCode code = ctl::kDone;
    ctl::Json json;
    json.begin_object().key("device").value(device).key("outputs").begin_array();
    for (std::size_t k = 0; k < asked.size(); ++k) {
        const std::string_view name = kOutputs[asked[k].output].name;
        const bool followed = levels[k] && *levels[k] == asked[k].level;
        json.begin_object().key("name").value(name).key("asked").value(ctl::level_word(asked[k].level));
        json.key("read");
        if (levels[k])
            json.value(ctl::level_word(*levels[k]));
        else
            json.null();
        json.key("followed").value(followed).end_object();
        if (!levels[k]) {
            ctl::say(std::string(name) + ": no read-back (the " + std::string(kOutputs[asked[k].output].bank->name) +
                     " status read failed)");
            code = ctl::kNoBoard;
        } else if (!followed) {
            ctl::say(std::string(name) + " did not follow: asked " + std::string(ctl::level_word(asked[k].level)) +
                     ", reads " + std::string(ctl::level_word(*levels[k])));
            code = ctl::worse(code, ctl::kCheckFailed);
        }
    }
    json.end_array().end_object();
    if (ctl::json_output(line))
        ctl::print_line(json);
    return code;
}

ExitCode store(const ctl::CommandLine &line)
{
    if (line.operands.empty())
        ctl::usage_error("default needs vcc12-N=LEVEL or vcc24-N=LEVEL");
    const auto asked = ctl::resolve_assignments(std::span<const Output>(kOutputs), line.operands, false, kKnownNames);
    for (const ctl::Assignment &a : asked)
        if (!kOutputs[a.output].bank->set_default)
            ctl::usage_error(std::string(kOutputs[a.output].name) +
                             " has no stored default (only vcc12-1..vcc12-3, vcc24-1 and vcc24-2 have one)");
    const std::string device = choose_device(line);
    open_board(device);

    ExitCode code = ctl::kDone;
    ctl::Json json;
    json.begin_object().key("device").value(device).key("defaults").begin_array();
    for (const ctl::Assignment &a : asked) {
        const Output &output = kOutputs[a.output];
        const int result = store_default(output, a.level);
        json.begin_object().key("name").value(output.name).key("level").value(ctl::level_word(a.level));
        json.key("result").value(result).key("stored").value(result >= 0).end_object();
        if (result < 0) {
            ctl::say(std::string(output.name) + ": the default " + std::string(ctl::level_word(a.level)) +
                     " was not stored (the library gave " + std::to_string(result) + ")");
            code = ctl::kCheckFailed;
        }
    }
    json.end_array().end_object();
    close_board();
    if (ctl::json_output(line))
        ctl::print_line(json);
    return code;
}

} // namespace qm5810ctl
