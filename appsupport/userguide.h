#pragma once
// Where the desk programs look for their user guide: PDF files named from the product name and
// an upper-case language code, in the program folder and in the system's documentation folders.
#include <QString>
#include <QStringList>

// The programs differ in their list of user-guide candidates (and in a few other window services).
enum EnumDeskProgram : int {
    DeskProgram_Viewer = 0,
    DeskProgram_Config = 1,
    DeskProgram_Steward = 2,
    DeskProgram_Control = 3,
};

namespace OndaroUserGuide {

// "EN" for -1 (no translation installed), else the language part of the locale name of that
// QLocale::Language in upper case ("DE" for German).
QString LanguageCode(int iLanguage);

// The system's documentation roots, each ending with "/": "/usr/share/doc/", then
// "/usr/local/share/doc/". The guide sits in the product's own folder below each.
QStringList DocRoots();

// The candidates in search order for the program, with the program folder clstrAppDir (ending
// with "/"), the translated product name, the language code and the documentation roots. The
// product's documentation folder is the product name in lower case ("ondaro"); the steward
// takes the untranslated name for that folder and for its last candidate.
QStringList Candidates(EnumDeskProgram eProgram, const QString &clstrAppDir, const QString &clstrProduct,
                       const QString &clstrLang, const QStringList &lstDocRoots);

// The first candidate that exists as a file; empty when none does.
QString FirstExisting(const QStringList &lstCandidates);
}
