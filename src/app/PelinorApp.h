#pragma once

#include "ui/dialogs/ModalDialogs.h"

#include <QApplication>
#include <QTranslator>
#include <memory>

class AppWindow;
class Store;

// The application: the dark theme, the one Store for the whole run, and the
// window showing it.
class PelinorApp final : public QApplication {
    Q_OBJECT

public:
    PelinorApp(int& argc, char** argv);
    ~PelinorApp() override;
    Q_DISABLE_COPY_MOVE(PelinorApp)

private:
    QTranslator m_qtTexts;
    ModalDialogs m_dialogs;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<AppWindow> m_window;
};
