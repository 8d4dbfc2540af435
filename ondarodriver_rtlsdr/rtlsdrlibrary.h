#pragma once
#include <stdint.h>

// The receiver library (librtlsdr), loaded by name at run time and bound into one table of
// function pointers. Every receiver access of the driver goes through this table.
//
// The table is filled once when the plug-in is loaded and cleared when it is unloaded; while
// bound it is complete and read without locking by every driver thread.

struct rtlsdr_dev;
typedef struct rtlsdr_dev rtlsdr_dev_t;
typedef void (*FnRtlSdrReadAsyncCb)(unsigned char *pBuffer, uint32_t ulLength, void *pContext);

struct StructRtlSdrApi {
    uint32_t (*get_device_count)(void);
    int (*get_device_usb_strings)(uint32_t index, char *manufact, char *product, char *serial);
    int (*get_device_address)(uint32_t index, uint32_t *address);
    int (*get_device_index)(uint32_t address, uint32_t *index);
    int (*get_usb_strings)(rtlsdr_dev_t *dev, char *manufact, char *product, char *serial);
    int (*open)(rtlsdr_dev_t **dev, uint32_t index);
    int (*close)(rtlsdr_dev_t *dev);
    int (*reset_buffer)(rtlsdr_dev_t *dev);
    int (*set_center_freq)(rtlsdr_dev_t *dev, uint32_t freq);
    uint32_t (*get_center_freq)(rtlsdr_dev_t *dev);
    int (*set_freq_correction)(rtlsdr_dev_t *dev, int ppm);
    int (*get_freq_correction)(rtlsdr_dev_t *dev);
    int (*get_tuner_type)(rtlsdr_dev_t *dev);
    int (*get_tuner_gains)(rtlsdr_dev_t *dev, int *gains);
    int (*set_tuner_gain)(rtlsdr_dev_t *dev, int gain);
    int (*get_tuner_gain)(rtlsdr_dev_t *dev);
    int (*set_tuner_gain_mode)(rtlsdr_dev_t *dev, int manual);
    int (*set_tuner_if_gain)(rtlsdr_dev_t *dev, int stage, int gain);
    int (*set_offset_tuning)(rtlsdr_dev_t *dev, int on);
    int (*get_offset_tuning)(rtlsdr_dev_t *dev);
    int (*set_agc_mode)(rtlsdr_dev_t *dev, int on);
    int (*set_sample_rate)(rtlsdr_dev_t *dev, uint32_t rate);
    uint32_t (*get_sample_rate)(rtlsdr_dev_t *dev);
    int (*set_testmode)(rtlsdr_dev_t *dev, int on);
    int (*read_sync)(rtlsdr_dev_t *dev, void *buf, int len, int *n_read);
    int (*read_async)(rtlsdr_dev_t *dev, FnRtlSdrReadAsyncCb cb, void *ctx, uint32_t buf_num,
                      uint32_t buf_len);
    int (*cancel_async)(rtlsdr_dev_t *dev);
};

namespace OndaroDriver {

// The bound table; all null while unbound.
const StructRtlSdrApi &RtlSdr();
bool RtlSdrBound();
// True when the two address functions came from our own USB layer, not from the library.
bool RtlSdrAddressFromPlatform();

// Loads "librtlsdr.so.0" through the normal library search and binds its functions.
// 0 bound (also when already bound), -1 no library, 1 a required name is missing.
int Raw_Load_RtlSdr();
// Frees the library and clears the table.
void Raw_Unload_RtlSdr();

}  // namespace OndaroDriver
