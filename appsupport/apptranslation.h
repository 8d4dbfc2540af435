#pragma once
// The translation service every desk program shares: finds and installs the program's own
// translation and Qt's one, offers the languages as a checkable menu and switches at run time.
#include <QList>
#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QAction;
class QApplication;
class QTranslator;
class QWidget;

class CAppTranslation : public QObject
{
    Q_OBJECT
public:
    CAppTranslation();
    ~CAppTranslation() override;

    void Init(QApplication *pclApplication);
    void LoadTranslation(const QLocale &locale);
    void RemoveTranslators();
    int CountLanguages() const;
    void CreateLanguageMenu(QWidget *pclMenu);

    // QLocale::Language of the language now in force; -1 while no translation is installed.
    int CurrentLanguage() const { return m_iCurrentLanguage; }
    // Folders searched for translation files, in search order; each ends with "/".
    QStringList SearchFolders() const { return m_lstSearchFolders; }
    // Number of translators this service has installed (0, 1 or 2).
    int InstalledTranslatorCount() const { return m_lstTranslators.size(); }

signals:
    void SignalNewTranslation();

public slots:
    void SlotLanguageChanged(QAction *pclAction);

private:
    QStringList LanguageCodes() const;

    QList<QTranslator *> m_lstTranslators;
    QPointer<QApplication> m_pclApplication;
    QStringList m_lstSearchFolders;
    int m_iCurrentLanguage = -1;
};

// The program's single translation service.
extern CAppTranslation g_AppTranslation;
