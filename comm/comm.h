// Communications as the door sees it: the comm front, plain procedures over
// the session's one port, the comm types it makes ports for and the kinds'
// module initialisers.
//
// What goes here: only what door/ calls or reads. What a port kind is built
// from (TCommPort's operations, the worker hooks, registering a kind, the
// thread entries) goes in kind.h; the worker set, buffers, locks and events
// stay inside comm/ (workers.h).
#pragma once

#include "platform/platform.h"

#include <cstdint>

// The comm types of the kinds beyond serial (1) and telnet (2): the
// standard streams, which the door chooses for handle -1, and a raw socket,
// one that a host which does the telnet work itself hands the door
// (Synchronet's passthru socket).
inline constexpr std::int32_t CommStdioType = 3;
inline constexpr std::int32_t CommRawType = 4;

// The comm type of the last CommCreate (kind.h holds the port itself); 0
// until then and after CommInit. Only the front writes it.
extern std::int32_t CommPortType;

// The comm front. Every procedure but CommInit and CommCreate acts on
// CommPort; with no port each does nothing and returns false or 0.
void CommInit();
// A port existing from an earlier call is ended first, as CommDone does. A
// type with no registered kind makes no port.
void CommCreate(std::int32_t commType);
void CommOpenQuick(std::int32_t handle);
bool CommCharAvail();
// The port's InputWaitHandle; -1 with no port.
int CommInputFd();
// The port's WakesKeyWait; true with no port (nothing to poll).
bool CommWakesKeyWait();
bool CommCarrier();
std::uint8_t CommGetChar();
void CommSendChar(std::uint8_t ch);
void CommSendString(const TText& s);
// An echo of a typed key: sent at once from the calling thread when nothing
// is queued ahead of it, else queued as CommSendString does.
void CommSendEcho(const TText& s);
void CommSetDontClose(bool b);
// Ends the worker threads and destroys the port; the handle stays open
// whatever DontClose says.
void CommDone();
bool CommHasPort();
// The port's ReadyToSend: count bytes fit in the output buffer now.
bool CommReadyToSend(std::int32_t count);
// The port exists and its last open worked (OpenOk).
bool CommOpenOk();
// The port's ErrorText; empty with no port.
TText CommErrorText();
// The port's DrainOutput: the last words of a session (the line end after
// the pause, a closing message) must reach the caller before the port ends,
// and a caller who does not take them holds the end for CommDrainMs at most.
void CommDrainOutput();

// A procedure that every pass of a port's waits calls: SendBlock's wait
// for room and ReadBlock's wait for input. The door sets one that keeps
// its time limit in force while a caller stops reading. It may end the
// program (and so destroy the port) but must not destroy the port and
// return. None by default and after CommInit.
using TCommWaitProc = void (*)();
void CommSetWaitProc(TCommWaitProc proc);

// The kinds' module initialisers: each registers its kinds with the front.
// The socket layer's registers telnet (2) and the raw socket (CommRawType).
void TelnetInit();
void SerialInit();
void StdioInit();
