// What a port kind is built on: the abstract port TCommPort with the rules
// every kind shares, the device hooks its worker loops call, and the
// registration through which the front makes it.
//
// What goes here: what a kind, or a test that plays one, needs beyond the
// door's face (comm.h, included). What the door calls goes in comm.h; how the
// worker set runs the hooks stays in workers.h, which a kind's own file
// includes as well.
#pragma once

#include "comm.h"

#include <cstdint>
#include <memory>

using TIdleProc = void (*)();
// A thread entry procedure; the ports' threads get a null argument.
using TThreadProc = void (*)(void* arg);

class TEventSem;
class TWorkerSet;

// The device work of a port kind, called by the worker loops (workers.h
// tells what each must do).
class TWorkerHooks {
  public:
    virtual ~TWorkerHooks() = default;
    // One reader pass, on the reader thread, after InputEvent was posted.
    // It resets InputEvent, asks the device what is waiting, receives at
    // most min(waiting, InBuffer FreeCount, CommReaderPassMax) bytes into
    // the set's ReaderArea and puts them into InBuffer under InputLock.
    virtual void ReaderPass() = 0;
    // The reader's wait before a pass, at most ms; true when a pass is due.
    // The default waits for InputEvent. A kind whose reader watches its
    // device itself waits for the device or for ReaderWakeFd here.
    virtual bool ReaderWait(TEventSem& inputEvent, std::int32_t ms);
    // Writes Count bytes of Src to the device, on the writer thread or, for
    // a few bytes that nothing queued is ahead of, on the caller's thread
    // (retry false); one at a time, under the set's SendLock. Returns how
    // many of them were taken (0 or negative when none). Retry says the
    // previous pass left bytes the device did not take: wait first, at most
    // CommDeviceWaitMs, until the device can take bytes, so that a retry
    // never spins.
    //
    // A kind with bytes of its own (OwnPending) sends them first and takes
    // nothing of Src until they are all out; Count is 0 when only they wait.
    virtual std::int32_t WriteDevice(const std::uint8_t* src, std::int32_t count, bool retry) = 0;
    // Bytes of the kind's own for the writer, which go out ahead of
    // OutBuffer's (the telnet answers): whether some wait, and how many went
    // so far (a running count, which shows a write that moved only them).
    // The kind wakes the writer for them with WakeWriter.
    virtual bool OwnPending() { return false; }
    virtual std::uint32_t OwnSent() { return 0; }
};

// A port. A kind derives from it, implements the pure operations (each
// kind's own) and the two worker hooks, and may override the others. The
// data operations touch only the worker set; on a port whose worker set is
// not running completely (never opened, a failed start, paused) they move
// nothing: Sent 0, Read 0, counts 0, and they return at once.
//
// A kind's destructor should call Workers->StopThreads() first, so that no
// loop runs a pass on a half-destroyed object. The door always ends the set
// through CommDone before the port is destroyed.
class TCommPort : protected TWorkerHooks {
  public:
    TCommPort();
    // Releases the object only: it closes no handle.
    ~TCommPort() override;
    TCommPort(const TCommPort&) = delete;
    TCommPort& operator=(const TCommPort&) = delete;

    // Attach to an open handle and start the worker threads; failure is
    // left in OpenFailed.
    virtual void OpenQuick(std::int32_t handle) = 0;
    // Open by port number and set the line: note that SetLine takes Parity
    // before DataBits.
    virtual bool OpenWithLine(std::uint8_t port, std::int32_t speed, std::uint8_t dataBits,
                              char parity, std::uint8_t stopBits) = 0;
    virtual bool OpenPort(std::uint8_t port) = 0;
    // lineStatus 0; modemStatus 8, plus 128 with carrier.
    virtual void GetModemStatus(std::uint8_t& lineStatus, std::uint8_t& modemStatus);
    virtual void SetLine(std::int32_t speed, char parity, std::uint8_t dataBits,
                         std::uint8_t stopBits) = 0;
    virtual std::int32_t GetSpeed() = 0;
    // Wakes both threads, then reports the two buffers' counts.
    virtual void GetBufferStatus(std::int32_t& inFree, std::int32_t& outFree, std::int32_t& inUsed,
                                 std::int32_t& outUsed);
    virtual void SetDtr(bool on) = 0;
    // A byte is in InBuffer; when none is, wake the reader if the device
    // has bytes waiting.
    virtual bool CharAvail() = 0;
    virtual bool Carrier() = 0;
    virtual bool ReadyToSend(std::int32_t count);
    // One byte from ReadBlock; 0 when none came because the carrier is gone.
    virtual std::uint8_t GetChar();
    // True when the byte was queued.
    virtual bool SendChar(std::uint8_t ch);
    virtual TText GetErrorText();
    virtual std::int32_t GetHandle() = 0;
    virtual bool OpenOk();
    // Unless DontClose: stop the worker threads and close the handle.
    virtual void Close() = 0;
    // Queues up to count bytes, first waiting (1 ms per pass) for room or for
    // the carrier to go. Never waits for more room than OutBuffer has at all.
    // The writer is woken if it sleeps, also when nothing was queued.
    virtual void SendBlock(const void* block, std::int32_t count, std::int32_t& sent);
    // SendString for an echo: a few bytes with nothing queued ahead of them
    // go to the device at once from here (TWorkerSet::SendNow), and what
    // does not go is sent as SendString sends it.
    virtual void SendEcho(const TText& s);
    virtual void SendBlockWait(const void* block, std::int32_t count, std::int32_t& sent,
                               void* extra);
    // Waits (1 ms per pass, waking the reader) until count bytes are
    // buffered or the carrier is gone, then takes up to count bytes. Never
    // waits for more than InBuffer can hold.
    virtual void ReadBlock(void* block, std::int32_t count, std::int32_t& read);
    virtual void PurgeOutput();
    virtual void PurgeInput();
    // closeIt: Close. Otherwise the worker threads end and the handle stays.
    virtual void PausePort(bool closeIt);
    // reopen: OpenPort(0). Otherwise the worker threads start again.
    virtual void ResumePort(bool reopen);
    // Waits until at most one byte is left in OutBuffer or the carrier is
    // gone, calling idle twice per pass; without idle it sleeps 1 ms a pass.
    virtual void FlushOutput(TIdleProc idle);
    // The end's wait for the last bytes: until everything queued (the
    // kind's own bytes too) has gone to the device, nothing more can go
    // (OutputGone) or the end's one bound of CommDrainMs has passed
    // (TWorkerSet::DrainDeadline). It wakes when the writer ends a pass, not
    // by the clock.
    void DrainOutput();
    virtual void SendString(const TText& s);
    virtual void SetFlowControl(bool softwareOut, bool softwareIn, bool hardware);
    virtual void SetThreadProcs(TThreadProc readerEntry, TThreadProc writerEntry);
    // A descriptor that becomes readable when input comes, for the key
    // wait's sleep to end on; -1 when the kind has none, or while a reader
    // pass for input already seen is under way (the reader then ends the
    // wait with ClockWakeInput once the bytes are in InBuffer).
    virtual int InputWaitHandle() { return -1; }
    // True when the port ends a key wait's sleep (ClockWakeInput) itself as
    // soon as input or a hang-up comes, so that the wait may sleep long;
    // false for a kind whose input or carrier must be polled.
    virtual bool WakesKeyWait() { return false; }

    // Run by the thread entry procedures on the worker threads only.
    void ReaderLoop();
    void WriterLoop();

    bool DontClose = false;
    bool OpenFailed = false;
    TText ErrorText;

  protected:
    // The device takes nothing queued any more; by default, the carrier is
    // gone.
    virtual bool OutputGone() { return !Carrier(); }
    // The end's wait for what the device itself still holds, once the queue
    // is out, within ms: a terminal device's kinds wait for it to leave the
    // terminal. By default nothing is held.
    virtual void DrainDevice(std::int32_t ms) { static_cast<void>(ms); }

    // Made with the port, and never none.
    const std::unique_ptr<TWorkerSet> Workers;
};

// Kinds register a factory for their comm type (1 serial, 2 telnet) from a
// module initialiser, before CommCreate runs; a null factory removes the
// type. Registrations survive CommInit.
using TCommFactory = TCommPort* (*)();
void CommRegisterKind(std::int32_t type, TCommFactory factory);

// The session's port, none until CommCreate makes one for a registered type.
// Only the front writes it.
extern TCommPort* CommPort;

// Thread entries: run CommPort's loop; with no port they return at once.
void CommReaderProc(void* arg);
void CommWriterProc(void* arg);

// For the kinds' own waits.
void CommRunWaitProc();
