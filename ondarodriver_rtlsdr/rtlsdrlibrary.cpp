/*
 * Loads the receiver library by name at run time and resolves each needed symbol into a local
 * StructRtlSdrApi. That table is copied to the file-scope one only after every required symbol is
 * found, so readers see either an all-null table or a complete one. The two address-lookup entries
 * fall back to the platform USB layer when either symbol is absent, and a flag records that
 * choice. Raw_Load_RtlSdr and Raw_Unload_RtlSdr are the only writers of this shared state, and the
 * three accessors only read it.
 */
#include "rtlsdrlibrary.h"

#include <QLibrary>
#include <QtGlobal>

#include "platform/usbdeviceaddress.h"

namespace OndaroDriver {
namespace {

// Stays all null until a load succeeds; RtlSdr returns a reference to this object, so holders of
// that reference see it change on load and unload.
StructRtlSdrApi g_Api = {};
QLibrary *g_pLibrary = nullptr;
bool g_bAddressFromPlatform = false;

// Writes the resolved address into fn whether or not the name is found, so a failed lookup leaves
// fn null; the result says whether it was found.
template <typename Fn>
bool Bind(QLibrary &lib, const char *pszName, Fn &fn)
{
    fn = reinterpret_cast<Fn>(lib.resolve(pszName));
    return fn != nullptr;
}

}  // namespace

const StructRtlSdrApi &RtlSdr() { return g_Api; }
bool RtlSdrBound() { return g_pLibrary != nullptr; }
bool RtlSdrAddressFromPlatform() { return g_bAddressFromPlatform; }

int Raw_Load_RtlSdr()
{
    // A second load while bound changes nothing and still reports success.
    if (g_pLibrary)
        return 0;
    // "rtlsdr" with version 0 is "librtlsdr.so.0", looked up along the usual library path,
    // so LD_LIBRARY_PATH can put another build of the library in its place.
    QLibrary *pLib = new QLibrary(QStringLiteral("rtlsdr"), 0);
    if (!pLib->load()) {
        qWarning("RTL-SDR: receiver library not loaded: %s", qPrintable(pLib->errorString()));
        delete pLib;
        return -1;
    }
    // Filled into a local first, so a failed bind never leaves g_Api half set.
    StructRtlSdrApi api = {};
    bool ok = true;
    // The && chain stops resolving at the first missing name; the fields after it stay null, but
    // the whole table is dropped in that case anyway.
    ok = ok && Bind(*pLib, "rtlsdr_get_device_count", api.get_device_count);
    ok = ok && Bind(*pLib, "rtlsdr_get_device_usb_strings", api.get_device_usb_strings);
    // These two are missing from many builds of the library: our USB layer stands in.
    bool bOwnAddress = false;
    // If either lookup fails, both entries are replaced, even one that was found, so the pair
    // always comes from one source.
    if (!Bind(*pLib, "rtlsdr_get_device_address", api.get_device_address)
        || !Bind(*pLib, "rtlsdr_get_device_index", api.get_device_index)) {
        api.get_device_address = &Platform::rtlSdrGetDeviceAddress;
        api.get_device_index = &Platform::rtlSdrGetDeviceIndex;
        bOwnAddress = true;
    }
    ok = ok && Bind(*pLib, "rtlsdr_get_usb_strings", api.get_usb_strings);
    ok = ok && Bind(*pLib, "rtlsdr_open", api.open);
    ok = ok && Bind(*pLib, "rtlsdr_close", api.close);
    ok = ok && Bind(*pLib, "rtlsdr_reset_buffer", api.reset_buffer);
    ok = ok && Bind(*pLib, "rtlsdr_set_center_freq", api.set_center_freq);
    ok = ok && Bind(*pLib, "rtlsdr_get_center_freq", api.get_center_freq);
    ok = ok && Bind(*pLib, "rtlsdr_set_freq_correction", api.set_freq_correction);
    ok = ok && Bind(*pLib, "rtlsdr_get_freq_correction", api.get_freq_correction);
    ok = ok && Bind(*pLib, "rtlsdr_get_tuner_type", api.get_tuner_type);
    ok = ok && Bind(*pLib, "rtlsdr_get_tuner_gains", api.get_tuner_gains);
    ok = ok && Bind(*pLib, "rtlsdr_set_tuner_gain", api.set_tuner_gain);
    ok = ok && Bind(*pLib, "rtlsdr_get_tuner_gain", api.get_tuner_gain);
    ok = ok && Bind(*pLib, "rtlsdr_set_tuner_gain_mode", api.set_tuner_gain_mode);
    ok = ok && Bind(*pLib, "rtlsdr_set_tuner_if_gain", api.set_tuner_if_gain);
    ok = ok && Bind(*pLib, "rtlsdr_set_offset_tuning", api.set_offset_tuning);
    ok = ok && Bind(*pLib, "rtlsdr_get_offset_tuning", api.get_offset_tuning);
    ok = ok && Bind(*pLib, "rtlsdr_set_agc_mode", api.set_agc_mode);
    ok = ok && Bind(*pLib, "rtlsdr_set_sample_rate", api.set_sample_rate);
    ok = ok && Bind(*pLib, "rtlsdr_get_sample_rate", api.get_sample_rate);
    ok = ok && Bind(*pLib, "rtlsdr_set_testmode", api.set_testmode);
    ok = ok && Bind(*pLib, "rtlsdr_read_sync", api.read_sync);
    ok = ok && Bind(*pLib, "rtlsdr_read_async", api.read_async);
    ok = ok && Bind(*pLib, "rtlsdr_cancel_async", api.cancel_async);
    // Returns 1 rather than -1 here so a caller can tell a present but incomplete library from one
    // that could not be loaded.
    if (!ok) {
        qWarning("RTL-SDR: the receiver library lacks a required function");
        pLib->unload();
        delete pLib;
        return 1;
    }
    g_Api = api;
    g_bAddressFromPlatform = bOwnAddress;
    g_pLibrary = pLib;
    return 0;
}

void Raw_Unload_RtlSdr()
{
    if (!g_pLibrary)
        return;
    // The table is cleared before the library is unloaded, so g_Api holds no pointers into code
    // that is being released.
    g_Api = StructRtlSdrApi{};
    g_bAddressFromPlatform = false;
    g_pLibrary->unload();
    delete g_pLibrary;
    g_pLibrary = nullptr;
}

}  // namespace OndaroDriver
