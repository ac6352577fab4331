// Prints the disassembly of a raw code file, one instruction per line: "address<TAB>opcode<TAB>text".
// Usage: rv_disasm_dump MODE FILE BASE [GP]; MODE is "aliases" or "raw", BASE and GP in hexadecimal.
#include "cores/rv/Disassembler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4 || (std::strcmp(argv[1], "aliases") != 0 && std::strcmp(argv[1], "raw") != 0)) {
        std::fprintf(stderr, "usage: %s aliases|raw FILE BASE [GP]\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read\n", argv[2]);
        return 2;
    }
    const std::vector<uint8_t> code((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const uint32_t base = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 16));
    tavcores::rv::Disassembler disassembler(std::strcmp(argv[1], "aliases") == 0);
    if (argc > 4)
        disassembler.setGlobalPointer(static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 16)));
    for (size_t at = 0; at < code.size();) {
        const auto line =
            disassembler.disassemble(base + static_cast<uint32_t>(at), code.data() + at, code.size() - at);
        std::printf("%x\t%s\t%s\n", base + static_cast<uint32_t>(at), line.opcode.c_str(), line.text.c_str());
        at += line.length;
    }
    return 0;
}
