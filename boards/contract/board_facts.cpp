// Prints both boards' contracts as one JSON document on standard output, for
// what is generated at build time from them (the Python package's board map).
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "level_words.h"
#include "qm5610_contract.h"
#include "qm5810_contract.h"
#include "quoted_word.h"

namespace {

// Every text here is a name of ours: letters, digits, '_' and '-'.
void text(std::string_view s) { std::printf("\"%.*s\"", static_cast<int>(s.size()), s.data()); }

void qm5810()
{
    using namespace qm::qm5810;
    std::printf("\"qm5810\": {\"baud\": %u, \"port_opened\": %d, \"max_device_path\": %zu, \"failed_read\": %d,\n",
                kBaud, kPortOpened, kMaxDevicePath, qm::kFailedRead);
    std::printf("  \"banks\": [");
    for (std::size_t i = 0; i < kBanks.size(); ++i) {
        const BankFacts &b = kBanks[i];
        std::printf("%s\n    {\"name\": ", i ? "," : "");
        text(b.name);
        std::printf(", \"first\": %d, \"last\": %d, \"read\": ", b.targets.first, b.targets.last);
        text(b.read_op);
        std::printf(", \"write\": ");
        text(b.write_op);
        std::printf(", \"default\": ");
        text(b.default_op);
        std::printf("}");
    }
    std::printf("],\n  \"rows\": [");
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const Row &r = kRows[i];
        std::printf("%s\n    {\"name\": ", i ? "," : "");
        text(r.name);
        std::printf(", \"bank\": ");
        text(bank_facts(r.bank).name);
        std::printf(", \"slot\": %d, \"number\": %d, \"target\": %d, \"bit\": %d}", r.slot, r.number, r.target,
                    r.bit());
    }
    std::printf("]}");
}

void qm5610()
{
    using namespace qm::qm5610;
    std::printf("\"qm5610\": {\"baud\": %u, \"channels\": {\"first\": %d, \"last\": %d},\n  \"rows\": [", kBaud,
                kChannels.first, kChannels.last);
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        const Row &r = kRows[i];
        std::printf("%s\n    {\"name\": ", i ? "," : "");
        text(r.name);
        std::printf(", \"slot\": %d, \"number\": %d, \"channel\": %d, \"on\": ", r.slot, r.number, r.channel);
        text(op::channel_on[channel_index(r.channel)]);
        std::printf(", \"off\": ");
        text(op::channel_off[channel_index(r.channel)]);
        std::printf("}");
    }
    std::printf("]}");
}

// What both libraries share: the results that tell a device holds no board of
// their kind, and the layout of the link-state record (offset and size of each
// field), which a binding that is not C declares again; and how much of a word
// a message quotes back.
void shared()
{
    std::printf("\"other_board\": %d, \"not_a_board\": %d, \"echo_bytes\": %zu,\n", qm::kOtherBoard, qm::kNotABoard,
                qm::kEchoBytes);
    std::printf("\"link_state\": {\"size\": %zu, \"fields\": [", sizeof(qm_link_state));
    const struct {
        const char *name;
        std::size_t offset, size;
    } fields[] = {
        {"state", offsetof(qm_link_state, state), sizeof(qm_link_state::state)},
        {"since", offsetof(qm_link_state, since), sizeof(qm_link_state::since)},
        {"failed", offsetof(qm_link_state, failed), sizeof(qm_link_state::failed)},
        {"changes", offsetof(qm_link_state, changes), sizeof(qm_link_state::changes)},
        {"away_ms", offsetof(qm_link_state, away_ms), sizeof(qm_link_state::away_ms)},
        {"path", offsetof(qm_link_state, path), sizeof(qm_link_state::path)},
    };
    for (std::size_t i = 0; i < sizeof fields / sizeof fields[0]; ++i)
        std::printf("%s[\"%s\", %zu, %zu]", i ? ", " : "", fields[i].name, fields[i].offset, fields[i].size);
    std::printf("]}");
}

// The words a level is written with, {"hi": 1, ..., "lo": 0, ...}, and how a
// message lists them.
void level_words()
{
    const std::string listed = qm::level_words_text();
    std::printf("\"level_words_text\": \"%s\",\n\"level_words\": {", listed.c_str());
    for (std::size_t i = 0; i < qm::kLevelWords.size(); ++i) {
        std::printf("%s", i ? ", " : "");
        text(qm::kLevelWords[i].word);
        std::printf(": %d", qm::kLevelWords[i].level);
    }
    std::printf("}");
}

} // namespace

int main()
{
    std::printf("{");
    shared();
    std::printf(",\n");
    level_words();
    std::printf(",\n");
    qm5810();
    std::printf(",\n");
    qm5610();
    std::printf("}\n");
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}
