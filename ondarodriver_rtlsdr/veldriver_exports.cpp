// The plug-in's exported functions. Only these names leave OndaroDriver_RtlSdr.so.
#include "measspectrum.h"
#include "qsdrhandling.h"
#include "veldriver_interface.h"

// Exposes the plug-in's C entry points. Device exports forward to the driver's global QSdrHandling
// object, spectrum exports to CMeasSpectrum, and a static object ties attach and detach to library
// load and unload. When SdrHandling() returns null, each device export returns a fixed code chosen
// per function instead of calling through.
#define VELDRIVER_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Lives exactly as long as the plug-in is loaded: builds the driver's global object and binds
// the receiver library when the plug-in is loaded, and undoes both when it is unloaded.
struct CPluginLifetime {
    CPluginLifetime() { OndaroDriver::Driver_Attach(); }
    ~CPluginLifetime() { OndaroDriver::Driver_Detach(); }
};
// Built during static initialisation when the library is loaded and destroyed when it is unloaded,
// so Driver_Attach has run before the host can call any export.
CPluginLifetime g_Lifetime;

}  // namespace

VELDRIVER_EXPORT int32_t VelDriver_Init(const uint32_t apiVersion[2], StructVelDriverInfo *pInfo)
{
    return OndaroDriver::Driver_Init(apiVersion, pInfo);
}

VELDRIVER_EXPORT int32_t VelDriver_Deinit(void)
{
    return OndaroDriver::Driver_Deinit();
}

VELDRIVER_EXPORT int32_t VelDriver_Search(const StructVelDriverSearch *pSearch)
{
    OndaroDriver::QSdrHandling *p = OndaroDriver::SdrHandling();
    // Without a driver object there is nothing to search, so the call reports a general error.
    return p ? p->Search(pSearch) : DriverResult_GeneralError;
}

VELDRIVER_EXPORT int32_t VelDriver_SearchStop(void)
{
    OndaroDriver::QSdrHandling *p = OndaroDriver::SdrHandling();
    // Stopping a search when no driver object exists counts as already done.
    return p ? p->SearchStop() : DriverResult_Ok;
}

VELDRIVER_EXPORT int32_t VelDriver_AddNewDevice(int32_t, const char *, uint8_t)
{
    // Adding a device by connection string is not offered, and all three arguments are ignored.
    return DriverResult_NotSupported;
}

VELDRIVER_EXPORT int32_t VelDriver_StartRecord(const StructVelDriverRecordCfg *pCfg, uint32_t *pulRecordHandle)
{
    OndaroDriver::QSdrHandling *p = OndaroDriver::SdrHandling();
    return p ? p->StartRecord(pCfg, pulRecordHandle) : DriverResult_UnknownDriverHandle;
}

VELDRIVER_EXPORT int32_t VelDriver_StopRecord(uint32_t ulRecordHandle)
{
    OndaroDriver::QSdrHandling *p = OndaroDriver::SdrHandling();
    // Without a driver object no record can exist, so any handle is unknown.
    return p ? p->StopRecord(ulRecordHandle) : DriverResult_UnknownRecordHandle;
}

VELDRIVER_EXPORT ISpectrum *NewSpectrum(uint32_t ulSampleCount, uint32_t ulFftSize, uint32_t ulAverages,
                                        uint8_t ucDcRemoval)
{
    return CMeasSpectrum::NewSpectrum(ulSampleCount, ulFftSize, ulAverages, ucDcRemoval);
}

VELDRIVER_EXPORT void SetSpectrumCfg(ISpectrum *pSpectrum, uint32_t ulSampleCount, uint32_t ulFftSize,
                                     uint32_t ulAverages, uint8_t ucDcRemoval)
{
    CMeasSpectrum::SetSpectrumCfg(pSpectrum, ulSampleCount, ulFftSize, ulAverages, ucDcRemoval);
}

VELDRIVER_EXPORT void ResetSpectrumData(ISpectrum *pSpectrum)
{
    CMeasSpectrum::ResetSpectrumData(pSpectrum);
}

VELDRIVER_EXPORT void DeleteSpectrum(ISpectrum *pSpectrum)
{
    CMeasSpectrum::DeleteSpectrum(pSpectrum);
}
