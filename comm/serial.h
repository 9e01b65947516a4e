// The serial port kind: a COM device handed over by the BBS.
#pragma once

// Module initialiser: registers the serial kind (comm type 1) with the comm
// front.
void SerialInit();
