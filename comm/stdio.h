// The standard-stream port kind: the caller is on the door's standard input
// and output, as hosts that do the telnet work themselves start a door (a
// handle of -1). Bytes pass unchanged both ways.
#pragma once

#include <cstdint>

// The comm front's type for this kind; the door chooses it for handle -1.
inline constexpr std::int32_t CommStdioType = 3;

// Module initialiser: registers the kind with the comm front.
void StdioInit();
