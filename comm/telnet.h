// The telnet port kind: a TCP socket handed over by the BBS.
#pragma once

// Module initialiser of the socket layer: registers the telnet kind (comm
// type 2) with the comm front.
void TelnetInit();
