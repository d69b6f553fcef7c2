// blink: the named outputs switched on one schedule, each switch confirmed by
// the status read that follows it: at once, or posted after the period's
// switches and taken at the next period's wake-up where the library can.
#include "blink_options.h"
#include "board.h"
#include "commands.h"
#include "tool_main.h"

namespace qm5810ctl {

namespace {

class Qm5810Blink : public ctl::BlinkBoard {
public:
    explicit Qm5810Blink(std::vector<std::size_t> chosen)
        : outputs(std::move(chosen)), read_ms(banks_touched(outputs) * ctl::wire_ms(kLine.read_bytes, kLine.baud))
    {
    }

    // The tool does not look at a switch's result; the read-back tells.
    bool switch_output(std::size_t i, int level) override
    {
        qm5810ctl::switch_output(kOutputs[outputs[i]], level);
        return true;
    }
    bool can_read_back() const override { return true; }
    std::vector<std::optional<int>> read_back() override { return read_levels(outputs); }
    // Asked every period: worked out once.
    double read_back_ms() const override { return read_ms; }
    bool reads_later() const override { return later; }
    void post_read_back() override { posted = post_levels(outputs); }
    std::vector<std::optional<int>> take_read_back() override { return take_levels(outputs, posted); }

private:
    std::vector<std::size_t> outputs;
    double read_ms;
    bool later = qm5810ctl::reads_later();
    ReadTickets posted = [] {
        ReadTickets none;
        none.fill(-1);
        return none;
    }();
};

} // namespace

ctl::Run blink(const ctl::CommandLine &line)
{
    if (line.operands.empty())
        ctl::usage_error("blink needs the outputs to switch");
    auto outputs = named_or_all(line);
    ctl::BlinkPlan plan = ctl::blink_plan(line, kLine, static_cast<int>(outputs.size()), banks_touched(outputs), true);
    return [line, outputs, plan]() mutable {
        const ctl::Session &session = connect(line);
        const auto before = read_levels(outputs);
        for (std::size_t k = 0; k < outputs.size(); ++k) {
            if (!before[k])
                ctl::fail(ctl::ErrorKind::no_answer,
                          "the board on " + session.device + " does not answer its status reads");
            plan.names.emplace_back(kOutputs[outputs[k]].name);
            // Every switch changes the level: the first goes to the other one.
            plan.first_level.push_back(!*before[k]);
            plan.leave_level.push_back(plan.leave_word == "as-was" ? *before[k] : plan.leave_word == "hi");
        }
        Qm5810Blink board(outputs);
        const ctl::BlinkResult result = ctl::run_blink(board, plan);
        return ctl::report_blink(result, plan, true, ctl::json_output(line));
    };
}

} // namespace qm5810ctl
