// The kit's start for a door program: the module initialisers, each layer's
// before the layers above it, so that each finds what it builds on ready.
#include "door.h"

#include "comm/comm.h"
#include "term/term.h"

void InitDoorKit() {
    // First, before anything a stop could interrupt.
    SignalsInstall();
    ConsoleOpen();
    AnsiInit();
    TelnetInit();
    SerialInit();
    StdioInit();
    CommInit();
    DoorInit();
}
