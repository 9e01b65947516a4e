#include "telnet.h"

void TelnetInit() {}
