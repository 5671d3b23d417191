// The game's parameters text, split into arguments by the Windows rules.
#include "fuzz/fuzz_check.h"
#include "game/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(varkoth::fuzz::AsText(data, size));
    std::size_t total = 0;
    for (const std::string& argument : varkoth::SplitCommandLine(text))
        total += argument.size();
    // Quotes and escaping only ever take characters away.
    FUZZ_EXPECT(total <= size);
    return 0;
}
