// info, get, set and default: one look at the board, or one change and its read-back.
#include <numeric>
#include <optional>
#include <string>

#include "board.h"
#include "board_answer.h"
#include "board_library.h"
#include "commands.h"
#include "json.h"
#include "names.h"
#include "plain_text.h"
#include "step.h"
#include "table.h"
#include "tool_main.h"

namespace qm5810ctl {

using ctl::ExitCode;

// Without operands the result is 0, 1, 2 and so on, the order of kOutputs. A command for which no
// names must not mean all has to refuse an empty list itself, as set() does.
std::vector<std::size_t> named_or_all(const ctl::CommandLine &line)
{
    if (line.operands.empty()) {
        std::vector<std::size_t> all(kOutputs.size());
        std::iota(all.begin(), all.end(), 0);
        return all;
    }
    return ctl::resolve_names(std::span<const Output>(kOutputs), line.operands, true, known_names());
}

// A failed read shows as "error" in the table, where the JSON has null.
static std::string level_text(const std::optional<int> &level)
{
    return level ? std::string(ctl::level_word(*level)) : "error";
}

// levels[k] belongs to outputs[k], so both must have the same length and order, as read_levels()
// gives them. The caller's object stays open for further keys.
void add_levels(ctl::Json &json, std::span<const std::size_t> outputs, std::span<const std::optional<int>> levels)
{
    json.key("levels").begin_object();
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        json.key(kOutputs[outputs[k]].name);
        if (levels[k])
            json.value(ctl::level_word(*levels[k]));
        else
            json.null();
    }
    json.end_object();
}

// The rows are taken by value, so the caller's list is not changed by the levels added here.
void print_levels(std::span<const std::size_t> outputs, std::span<const std::optional<int>> levels,
                  std::vector<ctl::Row> rows)
{
    for (std::size_t k = 0; k < outputs.size(); ++k)
        rows.push_back({std::string(kOutputs[outputs[k]].name), level_text(levels[k])});
    ctl::print_table(rows);
}

// Going by bank first gives one failure for each bank, however many of its outputs were asked for:
// if the VCC12 read fails for vcc12-1, vcc12-2 and vcc12-3, one message is given, not three.
void check_reads(std::span<const std::size_t> outputs, std::span<const std::optional<int>> levels)
{
    for (const Bank *bank : kBanks) {
        for (std::size_t k = 0; k < outputs.size(); ++k) {
            if (kOutputs[outputs[k]].bank == bank && !levels[k]) {
                ctl::step_failed(ctl::ErrorKind::no_answer, "the " + std::string(bank->name) + " status read failed");
                break;
            }
        }
    }
}

// Levels as a table or as a JSON object {"name": "hi" | "lo" | null}; a failed
// read says which banks did not answer and gives exit code 3.
static ExitCode show_levels(const ctl::CommandLine &line, bool with_versions, std::span<const std::size_t> outputs)
{
    const ctl::Session &board = connect(line);
    const auto levels = read_levels(outputs);
    // The JSON result is built in either form of output, because finish() takes it; --json only
    // decides whether the table is printed.
    ctl::Json json = ctl::result_object();
    json.key("device").value(board.device);
    if (with_versions)
        json.key("firmware")
            .value(board.firmware)
            .key("api")
            .value(board.api)
            .key("library")
            .value(ctl::loaded_library().path);
    std::vector<ctl::Row> rows;
    if (with_versions) {
        rows.push_back({"device", ctl::printable(board.device)});
        rows.push_back({"firmware", ctl::printable(board.firmware)});
        rows.push_back({"api", ctl::printable(board.api)});
        rows.push_back({"library", ctl::printable(ctl::loaded_library().path)});
        // The link figures go into both the JSON and the table, and ahead of the levels, which are
        // added next.
        ctl::show_link_figures(json, rows);
    }
    add_levels(json, outputs, levels);
    if (!ctl::json_output(line))
        print_levels(outputs, levels, rows);
    // This comes after the table, so that the levels that could be read are shown even when
    // another bank failed.
    check_reads(outputs, levels);
    return ctl::finish(json);
}

ctl::Run info(const ctl::CommandLine &line)
{
    // Names are refused here because named_or_all() below would otherwise narrow the list; without
    // operands it gives every output.
    if (!line.operands.empty())
        ctl::usage_error("info takes no names");
    // The lambda runs after this function has returned, so it holds copies of the command line and
    // the list, not references.
    return [line, all = named_or_all(line)] { return show_levels(line, true, all); };
}

ctl::Run get(const ctl::CommandLine &line)
{
    // The names are resolved while the command line is checked, not in the run, so an unknown name
    // is reported before the board is opened.
    return [line, outputs = named_or_all(line)] { return show_levels(line, false, outputs); };
}

ctl::Run set(const ctl::CommandLine &line)
{
    if (line.operands.empty())
        ctl::usage_error("set needs NAME=LEVEL");
    // Each assignment pairs an index into kOutputs with the level asked for. The list is complete
    // before the run starts, so a wrong operand stops the command before anything is switched.
    auto asked = ctl::resolve_assignments(std::span<const Output>(kOutputs), line.operands, true, known_names());
    return [line, asked] {
        const ctl::Session &board = connect(line);
        std::vector<std::size_t> outputs;
        // All the switches go out before the read below, so each bank is read once and not once
        // per output. The indices are collected in the order of the assignments, which makes
        // levels[k] the read-back of asked[k].
        for (const ctl::Assignment &a : asked) {
            switch_output(kOutputs[a.output], a.level);
            outputs.push_back(a.output);
        }
        const auto levels = read_levels(outputs);

        ctl::Json json = ctl::result_object();
        json.key("device").value(board.device).key("outputs").begin_array();
        for (std::size_t k = 0; k < asked.size(); ++k) {
            const std::string_view name = kOutputs[asked[k].output].name;
            // False in two cases, which the failures below tell apart: no level was read, or
            // another one was. Asked 1 and read 0 gives a failed check; asked 1 and a failed read
            // gives no answer.
            const bool confirmed = levels[k] && *levels[k] == asked[k].level;
            json.begin_object().key("name").value(name).key("level").value(ctl::level_word(asked[k].level));
            json.key("read");
            if (levels[k])
                json.value(ctl::level_word(*levels[k]));
            else
                json.null();
            json.key("confirmed").value(confirmed).end_object();
            // step_failed() notes the failure and comes back, so the remaining outputs are still
            // reported and the JSON array is closed properly.
            if (!levels[k])
                ctl::step_failed(ctl::ErrorKind::no_answer, std::string(name) + ": no read-back (the " +
                                                                std::string(kOutputs[asked[k].output].bank->name) +
                                                                " status read failed)");
            else if (!confirmed)
                ctl::step_failed(ctl::ErrorKind::check_failed, std::string(name) + " did not follow: asked " +
                                                                   std::string(ctl::level_word(asked[k].level)) +
                                                                   ", reads " +
                                                                   std::string(ctl::level_word(*levels[k])));
        }
        json.end_array();
        return ctl::finish(json);
    };
}

ctl::Run store(const ctl::CommandLine &line)
{
    if (line.operands.empty())
        ctl::usage_error("default needs vcc12-N=LEVEL or vcc24-N=LEVEL");
    auto asked = ctl::resolve_assignments(std::span<const Output>(kOutputs), line.operands, false, known_names());
    // The whole list is checked before the board is opened, so one output without a stored default
    // means that none is stored. It also keeps a null set_default from being called in
    // store_default().
    for (const ctl::Assignment &a : asked)
        if (!kOutputs[a.output].bank->set_default)
            ctl::usage_error(std::string(kOutputs[a.output].name) +
                             " has no stored default (only vcc12-1..vcc12-3, vcc24-1 and vcc24-2 have one)");
    return [line, asked] {
        const ctl::Session &board = connect(line);
        ctl::Json json = ctl::result_object();
        json.key("device").value(board.device).key("defaults").begin_array();
        for (const ctl::Assignment &a : asked) {
            const Output &output = kOutputs[a.output];
            // There is no read-back here: the library's result is all that tells whether the
            // default was stored. The output's present level is not switched.
            const int result = store_default(output, a.level);
            json.begin_object().key("name").value(output.name).key("level").value(ctl::level_word(a.level));
            // A result of 0 or more counts as stored. The number itself is given as well, so that
            // a negative one can be told from another.
            json.key("result").value(result).key("stored").value(result >= 0).end_object();
            // A default that was not stored does not end the loop; those after it are still tried.
            if (result < 0)
                ctl::step_failed(ctl::ErrorKind::check_failed,
                                 std::string(output.name) + ": the default " + std::string(ctl::level_word(a.level)) +
                                     " was not stored (the library gave " + std::to_string(result) + ")");
        }
        json.end_array();
        return ctl::finish(json);
    };
}

} // namespace qm5810ctl
