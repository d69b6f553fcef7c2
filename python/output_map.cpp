// Writes qmboard's _outputs.py: the outputs, groups and banks of qm5810ctl and
// the channels of qm5610ctl, as the tools' tables give them (which the boards'
// contracts give the tools), so that the Python names, targets, bits and the
// order of the status reads are the tools' own and never a copy.
//   output_map FILE
#include <cstdio>
#include <string_view>

#include "../qm5610ctl/outputs.h"
#include "../qm5810ctl/outputs.h"

namespace {

// A text as a Python string; an empty one (no stored default) is None.
void string(std::FILE *out, std::string_view s)
{
    if (s.empty())
        std::fputs("None", out);
    else
        std::fprintf(out, "\"%.*s\"", static_cast<int>(s.size()), s.data());
}

// The start of an output's entry: its name, its group and whether "all" takes it.
void entry(std::FILE *out, std::string_view name, std::string_view group, bool in_all)
{
    std::fputs("    (", out);
    string(out, name);
    std::fputs(", ", out);
    string(out, group);
    std::fprintf(out, ", %s, ", in_all ? "True" : "False");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fputs("usage: output_map FILE\n", stderr);
        return 2;
    }
    std::FILE *out = std::fopen(argv[1], "w");
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    std::fputs("# Generated at build time from the tools' tables of outputs: do not edit.\n", out);
    std::fputs("# (name, status read, single write, stored default), in the order qm5810ctl reads them.\n", out);
    std::fputs("QM5810_BANKS = (\n", out);
    for (const auto *bank : qm5810ctl::kBanks) {
        std::fputs("    (", out);
        string(out, bank->name);
        for (std::string_view op : {bank->read_op, bank->write_op, bank->default_op}) {
            std::fputs(", ", out);
            string(out, op);
        }
        std::fputs("),\n", out);
    }
    std::fputs(")\n# (name, group, in \"all\", bank, target of the single write, bit in the status mask)\n", out);
    std::fputs("QM5810_OUTPUTS = (\n", out);
    for (const auto &o : qm5810ctl::kOutputs) {
        entry(out, o.name, o.group, o.in_all);
        string(out, o.bank->name);
        std::fprintf(out, ", %d, %d),\n", o.target, o.bit);
    }
    std::fputs(")\n# (name, group, in \"all\", on operation, off operation)\n", out);
    std::fputs("QM5610_CHANNELS = (\n", out);
    for (const auto &o : qm5610ctl::kOutputs) {
        entry(out, o.name, o.group, o.in_all);
        string(out, o.on_op);
        std::fputs(", ", out);
        string(out, o.off_op);
        std::fputs("),\n", out);
    }
    std::fputs(")\n", out);
    return std::fclose(out) == 0 ? 0 : 1;
}
