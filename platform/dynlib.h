#pragma once
#include <QString>

namespace Platform {

// One shared library loaded by its full path (no search path is used). Symbols are resolved
// at load time and kept local to the library, so two plug-ins may export the same names.
class DynLib
{
public:
    DynLib() = default;
    ~DynLib(); // does not unload: call unload() explicitly
    DynLib(const DynLib &) = delete;
    DynLib &operator=(const DynLib &) = delete;

    // Loads the file; false with the loader's text in errorText when it cannot.
    bool load(const QString &path, QString *errorText = nullptr);
    // Address of an exported function, null when the library lacks it.
    void *symbol(const char *name) const;
    // Releases the library; no symbol may be used afterwards.
    void unload();
    bool isLoaded() const { return m_handle != nullptr; }

private:
    void *m_handle = nullptr;
};

}
