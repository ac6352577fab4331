// Loads one CPI definition file and resolves it, for the file tests: status 0 when both succeed,
// 1 when loading fails, 2 when resolution fails.
#include "trace/plugins/cpi/CPIPerClassParser.h"
#include "trace/plugins/cpi/CpiProfiles.h"

#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
        return 3;
    }
    CPIPerClassParser parser;
    if (parser.LoadFile(argv[1]) != 0)
        return 1;
    CPIPerClass::ProfileSet set;
    return set.resolve(parser.definitions) ? 0 : 2;
}
