// The summary of a blink run: per output the switches commanded (and, where
// the board reads back, confirmed) and the interval errors, and its exit code.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "blink.h"
#include "json.h"
#include "names.h"
#include "report.h"
#include "step.h"
#include "table.h"

namespace ctl {

static std::string ms_text(double ms)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", ms);
    return buf;
}

static void add_json(Json &json, const BlinkResult &result, const BlinkPlan &plan, bool confirms)
{
    json.key("period_ms").value(to_ms(plan.period), 0);
    json.key("elapsed_s").value(to_ms(result.elapsed) / 1000.0, 3);
    json.key("interrupted").value(result.interrupted);
    json.key("board_answering").value(!result.board_lost && result.answering_at_end);
    json.key("skipped_periods").value(result.skipped_periods);
    json.key("leave").value(plan.leave_word);
    json.key("outputs").begin_array();
    for (const OutputSummary &o : result.outputs) {
        json.begin_object().key("name").value(o.name).key("commanded").value(o.commanded);
        if (confirms)
            json.key("confirmed").value(o.confirmed);
        else
            json.key("failed").value(o.failed);
        json.key("left").value(o.left == Leaving::Left);
        json.key("interval_error_ms").begin_object();
        json.key("median").value(o.errors.median(), 3).key("p99").value(o.errors.p99(), 3);
        json.key("max").value(o.errors.max(), 3).end_object();
        json.end_object();
    }
    json.end_array();
}

static void print_text(const BlinkResult &result, bool confirms)
{
    std::vector<Row> rows;
    Row head{"output", "commanded"};
    if (confirms)
        head.push_back("confirmed");
    for (const char *h : {"error median ms", "p99 ms", "max ms"})
        head.push_back(h);
    rows.push_back(head);
    for (const OutputSummary &o : result.outputs) {
        Row row{o.name, std::to_string(o.commanded)};
        if (confirms)
            row.push_back(std::to_string(o.confirmed));
        row.push_back(ms_text(o.errors.median()));
        row.push_back(ms_text(o.errors.p99()));
        row.push_back(ms_text(o.errors.max()));
        rows.push_back(row);
    }
    std::vector<bool> right(rows.front().size(), true);
    right[0] = false;
    print_table(rows, right);
}

// Why an output was not left at its level, and the kind of failure that is.
static std::pair<std::string, ErrorKind> not_left(Leaving how, int level)
{
    switch (how) {
    case Leaving::NotSent:
        return {"its leave switch did not reach the board (the library reported it failed)", ErrorKind::no_answer};
    case Leaving::NotRead:
        return {"the status read at the end failed, so its level is not known", ErrorKind::no_answer};
    case Leaving::ReadsOther:
        return {"reads " + std::string(level_word(!level)) + " at the end", ErrorKind::check_failed};
    case Leaving::Left: break;
    }
    return {"", ErrorKind::check_failed};
}

ExitCode report_blink(const BlinkResult &result, const BlinkPlan &plan, bool confirms, bool json)
{
    Json summary = result_object();
    add_json(summary, result, plan, confirms);
    if (!json)
        print_text(result, confirms);

    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f s", to_ms(result.elapsed) / 1000.0);
    const bool all_left = std::all_of(result.outputs.begin(), result.outputs.end(),
                                      [](const OutputSummary &o) { return o.left == Leaving::Left; });
    // "left" is said only of what was: every other output is named below.
    if (result.interrupted)
        step_failed(ErrorKind::interrupted, std::string("stopped by a signal after ") + elapsed +
                                                (all_left ? "; outputs left " + plan.leave_word : std::string()));
    if (result.skipped_periods > 0)
        say(std::to_string(result.skipped_periods) + " periods were skipped: the board library held the run up");

    for (const OutputSummary &o : result.outputs) {
        if (confirms && o.confirmed < o.commanded)
            step_failed(ErrorKind::check_failed, o.name + ": " + std::to_string(o.confirmed) + " of " +
                                                     std::to_string(o.commanded) + " switches confirmed");
        const std::string of = " of " + std::to_string(o.commanded + o.failed) + " switches";
        if (!confirms && o.away > 0)
            step_failed(ErrorKind::no_answer,
                        o.name + ": " + std::to_string(o.away) + of + " did not reach the board: it was away");
        if (!confirms && o.failed > o.away)
            step_failed(ErrorKind::check_failed,
                        o.name + ": the library reported " + std::to_string(o.failed - o.away) + of + " failed");
    }
    for (std::size_t i = 0; i < result.outputs.size(); ++i) {
        const OutputSummary &o = result.outputs[i];
        if (o.left == Leaving::Left)
            continue;
        const auto [why, why_kind] = not_left(o.left, plan.leave_level[i]);
        step_failed(why_kind, o.name + ": not left " + std::string(level_word(plan.leave_level[i])) + ": " + why);
    }
    if (result.board_lost)
        step_failed(ErrorKind::no_answer, std::string("the board stopped answering; the run ended after ") + elapsed);
    return finish(summary);
}

} // namespace ctl
