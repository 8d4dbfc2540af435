#pragma once
#include <QString>

namespace Platform {

// This user's own folder for the small files that tie the user's programs together (the key
// files that name the semaphores between control program and recorder, steward and
// configuration program, a second instance and the first). Every program of the user that runs
// with the same environment gets the same folder:
//  - $XDG_RUNTIME_DIR when it names a folder owned by this user that no other user may enter;
//  - otherwise "<temporary folder>/ondaro-<uid>", created with mode 0700. An existing one must
//    be a real folder (not a symbolic link) owned by this user; its mode is set to 0700.
// Returns an empty text, with the reason in *error, when neither can be had: a folder in the
// shared temporary folder that another user made is never used.
QString userRuntimeFolder(QString *error = nullptr);

} // namespace Platform
