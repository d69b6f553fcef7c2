// Step files: checked whole, then run on one open.
#include "batch.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

#include "blink_options.h"
#include "numbers.h"
#include "op_log.h"
#include "standard_output.h"
#include "step.h"
#include "stop_signals.h"

namespace ctl {

namespace {

struct BatchStep {
    int file_line;
    std::string text; // the line as written, comment and blanks trimmed
    std::string command;
    Run run;
};

// The words of a line up to a word that begins with '#'.
std::vector<std::string> words_of(const std::string &text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    std::string word;
    while (in >> word) {
        if (word.front() == '#')
            break;
        words.push_back(word);
    }
    return words;
}

std::string joined(const std::vector<std::string> &words)
{
    std::string out;
    for (const std::string &w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

std::string read_steps(const CommandLine &line)
{
    if (line.operands.size() > 1)
        usage_error("batch takes one step file (or - for standard input)");
    const std::string path = line.operands.empty() ? "-" : line.operands.front();
    if (path == "-")
        return std::string(std::istreambuf_iterator<char>(std::cin), {});
    std::ifstream file(path, std::ios::binary);
    if (!file)
        usage_error("batch: cannot read " + path + ": " + std::strerror(errno));
    return std::string(std::istreambuf_iterator<char>(file), {});
}

Run sleep_step(const std::vector<std::string> &words)
{
    if (words.size() != 2)
        usage_error("sleep takes one number of milliseconds");
    const long long ms = parse_whole(words[1], "sleep", 0, kMaxPeriodMs);
    return [ms]() -> ExitCode {
        if (!wait_until(monotonic_now() + ms * kMillisecond))
            fail(ErrorKind::interrupted, "stopped by a signal during sleep " + std::to_string(ms));
        Json json = result_object();
        json.key("ms").value(ms);
        return finish(json);
    };
}

Run command_step(const Tool &tool, const CommandLine &batch_line, const std::vector<std::string> &words)
{
    std::vector<std::string_view> names;
    for (const Command &c : tool.commands)
        names.push_back(c.name);
    std::vector<std::string> argv_text{tool.name};
    argv_text.insert(argv_text.end(), words.begin(), words.end());
    std::vector<char *> argv;
    for (std::string &w : argv_text)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    CommandLine step = parse_command_line(static_cast<int>(argv_text.size()), argv.data(), tool.options, names);
    if (step.help || step.version)
        usage_error("--help and --version do not go in a step file");
    for (std::string_view option : kBatchWideOptions)
        if (step.has(option))
            usage_error("--" + std::string(option) + " goes on batch's own command line, for every step");
    for (const Command &c : tool.commands) {
        if (c.name != step.command)
            continue;
        if (!c.in_batch)
            usage_error(step.command + " does not go in a step file");
        if (json_output(batch_line))
            step.given.emplace_back("json", "");
        return c.prepare(step);
    }
    usage_error("unknown command '" + step.command + "'");
}

} // namespace

Run prepare_batch(const Tool &tool, const CommandLine &line)
{
    const std::string text = read_steps(line);
    std::vector<BatchStep> steps;
    std::istringstream in(text);
    std::string raw;
    for (int number = 1; std::getline(in, raw); ++number) {
        const std::vector<std::string> words = words_of(raw);
        if (words.empty())
            continue;
        try {
            Run run = words[0] == "sleep" ? sleep_step(words) : command_step(tool, line, words);
            steps.push_back({number, joined(words), words[0], std::move(run)});
        } catch (const Failure &failure) {
            fail(failure.kind, "line " + std::to_string(number) + ": " + failure.what());
        }
    }
    const bool keep_going = line.has("keep-going");
    const bool json = json_output(line);

    return [&tool, &line, steps = std::move(steps), keep_going, json]() -> ExitCode {
        tool.connect(line);
        int run = 0, passed = 0;
        std::vector<int> failed_lines;
        std::optional<ErrorKind> worst_kind;
        std::string worst_message;
        for (const BatchStep &s : steps) {
            if (stop_requested())
                break;
            ExitCode step_result;
            std::string outcome;
            {
                StepScope scope(s.command, s.file_line, json);
                step_result = run_step(s.run);
                const StepState &state = current_step();
                outcome = state.kind ? std::string(kind_name(*state.kind)) : "done";
                op_log().step(s.file_line, s.text, step_result, state);
                // The batch's failure is its worst step's (with --keep-going), else its one.
                if (state.kind && (!worst_kind || kind_code(*state.kind) > kind_code(*worst_kind))) {
                    worst_kind = state.kind;
                    worst_message = "line " + std::to_string(s.file_line) + " (" + s.text + "): " + state.message;
                }
            }
            ++run;
            if (!json)
                write_stdout("line " + std::to_string(s.file_line) + ": " + s.text + ": " + outcome +
                             (step_result != kDone ? " (exit " + std::to_string(step_result) + ")" : "") + "\n");
            if (step_result == kDone) {
                ++passed;
                continue;
            }
            failed_lines.push_back(s.file_line);
            if (!keep_going)
                break;
        }
        if (stop_requested() && worst_kind != ErrorKind::interrupted) {
            // Between two steps: no step has said it.
            step_failed(ErrorKind::interrupted, "stopped by a signal after " + std::to_string(run) + " of " +
                                                    std::to_string(steps.size()) + " steps");
        } else if (worst_kind) {
            // Each step has said its own failure; the batch's is the same, not said again.
            keep_failure(*worst_kind, worst_message);
        }
        Json summary = result_object();
        summary.key("steps").value(static_cast<long long>(steps.size())).key("run").value(run);
        summary.key("passed").value(passed).key("failed_lines").begin_array();
        for (int l : failed_lines)
            summary.value(l);
        summary.end_array();
        if (!json)
            write_stdout("batch: " + std::to_string(run) + " of " + std::to_string(steps.size()) + " steps run, " +
                         std::to_string(passed) + " passed\n");
        return finish(summary);
    };
}

} // namespace ctl
