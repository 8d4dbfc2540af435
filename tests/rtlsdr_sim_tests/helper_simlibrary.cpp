/*
 * Loads the simulated receiver library for a test. load first removes every ONDARO_SIM_* variable
 * from the process environment and sets the requested ones. It then copies the library file into a
 * new numbered folder under the test root, loads that copy, and resolves each SimLibrary function
 * pointer from it. The destructor unloads the copy.
 */
#include "helper_simlibrary.h"
#include "testenv.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>

QString simLibraryDir()
{
    return QStringLiteral(ONDARO_RTLSDR_SIM_DIR);
}

SimLibrary::~SimLibrary()
{
    if (m_lib.isLoaded())
        m_lib.unload();
}

bool SimLibrary::load(const SimEnv &env)
{
    // Shared by all instances, so every load in the process gets its own folder (sim1, sim2, …)
    // and so a different file path.
    static int copies = 0;
    const QStringList names = QProcessEnvironment::systemEnvironment().keys();
    // Clearing first keeps a variable set by an earlier load, and absent from env, from carrying
    // over.
    for (const QString &name : names)
        if (name.startsWith(QLatin1String("ONDARO_SIM_")))
            qunsetenv(name.toLatin1().constData());
    for (auto it = env.begin(); it != env.end(); ++it)
        qputenv(it.key().constData(), it.value());

    const QString dir = TestEnv::root() + QStringLiteral("/sim%1").arg(++copies);
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/librtlsdr.so.0");
    // QFile::copy fails if the target already exists; the counter makes the target new each time.
    if (!QFile::copy(simLibraryDir() + QStringLiteral("/librtlsdr.so.0"), path))
        return false;
    m_lib.setFileName(path);
    if (!m_lib.load())
        return false;

    bool ok = true;
    auto bind = [&](auto &fn, const char *name) {
        // Each pointer is cast to its own type; binding goes on after a miss, so ok ends true only
        // if every name resolved.
        fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(m_lib.resolve(name));
        ok = ok && fn != nullptr;
    };
    bind(get_device_count, "rtlsdr_get_device_count");
    bind(get_device_name, "rtlsdr_get_device_name");
    bind(get_device_usb_strings, "rtlsdr_get_device_usb_strings");
    bind(get_index_by_serial, "rtlsdr_get_index_by_serial");
    bind(get_device_address, "rtlsdr_get_device_address");
    bind(get_device_index, "rtlsdr_get_device_index");
    bind(open, "rtlsdr_open");
    bind(close, "rtlsdr_close");
    bind(get_usb_strings, "rtlsdr_get_usb_strings");
    bind(get_tuner_type, "rtlsdr_get_tuner_type");
    bind(get_tuner_gains, "rtlsdr_get_tuner_gains");
    bind(set_center_freq, "rtlsdr_set_center_freq");
    bind(get_center_freq, "rtlsdr_get_center_freq");
    bind(set_sample_rate, "rtlsdr_set_sample_rate");
    bind(get_sample_rate, "rtlsdr_get_sample_rate");
    bind(reset_buffer, "rtlsdr_reset_buffer");
    bind(read_sync, "rtlsdr_read_sync");
    bind(read_async, "rtlsdr_read_async");
    bind(cancel_async, "rtlsdr_cancel_async");
    return ok;
}
