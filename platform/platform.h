// The Linux counterparts of the platform services the door uses: the
// console and keyboard, the PC's character set, time and sleep, text files,
// program end and signals, and the byte string type that everything shares.
#pragma once

#include "clock.h"
#include "console.h"
#include "cp437.h"
#include "process.h"
#include "text.h"
#include "textfile.h"
