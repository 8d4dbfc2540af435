#include "usbdeviceaddress.h"

#include <libusb.h>

namespace {

struct UsbId
{
    uint16_t vendor;
    uint16_t product;
};

// The RTL2832U sticks and cards librtlsdr recognises.
const UsbId kRtlSdrIds[] = {
    {0x0bda, 0x2832}, {0x0bda, 0x2838}, {0x0413, 0x6680}, {0x0413, 0x6f0f}, {0x0458, 0x707f},
    {0x0ccd, 0x00a9}, {0x0ccd, 0x00b3}, {0x0ccd, 0x00b4}, {0x0ccd, 0x00b5}, {0x0ccd, 0x00b7},
    {0x0ccd, 0x00b8}, {0x0ccd, 0x00b9}, {0x0ccd, 0x00c0}, {0x0ccd, 0x00c6}, {0x0ccd, 0x00d3},
    {0x0ccd, 0x00d7}, {0x0ccd, 0x00e0}, {0x1554, 0x5020}, {0x15f4, 0x0131}, {0x15f4, 0x0133},
    {0x185b, 0x0620}, {0x185b, 0x0650}, {0x185b, 0x0680}, {0x1b80, 0xd393}, {0x1b80, 0xd394},
    {0x1b80, 0xd395}, {0x1b80, 0xd397}, {0x1b80, 0xd398}, {0x1b80, 0xd39d}, {0x1b80, 0xd3a4},
    {0x1b80, 0xd3a8}, {0x1b80, 0xd3af}, {0x1b80, 0xd3b0}, {0x1d19, 0x1101}, {0x1d19, 0x1102},
    {0x1d19, 0x1103}, {0x1d19, 0x1104}, {0x1f4d, 0xa803}, {0x1f4d, 0xb803}, {0x1f4d, 0xc803},
    {0x1f4d, 0xd286}, {0x1f4d, 0xd803},
};

// One libusb session for the whole process, opened on first use; null when USB is not
// available (no USB file system, e.g. in a container).
libusb_context *usbContext()
{
    static libusb_context *const context = [] {
        libusb_context *c = nullptr;
        return libusb_init(&c) == 0 ? c : nullptr;
    }();
    return context;
}

uint32_t addressOf(libusb_device *device)
{
    uint8_t ports[8];
    int count = libusb_get_port_numbers(device, ports, sizeof ports);
    if (count < 0)
        count = 0;
    return Platform::usbPortAddress(libusb_get_bus_number(device), ports, count);
}

// Walks the RTL-SDR receivers in libusb's list order, numbering them as librtlsdr does,
// until `visit(index, device)` returns true. Returns whether it did.
template <typename Visit>
bool findRtlSdr(Visit visit)
{
    libusb_context *context = usbContext();
    if (!context)
        return false;
    libusb_device **list = nullptr;
    const ssize_t n = libusb_get_device_list(context, &list);
    if (n < 0)
        return false;
    bool found = false;
    uint32_t index = 0;
    for (ssize_t i = 0; i < n && !found; ++i) {
        libusb_device_descriptor d{};
        if (libusb_get_device_descriptor(list[i], &d) != 0)
            continue;
        if (!Platform::isRtlSdrUsbId(d.idVendor, d.idProduct))
            continue;
        found = visit(index, list[i]);
        ++index;
    }
    libusb_free_device_list(list, 1);
    return found;
}

} // namespace

namespace Platform {

bool isRtlSdrUsbId(uint16_t vendorId, uint16_t productId)
{
    for (const UsbId &id : kRtlSdrIds)
        if (id.vendor == vendorId && id.product == productId)
            return true;
    return false;
}

uint32_t usbPortAddress(uint8_t bus, const uint8_t *ports, int count)
{
    const uint32_t top = static_cast<uint32_t>(bus) << 24;
    if (count < 0 || (count > 0 && !ports))
        count = 0;
    bool fits = count <= 6;
    for (int i = 0; i < count && fits; ++i)
        fits = ports[i] >= 1 && ports[i] <= 15;
    if (fits) {
        uint32_t path = 0;
        for (int i = 0; i < count; ++i)
            path |= static_cast<uint32_t>(ports[i]) << (20 - 4 * i);
        if ((top | path) != 0xFFFFFFFFu)
            return top | path;
    }
    // FNV-1a over the path, kept below the first nibble (which the nibble form never leaves 0
    // once it has a port) and never 0 (the form of a path without ports).
    uint32_t h = 2166136261u;
    for (int i = 0; i < count; ++i) {
        h ^= ports[i];
        h *= 16777619u;
    }
    h &= 0x000FFFFFu;
    return top | (h ? h : 1u);
}

int rtlSdrGetDeviceAddress(uint32_t index, uint32_t *address)
{
    if (!address)
        return -1;
    uint32_t found = 0;
    const bool ok = findRtlSdr([&](uint32_t i, libusb_device *device) {
        if (i != index)
            return false;
        found = addressOf(device);
        return true;
    });
    if (!ok)
        return -1;
    *address = found;
    return 0;
}

int rtlSdrGetDeviceIndex(uint32_t address, uint32_t *index)
{
    if (!index)
        return -1;
    *index = 0xFFFFFFFFu;
    uint32_t found = 0xFFFFFFFFu;
    const bool ok = findRtlSdr([&](uint32_t i, libusb_device *device) {
        if (addressOf(device) != address)
            return false;
        found = i;
        return true;
    });
    if (!ok)
        return -1;
    *index = found;
    return 0;
}

} // namespace Platform
