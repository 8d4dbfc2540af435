#include "dynlib.h"

#include <QFile>
#include <dlfcn.h>

namespace Platform {

DynLib::~DynLib() = default;

bool DynLib::load(const QString &path, QString *errorText)
{
    unload();
    // dlopen searches the library path for a bare name; a file in the current folder must be
    // named as such, so that only the file found is ever loaded.
    const QString file = path.contains(QLatin1Char('/')) ? path : QStringLiteral("./") + path;
    m_handle = ::dlopen(QFile::encodeName(file).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        if (errorText) {
            const char *e = ::dlerror();
            *errorText = e ? QString::fromLocal8Bit(e) : QString();
        }
        return false;
    }
    return true;
}

void *DynLib::symbol(const char *name) const
{
    if (!m_handle)
        return nullptr;
    return ::dlsym(m_handle, name);
}

void DynLib::unload()
{
    if (m_handle) {
        ::dlclose(m_handle);
        m_handle = nullptr;
    }
}

}
