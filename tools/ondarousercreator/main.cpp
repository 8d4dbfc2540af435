// OndaroUserCreator -r -p <password> -f <user file>
// Writes a complete user file with the section "root" whose Password and Salt verify the given
// password. The file is written owner-only and replaced atomically. Exit code 0 on success.
#include "common_files/ondarocontrolprotocol.h"
#include "common_files/ondarocontrolusermanagement.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringList>
#include <cstdio>

namespace {
// Prints the syntax to stderr and returns exit code 1, which marks argument errors as distinct
// from exit code 2 for write failures.
int usage()
{
    std::fprintf(stderr, "usage: OndaroUserCreator -r -p <password> -f <user file>\n");
    return 1;
}
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    bool root = false;
    bool havePassword = false;
    QString password;
    QString path;
    // Options may come in any order, and a repeated -p or -f overwrites the earlier value. An
    // unknown argument, or a -p or -f with no value after it, ends the program with usage().
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args.at(i);
        if (a == QLatin1String("-r")) {
            root = true;
        } else if (a == QLatin1String("-p") && i + 1 < args.size()) {
            password = args.at(++i);
            havePassword = true;
        } else if (a == QLatin1String("-f") && i + 1 < args.size()) {
            path = args.at(++i);
        } else {
            return usage();
        }
    }
    // An empty password given as "-p ''" is rejected here even though havePassword is set.
    if (!root || !havePassword || password.isEmpty() || path.isEmpty())
        return usage();

    // 16 random bytes of salt from the system's generator.
    QByteArray salt(16, '\0');
    // The 16-byte buffer is filled as four quint32 words.
    QRandomGenerator::system()->generate(reinterpret_cast<quint32 *>(salt.data()),
                                         reinterpret_cast<quint32 *>(salt.data() + salt.size()));
    // The salt is hex text of 32 characters. This text form, not the raw bytes, goes into
    // computeVerifier and is what gets stored.
    const QString saltText = QString::fromLatin1(salt.toHex());
    const QByteArray verifier =
            OndaroControlUserManagement::computeVerifier(OndaroCtrl_ClientPasswordHash(password), saltText);

    QByteArray text;
    text += "[root]\n";
    text += "Password=" + verifier.toHex() + "\n";
    text += "Salt=" + saltText.toLatin1() + "\n";

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "OndaroUserCreator: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return 2;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write or a failed commit gives exit code 2. Without a commit, QSaveFile leaves any
    // existing file at path unchanged.
    if (file.write(text) != text.size() || !file.commit()) {
        std::fprintf(stderr, "OndaroUserCreator: cannot write %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return 2;
    }
    return 0;
}
