// The serial port kind: a COM device handed over by the BBS, or one the
// port opens itself by number. TSerialPort lives in serial.cpp; the front
// makes it for comm type 1 and reaches it through TCommPort.
#pragma once

#include <cstdint>
#include <string>

// The device that COMn opens: the base followed by n - 1, so COM1 is
// /dev/ttyS0. Empty for COM0, which does not exist.
std::string SerialDeviceName(std::uint8_t port);
// The base of those names, "/dev/ttyS" unless changed; a test points it at
// a folder of links to pseudo-terminals.
void SerialSetDeviceBase(const std::string& base);

// The c_cflag that SetLine writes: Cflag with its character size, parity
// and stop-bit bits replaced by the normalised line format.
std::uint32_t SerialLineFormat(std::uint32_t cflag, char parity, std::uint8_t dataBits,
                               std::uint8_t stopBits);
