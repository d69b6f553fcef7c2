// The summary of a blink run: per output the switches commanded (and, where
// the board reads back, confirmed) and the interval errors, and its exit code.
#include <cstdio>

#include "blink.h"
#include "json.h"
#include "report.h"
#include "table.h"

namespace ctl {

static std::string ms_text(double ms)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", ms);
    return buf;
}

static void print_json(const BlinkResult &result, const BlinkPlan &plan, bool confirms)
{
    Json json;
    json.begin_object();
    json.key("period_ms").value(to_ms(plan.period), 0);
    json.key("elapsed_s").value(to_ms(result.elapsed) / 1000.0, 3);
    json.key("interrupted").value(result.interrupted);
    json.key("board_answering").value(!result.board_lost);
    json.key("skipped_periods").value(result.skipped_periods);
    json.key("leave").value(plan.leave_word);
    json.key("outputs").begin_array();
    for (const OutputSummary &o : result.outputs) {
        json.begin_object().key("name").value(o.name).key("commanded").value(o.commanded);
        if (confirms)
            json.key("confirmed").value(o.confirmed).key("left").value(o.left);
        else
            json.key("failed").value(o.failed);
        json.key("interval_error_ms").begin_object();
        json.key("median").value(o.errors.median(), 3).key("p99").value(o.errors.p99(), 3);
        json.key("max").value(o.errors.max(), 3).end_object();
        json.end_object();
    }
    json.end_array().end_object();
    print_line(json);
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

ExitCode report_blink(const BlinkResult &result, const BlinkPlan &plan, bool confirms, bool json)
{
    if (json)
        print_json(result, plan, confirms);
    else
        print_text(result, confirms);

    char elapsed[32];
    std::snprintf(elapsed, sizeof elapsed, "%.1f s", to_ms(result.elapsed) / 1000.0);
    if (result.interrupted)
        say(std::string("stopped by a signal after ") + elapsed + "; outputs left " + plan.leave_word);
    if (result.skipped_periods > 0)
        say(std::to_string(result.skipped_periods) + " periods were skipped: the board library held the run up");

    ExitCode code = kDone;
    for (const OutputSummary &o : result.outputs) {
        if (confirms && o.confirmed < o.commanded) {
            say(o.name + ": " + std::to_string(o.confirmed) + " of " + std::to_string(o.commanded) +
                " switches confirmed");
            code = kCheckFailed;
        }
        if (!confirms && o.failed > 0) {
            say(o.name + ": the library reported " + std::to_string(o.failed) + " of " + std::to_string(o.commanded) +
                " switches failed");
            code = kCheckFailed;
        }
        if (confirms && !o.left && !result.board_lost) {
            say(o.name + ": does not read back " + plan.leave_word + " at the end");
            code = kCheckFailed;
        }
    }
    if (result.board_lost) {
        say(std::string("the board stopped answering; the run ended after ") + elapsed);
        code = kNoBoard;
    }
    return code;
}

} // namespace ctl
