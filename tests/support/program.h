#pragma once

#include <utility>
#include <vector>

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <string>

namespace testing_support {

// What a program run as a real process did.
struct ProgramRun {
    int code = -1;  // -1: it did not start, did not finish or crashed
    QString out;
    QString err;
};

// This process's environment without any display and with the C locale
// (United States dates).
QProcessEnvironment noDisplayEnvironment();

// How a program is run.
struct RunOptions {
    std::string dir;            // its current directory; "" for this process's
    QByteArray input;           // on its standard input, which is then closed
    bool mergeOutputs = false;  // standard error into `out`, as a terminal shows both
    int seconds = 120;          // how long it may take
    // Variables set for it on top of the display-less environment below,
    // such as QT_QPA_PLATFORM=offscreen for a window drawn off screen.
    std::vector<std::pair<QString, QString>> environment;
};

// Runs `program` with no display of any kind and the C locale (United
// States dates); its standard input is a pipe, so never a terminal to ask
// on. Bounded in time: a program that does not start or finish fails the
// test and is killed.
ProgramRun runProgram(const QString& program, const QStringList& args, const RunOptions& options);
// The same in `dir`, with `input` on its standard input.
ProgramRun runProgram(const QString& program, const std::string& dir, const QStringList& args,
                      const QByteArray& input = {});

// The exit code and both outputs, for a failure's message.
std::string describe(const ProgramRun& run);

}  // namespace testing_support
