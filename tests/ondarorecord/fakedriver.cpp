// A stand-in receiver driver for the recorder's tests, loaded as "OndaroDriver_Fake.so".
// Its behaviour comes from the environment of the recorder process:
//   FAKE_SDR_SERIALS  comma-separated serial numbers of the receivers a search finds
//                     (unset or empty: no receiver)
//   FAKE_SDR_SEARCH   "never": a search never reports its result
//   FAKE_SDR_INIT     result code that VelDriver_Init returns (default 0)
//   FAKE_SDR_REPORTS  records start (result 0) and report statuses: comma-separated
//                     "serial:ms:code" entries, each reported once, that many ms after the
//                     first start on that receiver (unset: every start fails with -5)
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ondarodriver_rtlsdr/veldriver_interface.h"

namespace {
std::mutex g_lock;
std::condition_variable g_cv;
std::thread g_thread;
bool g_stop = false;
std::vector<StructVelDriverDeviceData5V> g_devices;

const char *env(const char *name)
{
    const char *v = std::getenv(name);
    return v ? v : "";
}

void fillDevice(StructVelDriverDeviceData5V &d, unsigned id, const std::string &serial)
{
    std::memset(&d, 0, sizeof d);
    d.ulStructVersion = 3;
    d.ulDeviceId = id;
    std::strncpy(d.szDeviceName, "Fake receiver", sizeof d.szDeviceName - 1);
    d.ucInfoPresent = 1;
    std::strncpy(d.szSerial, serial.c_str(), sizeof d.szSerial - 1);
    std::strncpy(d.szTypeName, "Fake", sizeof d.szTypeName - 1);
    d.ulReserved3 = 1;
    d.ulReserved4 = 1;
    d.ulReserved5 = 1;
    d.ulFreqInfoPresent = 1;
    d.ulFreqFlags = 1;
    d.ullFreqStart = 24000000;
    d.ullFreqStop = 1766000000;
    d.ullFreqStep = 1;
    d.ulGainInfoPresent = 0;
    d.ulFftEntryCount = 2;
    d.aFftEntries[0].usOptions = 0x10 | 0x20;
    d.aFftEntries[0].ucSwitchTime = 5;
    d.aFftEntries[0].ucIterationTime = 20;
    d.aFftEntries[0].fBandwidth = 2048000.0f;
    d.aFftEntries[0].afResolution[0] = 16000.0f;
    d.aFftEntries[0].afResolution[1] = 8000.0f;
    d.aFftEntries[1].usOptions = 0x10 | 0x20;
    d.aFftEntries[1].ucSwitchTime = 5;
    d.aFftEntries[1].ucIterationTime = 40;
    d.aFftEntries[1].fBandwidth = 1024000.0f;
    d.aFftEntries[1].afResolution[0] = 8000.0f;
}

// Status reports of started records, made on threads of their own as a receiver thread would.
struct Report {
    std::string serial;
    int delayMs;
    int32_t code;
    bool used;
};
std::vector<Report> g_reports;
bool g_reportsRead = false;
std::vector<std::thread> g_reportThreads;
bool g_reportStop = false;
uint32_t g_handles = 0;

void readReports()
{
    if (g_reportsRead)
        return;
    g_reportsRead = true;
    std::string list = env("FAKE_SDR_REPORTS");
    size_t pos = 0;
    while (!list.empty() && pos < list.size()) {
        size_t comma = list.find(',', pos);
        if (comma == std::string::npos)
            comma = list.size();
        const std::string item = list.substr(pos, comma - pos);
        const size_t a = item.find(':'), b = item.rfind(':');
        if (a != std::string::npos && b != a)
            g_reports.push_back(Report{item.substr(0, a), std::atoi(item.substr(a + 1, b - a - 1).c_str()),
                                       static_cast<int32_t>(std::atoi(item.substr(b + 1).c_str())), false});
        pos = comma + 1;
    }
}

void joinReports()
{
    {
        std::lock_guard<std::mutex> l(g_lock);
        g_reportStop = true;
    }
    g_cv.notify_all();
    for (std::thread &t : g_reportThreads)
        t.join();
    g_reportThreads.clear();
    g_reportStop = false;
}

void joinSearch()
{
    {
        std::lock_guard<std::mutex> l(g_lock);
        g_stop = true;
    }
    g_cv.notify_all();
    if (g_thread.joinable())
        g_thread.join();
    g_stop = false;
}
}

extern "C" {

__attribute__((visibility("default"))) int32_t VelDriver_Init(const uint32_t *api, StructVelDriverInfo *info)
{
    if (!api || !info)
        return -1;
    const int forced = std::atoi(env("FAKE_SDR_INIT"));
    if (forced)
        return forced;
    if (api[0] != 1 || api[1] != 1 || info->ulStructVersion != 1)
        return -2;
    info->ulDriverLevel = 1;
    info->ullConnectionKinds = 0x2;
    info->ullCapabilities = 0x2;
    std::strncpy(info->szDriverName, "Fake", sizeof info->szDriverName - 1);
    std::strncpy(info->szVersionText, "V1.0.0.0", sizeof info->szVersionText - 1);
    info->ulVersion = 0x01000000;
    return 0;
}

__attribute__((visibility("default"))) int32_t VelDriver_Deinit()
{
    joinReports();
    joinSearch();
    return 0;
}

__attribute__((visibility("default"))) int32_t VelDriver_Search(const StructVelDriverSearch *search)
{
    if (!search)
        return -1;
    joinSearch();
    const StructVelDriverSearch request = *search;
    const bool never = std::string(env("FAKE_SDR_SEARCH")) == "never";
    std::vector<std::string> serials;
    std::string list = env("FAKE_SDR_SERIALS");
    size_t pos = 0;
    while (!list.empty() && pos <= list.size()) {
        const size_t comma = list.find(',', pos);
        serials.push_back(list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
        if (comma == std::string::npos)
            break;
        pos = comma + 1;
    }
    g_thread = std::thread([request, never, serials]() {
        std::unique_lock<std::mutex> l(g_lock);
        if (never) {
            g_cv.wait(l, [] { return g_stop; });
            return;
        }
        if (g_cv.wait_for(l, std::chrono::milliseconds(50), [] { return g_stop; }))
            return;
        g_devices.assign(serials.size(), StructVelDriverDeviceData5V());
        for (size_t i = 0; i < serials.size(); ++i)
            fillDevice(g_devices[i], static_cast<unsigned>(i + 1), serials[i]);
        for (size_t i = 0; i + 1 < g_devices.size(); ++i)
            g_devices[i].pNext = &g_devices[i + 1];
        l.unlock();
        if (request.fnSearchResult)
            request.fnSearchResult(request.pUser, g_devices.empty() ? nullptr : &g_devices[0]);
    });
    return 0;
}

__attribute__((visibility("default"))) int32_t VelDriver_SearchStop()
{
    return 0;
}

__attribute__((visibility("default"))) int32_t VelDriver_AddNewDevice(int32_t, const char *, uint8_t)
{
    return -3;
}

__attribute__((visibility("default"))) int32_t VelDriver_StartRecord(const StructVelDriverRecordCfg *cfg,
                                                                      uint32_t *handle)
{
    if (!cfg || !handle)
        return -1;
    readReports();
    if (g_reports.empty())
        return -5;
    std::string serial;
    {
        std::lock_guard<std::mutex> l(g_lock);
        for (const StructVelDriverDeviceData5V &d : g_devices)
            if (d.ulDeviceId == cfg->ulDeviceId)
                serial = d.szSerial;
    }
    *handle = ++g_handles;
    const StructVelDriverRecordCfg copy = *cfg;
    const uint32_t h = *handle;
    for (Report &r : g_reports) {
        if (r.used || r.serial != serial)
            continue;
        r.used = true;
        const Report report = r;
        g_reportThreads.emplace_back([copy, h, report]() {
            std::unique_lock<std::mutex> l(g_lock);
            if (g_cv.wait_for(l, std::chrono::milliseconds(report.delayMs), [] { return g_reportStop; }))
                return;
            l.unlock();
            const StructVelDriverRecordStatus status{1, h, report.code, 0, "Fake: reported"};
            if (copy.fnRecordStatus)
                copy.fnRecordStatus(copy.pUser, copy.ullJobIndex, &status);
        });
    }
    return 0;
}

__attribute__((visibility("default"))) int32_t VelDriver_StopRecord(uint32_t handle)
{
    if (handle == 0xFFFFFFFFu)
        return 0;
    return handle != 0 && handle <= g_handles ? 0 : -4;
}
}
