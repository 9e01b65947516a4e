#include "serial.h"

void SerialInit() {}
