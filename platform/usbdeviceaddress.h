#pragma once
#include <cstdint>

// Identity of RTL-SDR receivers on the USB bus, for receiver libraries that cannot give one.
//
// librtlsdr numbers the attached receivers 0, 1, ... in the order the USB bus lists them, so
// an index changes whenever a receiver before it is plugged in or out. These functions give
// each plugged-in receiver an address built from its USB bus number and port path, which stays
// the same while the receiver stays in its port, and find the index librtlsdr gives the
// receiver at an address. Both have the shape of the receiver library's own functions of the
// same meaning, so they can stand in for them in a table of bound functions.
namespace Platform {

// Address of the receiver that librtlsdr numbers `index`: 0 and *address set on success;
// -1 when there is no such receiver or USB cannot be read (*address untouched).
int rtlSdrGetDeviceAddress(uint32_t index, uint32_t *address);

// Index librtlsdr gives the receiver at `address`: 0 and *index set when it is plugged in;
// -1 otherwise, with *index set to 0xFFFFFFFF.
int rtlSdrGetDeviceIndex(uint32_t address, uint32_t *index);

// True for the USB vendor/product ids that librtlsdr drives.
bool isRtlSdrUsbId(uint16_t vendorId, uint16_t productId);

// The address of a device at `bus` behind the hub ports `ports[0..count)` (from the root):
// the bus in the top byte and up to six ports of 1..15 as nibbles below it; longer paths or
// larger port numbers are folded into a hash that cannot equal any nibble form. Never 0 for
// bus 1..255, never 0xFFFFFFFF.
uint32_t usbPortAddress(uint8_t bus, const uint8_t *ports, int count);

} // namespace Platform
