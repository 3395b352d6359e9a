#pragma once

#include <cstddef>
#include <cstdint>

namespace XModel::testsupport {

// Longer inputs are cut to this many bytes: sixteen lines of the
// interpreter's longest, and then some.
inline constexpr std::size_t kConsoleLinesCap = 65536;

// Hands the bytes, split at line feeds, to a fresh zconsole line interpreter
// one whole line at a time, as its standard input would. Every line must be
// taken without an exception leaving the interpreter, and each answers with
// at most as many output lines as the fixture's design could list; "exit"
// ends the input. Aborts otherwise. Shared by the fuzz target and the test
// that replays its seed corpus.
int runConsoleLines(const std::uint8_t* data, std::size_t size);

} // namespace XModel::testsupport
