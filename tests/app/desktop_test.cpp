// The program on the real desktop seam: message boxes and dialogs run their
// own modal event loops (exec), and an operator answers them as they come up.
// What this adds to the workflow tests: nothing in a command depends on the
// recording Ui, and no exception or nested loop is left hanging.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "app/scarica.h"
#include "platform/gui/controls.h"
#include "platform/gui/icon.h"
#include "platform/gui/qtui.h"
#include "platform/gui/twips.h"
#include "tests/support/dialogs.h"
#include "tests/support/tempdir.h"
#include "tools/sampledb.h"

namespace {

namespace fs = std::filesystem;

// Answers whatever modal window is up: the selection dialog with a path, the
// login with a code and password, the destination dialog with a name, and a
// message box with its default button (OK). Anything it cannot finish within
// a few tries is closed by its frame, so a failing test ends instead of
// hanging in exec().
class Operator : public QObject {
public:
    QString path, code, password, destination;
    std::vector<QString> messages;

    Operator() {
        connect(&m_timer, &QTimer::timeout, this, &Operator::look);
        m_timer.start(10);
    }

private:
    void look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) {
            return;
        }
        if (modal == m_last && ++m_tries > 5) {
            modal->close();
            return;
        }
        if (modal != m_last) {
            m_last = modal;
            m_tries = 0;
        }
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            messages.push_back(box->text());
            box->defaultButton()->click();
        } else if (modal->objectName() == QLatin1String("frmOpen")) {
            testing_support::choosePath(*modal, path);
        } else if (modal->objectName() == QLatin1String("frmpassw")) {
            testing_support::logIn(*modal, code, password);
        } else if (modal->objectName() == QLatin1String("DestFile")) {
            testing_support::chooseDestination(*modal, destination);
        }
    }

    QTimer m_timer;
    QWidget* m_last = nullptr;
    int m_tries = 0;
};

TEST(Desktop, AnOperatorCopiesAndDeletesARangeThroughRealModalWindows) {
    testing_support::TempDir dir;
    testing_support::CurrentDirGuard cwd(dir.path());
    sampledb::createOperators(dir.file("operator.mdb"), sampledb::demoOperators());
    fs::create_directory(dir.file("data"));
    const std::string source = dir.file("data/events.mdb");
    sampledb::EventsOptions options;
    options.events = 3000;
    options.firstDay = "2001-01-01";
    options.days = 120;
    sampledb::createEvents(source, options);

    shell::AppState state;
    state.Locale = text::DateLocale(QLocale(QStringLiteral("en_US")));
    gui::QtUi ui(QStringLiteral("Orvane DataBase Maintenance"), gui::appIcon());
    QWidget base;
    gui::setFixedClientSize(base, 7365, 4020);
    app::Scarica window(state, ui, base, [] {});
    window.show();
    window.findChild<gui::MaskedDateBox*>(QStringLiteral("Dal"))
        ->setText(QStringLiteral("3/1/2001"));
    window.findChild<gui::MaskedDateBox*>(QStringLiteral("Al"))
        ->setText(QStringLiteral("3/31/2001"));

    Operator op;
    op.path = QString::fromStdString(source);
    op.code = QStringLiteral("0001");
    op.password = QStringLiteral("ADMIN");
    op.destination = QStringLiteral("march.mdb");
    const auto button = [&](const char* name) {
        return window.findChild<QAbstractButton*>(QString::fromLatin1(name));
    };

    button("SSCommand1")->click();
    ASSERT_EQ(window.sourceCaption(), op.path);
    EXPECT_TRUE(op.messages.empty());

    button("CopyEvButton")->click();
    button("DeleteButton")->click();
    EXPECT_EQ(op.messages,
              (std::vector<QString>{
                  QStringLiteral("Copy Events from 3/1/2001 to 3/31/2001 in march.mdb completed !"),
                  QStringLiteral("Delete events from 3/1/2001 to 3/31/2001 ?"),
                  QStringLiteral("Delete events from 3/1/2001 to 3/31/2001 completed !")}));
    EXPECT_TRUE(fs::exists(dir.file("march.mdb")));
    EXPECT_FALSE(fs::exists(dir.file("00temp.mdb")));
    EXPECT_TRUE(state.EventiDbs.isOpen());
    // Every pointer is back to normal once the commands are over.
    EXPECT_EQ(ui.screenPointer(), gui::Pointer::Default);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
