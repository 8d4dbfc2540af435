/*
 * Finds, installs and switches the program's translations. Init builds the list of folders to
 * search and then loads the default locale. LoadTranslation first removes every translator this
 * object installed. It then tries the base names "qt" and the application name, and for each one
 * installs the first file that matches one of the locale's candidate codes. m_lstTranslators owns
 * the installed translators, and m_iCurrentLanguage holds the language of the first one, or -1
 * when none is installed. CreateLanguageMenu lists the codes of the application's .qm files as an
 * exclusive action group; triggering an action reloads the translation, sets the default locale
 * and emits SignalNewTranslation.
 */
#include "apptranslation.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QTranslator>

CAppTranslation g_AppTranslation;

namespace {
// Keeps the first occurrence of each string, compared case sensitively, and leaves the order
// unchanged; {"de-DE","de","de"} becomes {"de-DE","de"}.
void removeDuplicatesKeepFirst(QStringList &list)
{
    QStringList unique;
    for (const QString &s : qAsConst(list)) {
        if (!unique.contains(s, Qt::CaseSensitive))
            unique.append(s);
    }
    list = unique;
}
}

CAppTranslation::CAppTranslation() : QObject(nullptr) {}

CAppTranslation::~CAppTranslation()
{
    RemoveTranslators();
    m_pclApplication = nullptr;
}

void CAppTranslation::Init(QApplication *pclApplication)
{
    m_pclApplication = pclApplication;
    m_lstSearchFolders.clear();
    // The application's folders are searched only when an application is given, and they come
    // before the current folder. When the two are the same folder, the duplicate entries are
    // dropped so each file is tried once.
    if (pclApplication) {
        const QString appDir = QCoreApplication::applicationDirPath();
        m_lstSearchFolders << QStringLiteral("%1/languages/").arg(appDir) << QStringLiteral("%1/").arg(appDir);
    }
    const QString current = QDir::currentPath();
    m_lstSearchFolders << QStringLiteral("%1/languages/").arg(current) << QStringLiteral("%1/").arg(current);
    removeDuplicatesKeepFirst(m_lstSearchFolders);
    // QLocale() is the default locale, so Init loads the system language unless
    // QLocale::setDefault changed it earlier.
    LoadTranslation(QLocale());
}

void CAppTranslation::LoadTranslation(const QLocale &locale)
{
    // Candidate codes: the user-interface languages, the BCP 47 name, then the two-letter heads.
    QStringList codes = locale.uiLanguages();
    codes.append(locale.bcp47Name());
    // The loop also walks the codes it appends; a two-letter head has no '-' at index 2, so it
    // adds nothing more. "de-CH" appends "de", while "gsw-CH" appends no head.
    for (int i = 0; i < codes.size(); ++i) {
        const QString code = codes.at(i);
        if (code.indexOf(QLatin1Char('-')) == 2)
            codes.append(code.left(2));
    }
    removeDuplicatesKeepFirst(codes);

    // Translators are removed before the C check, so switching to the C locale leaves no
    // translator installed.
    RemoveTranslators();

    m_iCurrentLanguage = locale.language();
    if (locale.language() == QLocale::C) {
        m_iCurrentLanguage = -1;
        return;
    }

    const QStringList baseNames = {QStringLiteral("qt"), QCoreApplication::applicationName()};
    // One translator is reused across base names until an install succeeds. Ownership then passes
    // to m_lstTranslators, and a new translator is made for the next base name.
    QTranslator *pending = nullptr;
    for (const QString &baseName : baseNames) {
        int foundLanguage = -1;
        if (!pending)
            pending = new QTranslator(nullptr);
        for (const QString &code : qAsConst(codes)) {
            const QString fileName = QStringLiteral("%1_%2.qm").arg(baseName, code);
            for (const QString &folder : qAsConst(m_lstSearchFolders)) {
                if (!QFile::exists(QStringLiteral("%1/%2").arg(folder, fileName)))
                    continue;
                // Exactly this file: no search delimiters, no suffix added.
                if (pending->load(fileName, folder, QLatin1String(""), QLatin1String(""))
                    && QCoreApplication::installTranslator(pending)) {
                    // The language comes from the file's code, not the requested locale: asking
                    // for "de-CH" and finding qt_de.qm records German.
                    foundLanguage = QLocale(code).language();
                    break;
                }
            }
            if (foundLanguage != -1)
                break;
        }
        if (foundLanguage != -1) {
            // The recorded language follows whichever base name installed first, which is "qt"
            // when its file exists because it is tried first.
            if (m_lstTranslators.isEmpty())
                m_iCurrentLanguage = foundLanguage;
            m_lstTranslators.append(pending);
            pending = nullptr;
        }
    }
    // A translator that never got installed; its destructor also takes it off the
    // application's list in case an install attempt left it there.
    delete pending;
}

void CAppTranslation::RemoveTranslators()
{
    for (QTranslator *translator : qAsConst(m_lstTranslators)) {
        // Without an application instance there is no translator list to remove from, as when this
        // global object is destroyed after the application.
        if (QCoreApplication::instance())
            QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    m_lstTranslators.clear();
    m_iCurrentLanguage = -1;
}

QStringList CAppTranslation::LanguageCodes() const
{
    const QString pattern = QStringLiteral("%1_*.qm").arg(QCoreApplication::applicationName());
    QStringList codes;
    for (const QString &folder : m_lstSearchFolders) {
        const QStringList entries = QDir(folder).entryList(QStringList(pattern));
        for (QString name : entries) {
            const int dot = name.lastIndexOf(QLatin1Char('.'));
            if (dot >= 0)
                name.truncate(dot);
            // The code is whatever follows the first underscore of the file name without its
            // extension: "prog_de.qm" gives "de" and "prog_pt_BR.qm" gives "pt_BR".
            const int underscore = name.indexOf(QLatin1Char('_'));
            codes.append(name.mid(underscore + 1));
        }
    }
    removeDuplicatesKeepFirst(codes);
    return codes;
}

int CAppTranslation::CountLanguages() const
{
    return LanguageCodes().size();
}

void CAppTranslation::CreateLanguageMenu(QWidget *pclMenu)
{
    if (!m_pclApplication || !pclMenu)
        return;

    auto *group = new QActionGroup(pclMenu);
    group->setExclusive(true);
    connect(group, &QActionGroup::triggered, this, &CAppTranslation::SlotLanguageChanged);

    QString currentCode;
    if (m_iCurrentLanguage != -1) {
        // name() gives language_COUNTRY, such as "de_DE"; cutting at the last underscore leaves
        // "de" to compare with the menu codes.
        currentCode = QLocale(static_cast<QLocale::Language>(m_iCurrentLanguage), QLocale::AnyCountry).name();
        const int underscore = currentCode.lastIndexOf(QLatin1Char('_'));
        if (underscore >= 0)
            currentCode.truncate(underscore);
    }

    const QStringList codes = LanguageCodes();
    bool hasEnglishCode = false;
    for (const QString &code : codes) {
        if (code.startsWith(QLatin1String("EN"), Qt::CaseSensitive))
            hasEnglishCode = true;
    }

    // When no code starts with "EN" (case sensitive), an "en" entry comes first. It is checked
    // when no translator is installed or the current language is English.
    if (!hasEnglishCode) {
        auto *action = new QAction(tr("en"), this);
        action->setCheckable(true);
        action->setData(QStringLiteral("en"));
        pclMenu->addAction(action);
        group->addAction(action);
        if (m_lstTranslators.isEmpty() || QLocale(QStringLiteral("en")).language() == m_iCurrentLanguage)
            action->setChecked(true);
    }
    for (const QString &code : codes) {
        auto *action = new QAction(code, this);
        action->setCheckable(true);
        action->setData(code);
        pclMenu->addAction(action);
        group->addAction(action);
        if (code == currentCode)
            action->setChecked(true);
    }
}

void CAppTranslation::SlotLanguageChanged(QAction *pclAction)
{
    if (!pclAction)
        return;
    const QString code = pclAction->data().toString();
    // The action's data is the code it was built with. Choosing "en" with no matching file leaves
    // no translator installed and the language at -1.
    LoadTranslation(QLocale(code));
    QLocale::setDefault(QLocale(code));
    emit SignalNewTranslation();
}
