#pragma once

#include "SshdServer.h"
#include "StoreFixture.h"

#include <QObject>
#include <QString>
#include <memory>

// What the suites that drive Store against a real sshd set up alike:
// settings of the program's own, emptied before each test; one sshd for the
// program, started with it unless the tests start it themselves, the whole
// suite skipped where none can run; and a fresh StoreFixture for each test,
// ended after it. A suite adds its own steps in the hooks and reaches the
// server and the fixture as m_sshd and m_fixture.
class StoreSuite : public QObject {
    Q_OBJECT

public:
    // What each test finds in the server's remote folder.
    enum class RemoteFolder {
        shared,  // what the tests before it left there
        emptied, // nothing: it is emptied after each test
        fresh,   // a new folder: the server starts again before each test
        byTests, // the suite does not start the server; each test that needs it does
    };

protected:
    explicit StoreSuite(RemoteFolder remoteFolder);

    // The remote path of name in the remote folder, and where that lies on this machine.
    QString remote(const QString& name) const;
    QString onServer(const QString& name) const;

    // The suite's own steps: once, after the shared set-up; before each
    // test, once its fixture is there; after each test, before its fixture ends.
    virtual void setUpSuite() {}
    virtual void setUpTest() {}
    virtual void tearDownTest() {}

    SshdServer m_sshd;
    std::unique_ptr<StoreFixture> m_fixture;

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

private:
    void emptyRemoteFolder() const;

    const RemoteFolder m_remoteFolder;
};
