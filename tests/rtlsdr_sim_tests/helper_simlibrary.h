#pragma once
#include <QByteArray>
#include <QLibrary>
#include <QMap>
#include <QString>
#include <cstdint>

struct rtlsdr_dev;
using SimCallback = void (*)(unsigned char *buf, uint32_t len, void *ctx);
using SimEnv = QMap<QByteArray, QByteArray>;

// The simulated receiver library, loaded by path with the given ONDARO_SIM_* settings.
// Every load uses a fresh copy of the file, so settings never leak from an earlier load.
class SimLibrary
{
public:
    ~SimLibrary();
    bool load(const SimEnv &env);
    QString errorString() const { return m_lib.errorString(); }

    uint32_t (*get_device_count)() = nullptr;
    const char *(*get_device_name)(uint32_t) = nullptr;
    int (*get_device_usb_strings)(uint32_t, char *, char *, char *) = nullptr;
    int (*get_index_by_serial)(const char *) = nullptr;
    int (*get_device_address)(uint32_t, uint32_t *) = nullptr;
    int (*get_device_index)(uint32_t, uint32_t *) = nullptr;
    int (*open)(rtlsdr_dev **, uint32_t) = nullptr;
    int (*close)(rtlsdr_dev *) = nullptr;
    int (*get_usb_strings)(rtlsdr_dev *, char *, char *, char *) = nullptr;
    int (*get_tuner_type)(rtlsdr_dev *) = nullptr;
    int (*get_tuner_gains)(rtlsdr_dev *, int *) = nullptr;
    int (*set_center_freq)(rtlsdr_dev *, uint32_t) = nullptr;
    uint32_t (*get_center_freq)(rtlsdr_dev *) = nullptr;
    int (*set_sample_rate)(rtlsdr_dev *, uint32_t) = nullptr;
    uint32_t (*get_sample_rate)(rtlsdr_dev *) = nullptr;
    int (*reset_buffer)(rtlsdr_dev *) = nullptr;
    int (*read_sync)(rtlsdr_dev *, void *, int, int *) = nullptr;
    int (*read_async)(rtlsdr_dev *, SimCallback, void *, uint32_t, uint32_t) = nullptr;
    int (*cancel_async)(rtlsdr_dev *) = nullptr;

private:
    QLibrary m_lib;
};

// Folder of the simulated librtlsdr.so.0 in the build tree.
QString simLibraryDir();
