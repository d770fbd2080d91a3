#include "app/PelinorApp.h"

#include "state/Store.h"
#include "ui/theme/Theme.h"
#include "ui/window/AppWindow.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>

PelinorApp::PelinorApp(int& argc, char** argv) : QApplication(argc, argv)
{
    // One name everywhere: settings, the window class and the launcher.
    setOrganizationName(QStringLiteral("pelinor"));
    setApplicationName(QStringLiteral("pelinor"));
    setApplicationDisplayName(QStringLiteral("Pelinor"));
    setDesktopFileName(QStringLiteral("org.pelinor.Pelinor"));
    setWindowIcon(QIcon(QStringLiteral(":/org.pelinor.Pelinor.svg")));
    // Qt's own texts (standard dialogs, text field menus) in Simplified Chinese.
    if (m_qtTexts.load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&m_qtTexts);
    Theme::apply(*this);

    m_store = std::make_unique<Store>(m_dialogs);
    m_window = std::make_unique<AppWindow>(*m_store);
    m_dialogs.setWindow(m_window.get());
    m_window->show();
}

PelinorApp::~PelinorApp() = default;
