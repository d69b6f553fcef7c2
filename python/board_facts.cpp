// Prints, as one JSON document on standard output, what the qmboard package
// takes from the C++ side rather than writing it again: both boards' contracts
// as the tools name their outputs, and the tools' rules (error kinds and exit
// codes, wait intervals, open-failure messages, the schema's name).
#include <cstddef>
#include <cstdio>
#include <string_view>
#include <utility>

#include "board_answer.h"
#include "failure.h"
#include "json.h"
#include "level_words.h"
#include "names.h"
#include "open_failure.h"
#include "qm5610ctl/outputs.h"
#include "qm5810ctl/outputs.h"
#include "qm_link_state.h"
#include "quoted_word.h"
#include "step.h"
#include "test_identity.h"
#include "wait.h"

namespace {

// Only the names and numbers of the tools' outputs are read here, in constant
// expressions: the library operations beside them are never reached, so this
// program links no board library.
struct Named {
    std::string_view name;
    std::string_view group;
    bool in_all;
};

template <class Outputs>
constexpr auto named(const Outputs &outputs)
{
    std::array<Named, std::tuple_size_v<Outputs>> out{};
    for (std::size_t i = 0; i < out.size(); ++i)
        out[i] = {outputs[i].name, outputs[i].group, outputs[i].in_all};
    return out;
}

constexpr auto kQm5810Names = named(qm5810ctl::kOutputs);
constexpr auto kQm5610Names = named(qm5610ctl::kOutputs);

// The read order of qm5810ctl's banks, by the contract's bank.
constexpr auto kQm5810ReadOrder = [] {
    std::array<qm::qm5810::Bank, qm5810ctl::kBanks.size()> order{};
    for (std::size_t i = 0; i < order.size(); ++i)
        order[i] = qm5810ctl::kBanks[i]->board_bank;
    return order;
}();

void name_fields(ctl::Json &json, const Named &n)
{
    json.key("name").value(n.name).key("group").value(n.group).key("in_all").value(n.in_all);
}

template <std::size_t N>
std::string known_names(const std::array<Named, N> &names, std::string_view about_all)
{
    return ctl::known_names(ctl::name_groups(std::span<const Named>(names)), about_all);
}

void qm5810(ctl::Json &json)
{
    using namespace qm::qm5810;
    json.key("qm5810").begin_object();
    json.key("baud").value(static_cast<long long>(kBaud)).key("port_opened").value(kPortOpened);
    json.key("max_device_path").value(static_cast<long long>(kMaxDevicePath));
    json.key("failed_read").value(qm::kFailedRead);
    json.key("known_names").value(known_names(kQm5810Names, qm5810ctl::kAllOutputs));
    json.key("banks").begin_array();
    for (const Bank bank : kQm5810ReadOrder) {
        const BankFacts &b = bank_facts(bank);
        json.begin_object().key("name").value(b.name).key("first").value(b.targets.first);
        json.key("last").value(b.targets.last).key("read").value(b.read_op).key("write").value(b.write_op);
        json.key("default").value(b.default_op).end_object();
    }
    json.end_array().key("rows").begin_array();
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const Row &r = kRows[i];
        json.begin_object();
        name_fields(json, kQm5810Names[i]);
        json.key("bank").value(bank_facts(r.bank).name).key("slot").value(r.slot).key("number").value(r.number);
        json.key("target").value(r.target).key("bit").value(r.bit()).key("default_index");
        if (bank_facts(r.bank).default_op.empty())
            json.null();
        else
            json.value(status_bit(r.bank, r.target));
        json.end_object();
    }
    json.end_array().end_object();
}

void qm5610(ctl::Json &json)
{
    using namespace qm::qm5610;
    json.key("qm5610").begin_object();
    json.key("baud").value(static_cast<long long>(kBaud));
    json.key("channels").begin_object().key("first").value(kChannels.first).key("last").value(kChannels.last);
    json.end_object().key("known_names").value(known_names(kQm5610Names, {}));
    json.key("rows").begin_array();
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const Row &r = kRows[i];
        json.begin_object();
        name_fields(json, kQm5610Names[i]);
        json.key("slot").value(r.slot).key("number").value(r.number).key("channel").value(r.channel);
        json.key("on").value(op::channel_on[channel_index(r.channel)]);
        json.key("off").value(op::channel_off[channel_index(r.channel)]).end_object();
    }
    json.end_array().end_object();
}

// What both libraries share: the results that tell a device holds no board of
// their kind, the link states, and the layout of the link-state record (offset
// and size of each field), which a binding that is not C declares again; and
// how much of a word a message quotes back.
void shared(ctl::Json &json)
{
    json.key("other_board").value(qm::kOtherBoard).key("not_a_board").value(qm::kNotABoard);
    json.key("echo_bytes").value(static_cast<long long>(qm::kEchoBytes));
    json.key("max_answer_ms").value(static_cast<long long>(qm::kMaxAnswerMs));
    json.key("link_states").begin_object();
    for (const int state : {QM_LINK_CLOSED, QM_LINK_CONNECTED, QM_LINK_GONE, QM_LINK_NOT_ANSWERING})
        json.key(ctl::link_state_name(state)).value(state);
    json.end_object();
    json.key("link_state").begin_object().key("size").value(static_cast<long long>(sizeof(qm_link_state)));
    json.key("version").value(QM_LINK_STATE_VERSION).key("unknown_layout").value(QM_LINK_STATE_UNKNOWN_LAYOUT);
    const struct {
        const char *name;
        std::size_t offset, size;
    } fields[] = {
        {"size", offsetof(qm_link_state, size), sizeof(qm_link_state::size)},
        {"version", offsetof(qm_link_state, version), sizeof(qm_link_state::version)},
        {"state", offsetof(qm_link_state, state), sizeof(qm_link_state::state)},
        {"since", offsetof(qm_link_state, since), sizeof(qm_link_state::since)},
        {"failed", offsetof(qm_link_state, failed), sizeof(qm_link_state::failed)},
        {"changes", offsetof(qm_link_state, changes), sizeof(qm_link_state::changes)},
        {"away_ms", offsetof(qm_link_state, away_ms), sizeof(qm_link_state::away_ms)},
        {"path", offsetof(qm_link_state, path), sizeof(qm_link_state::path)},
        {"repeated", offsetof(qm_link_state, repeated), sizeof(qm_link_state::repeated)},
        {"answer_ms", offsetof(qm_link_state, answer_ms), sizeof(qm_link_state::answer_ms)},
        {"latency_ms", offsetof(qm_link_state, latency_ms), sizeof(qm_link_state::latency_ms)},
        {"refused", offsetof(qm_link_state, refused), sizeof(qm_link_state::refused)},
        {"switches_failed", offsetof(qm_link_state, switches_failed), sizeof(qm_link_state::switches_failed)},
    };
    json.key("fields").begin_array();
    for (const auto &f : fields)
        json.begin_array()
            .value(f.name)
            .value(static_cast<long long>(f.offset))
            .value(static_cast<long long>(f.size))
            .end_array();
    json.end_array().end_object();
}

// The tools' rules that qmboard keeps too. An interrupted run's exit code is
// the signal base plus the signal's number, so it has none of its own here.
void tools(ctl::Json &json)
{
    json.key("tools").begin_object();
    json.key("schema").value(ctl::kSchema);
    json.key("wait_interval_ms").value(ctl::kWaitIntervalMs).key("watch_interval_ms").value(ctl::kWatchIntervalMs);
    json.key("sensor_watch_interval_ms").value(ctl::kSensorWatchIntervalMs);
    json.key("all_group").value(ctl::kAllGroup);
    json.key("levels").begin_array().value(ctl::level_word(0)).value(ctl::level_word(1)).end_array();
    json.key("signal_exit_base").value(ctl::kSignalExitBase);
    json.key("error_kinds").begin_object();
    for (const ctl::ErrorKind kind : ctl::kErrorKinds) {
        json.key(ctl::kind_name(kind));
        if (kind == ctl::ErrorKind::interrupted)
            json.null();
        else
            json.value(static_cast<int>(ctl::kind_code(kind)));
    }
    json.end_object();
    // Each kind's message, with {device} and {result} in place of the path and the library's result.
    json.key("open_failure").begin_object();
    for (const ctl::ErrorKind kind : {ctl::ErrorKind::no_device, ctl::ErrorKind::permission, ctl::ErrorKind::busy})
        json.key(ctl::kind_name(kind)).value(ctl::open_failure_message("{device}", "{result}", kind));
    json.end_object();
    // What a record says of its test: where each field comes from and its bounds.
    json.key("identity").begin_object();
    json.key("field_bytes").value(static_cast<long long>(ctl::kFieldBytes));
    json.key("test_id_bytes").value(static_cast<long long>(ctl::kTestIdBytes));
    json.key("test_id_punctuation").value(ctl::kTestIdPunctuation);
    json.key("variables").begin_object();
    for (const ctl::IdentitySource &source : ctl::kIdentitySources)
        json.key(source.field).value(source.variable);
    json.end_object().end_object().end_object();
}

// The words a level is written with, {"hi": 1, ..., "lo": 0, ...}, and how a
// message lists them.
void level_words(ctl::Json &json)
{
    json.key("level_words_text").value(qm::level_words_text());
    json.key("level_words").begin_object();
    for (const qm::LevelWord &w : qm::kLevelWords)
        json.key(w.word).value(w.level);
    json.end_object();
}

} // namespace

int main()
{
    ctl::Json json;
    json.begin_object();
    shared(json);
    level_words(json);
    tools(json);
    qm5810(json);
    qm5610(json);
    json.end_object();
    std::printf("%s\n", json.text().c_str());
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
