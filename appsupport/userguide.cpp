/*
 * Builds the user-guide search list. LanguageCode turns a QLocale language number into an
 * upper-case code, and Candidates combines that code with the program folder and each
 * documentation root into PDF paths in search order. FirstExisting then returns the first of these
 * that is a file.
 */
#include "userguide.h"

#include <QFileInfo>
#include <QLocale>

namespace OndaroUserGuide {

QString LanguageCode(int iLanguage)
{
    if (iLanguage < 0)
        return QStringLiteral("EN");
    // For German the locale name is "de_DE"; cutting at the last underscore and upper-casing gives
    // "DE".
    QString name = QLocale(static_cast<QLocale::Language>(iLanguage), QLocale::AnyCountry).name();
    const int underscore = name.lastIndexOf(QLatin1Char('_'));
    if (underscore >= 0)
        name.truncate(underscore);
    return name.toUpper();
}

QStringList DocRoots()
{
    return {QStringLiteral("/usr/share/doc/"), QStringLiteral("/usr/local/share/doc/")};
}

QStringList Candidates(EnumDeskProgram eProgram, const QString &clstrAppDir, const QString &clstrProduct,
                       const QString &clstrLang, const QStringList &lstDocRoots)
{
    const QString untranslated = QStringLiteral("Ondaro");
    // The steward's folder is "ondaro" whatever the translated product name; other programs use
    // the product name in lower case.
    const QString folderName = (eProgram == DeskProgram_Steward ? untranslated : clstrProduct).toLower();
    QStringList docFolders;
    for (const QString &root : lstDocRoots)
        docFolders << root + folderName + QLatin1Char('/');

    QStringList list;
    // The control program tries the program folder first, with the language, English and plain
    // names, then each documentation folder with the language and English.
    if (eProgram == DeskProgram_Control) {
        list << QStringLiteral("%1%2_%3.pdf").arg(clstrAppDir, clstrProduct, clstrLang)
             << QStringLiteral("%1%2_EN.pdf").arg(clstrAppDir, clstrProduct)
             << QStringLiteral("%1%2_EN.pdf").arg(clstrAppDir, clstrProduct)
             << QStringLiteral("%1%2.pdf").arg(clstrAppDir, clstrProduct);
        for (const QString &folder : qAsConst(docFolders)) {
            list << QStringLiteral("%1%2_%3.pdf").arg(folder, clstrProduct, clstrLang)
                 << QStringLiteral("%1%2_EN.pdf").arg(folder, clstrProduct);
        }
        return list;
    }

    // The other programs try the language and plain names in each place, and only then fall back
    // to English files in the program folder.
    list << QStringLiteral("%1%2_%3.pdf").arg(clstrAppDir, clstrProduct, clstrLang)
         << QStringLiteral("%1%2.pdf").arg(clstrAppDir, clstrProduct);
    for (const QString &folder : qAsConst(docFolders)) {
        list << QStringLiteral("%1%2_%3.pdf").arg(folder, clstrProduct, clstrLang)
             << QStringLiteral("%1%2.pdf").arg(folder, clstrProduct);
    }
    list << QStringLiteral("%1%2_EN.pdf").arg(clstrAppDir, clstrProduct)
         << QStringLiteral("%1%2Ondaro_EN.pdf")
                .arg(clstrAppDir, eProgram == DeskProgram_Steward ? untranslated : clstrProduct);
    return list;
}

QString FirstExisting(const QStringList &lstCandidates)
{
    for (const QString &candidate : lstCandidates) {
        // isFile rejects folders as well as missing paths.
        if (QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}
}
