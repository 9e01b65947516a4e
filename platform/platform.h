// The Linux counterparts of the platform services the door uses: the
// console and keyboard, the PC's character set, time and sleep, text files,
// program end and signals, and the byte string type that everything shares.
// The console's key decoder is here too: the caller's echo delimits a
// terminal's key sequences by the same rule.
#pragma once

#include "clock.h"
#include "console.h"
#include "console_keys.h"
#include "cp437.h"
#include "process.h"
#include "text.h"
#include "textfile.h"
