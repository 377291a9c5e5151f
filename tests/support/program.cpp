/*
 * Runs another program as a real process through QProcess, with the display variables and locale
 * settings removed and LC_ALL set to C, plus any variables the options add. Each stage has a time
 * limit: a program that does not start, or does not finish and is killed, adds a gtest failure and
 * returns a ProgramRun with code -1. Standard input gets the options' bytes and is then closed.
 * The second runProgram only fills RunOptions, and describe formats a run for a failure's message.
 */
#include "tests/support/program.h"

#include <gtest/gtest.h>

#include <QProcess>

namespace testing_support {

QProcessEnvironment noDisplayEnvironment() {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "LANG", "LC_TIME"}) {
        env.remove(QString::fromLatin1(name));
    }
    // LC_ALL outranks every other locale variable, so the child uses the C locale whatever else is
    // set.
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C"));
    return env;
}

ProgramRun runProgram(const QString& program, const QStringList& args, const RunOptions& options) {
    QProcess p;
    QProcessEnvironment env = noDisplayEnvironment();
    // These are inserted after the removals, so an option can put back a removed variable, such as
    // QT_QPA_PLATFORM.
    for (const auto& [name, value] : options.environment) {
        env.insert(name, value);
    }
    p.setProcessEnvironment(env);
    if (options.mergeOutputs) {
        p.setProcessChannelMode(QProcess::MergedChannels);
    }
    if (!options.dir.empty()) {
        p.setWorkingDirectory(QString::fromStdString(options.dir));
    }
    p.start(program, args);
    ProgramRun run;
    if (!p.waitForStarted(10000)) {
        ADD_FAILURE() << program.toStdString() << " did not start";
        return run;
    }
    p.write(options.input);
    // Closing the write channel gives the program end-of-file, so one that reads standard input
    // does not wait forever.
    p.closeWriteChannel();
    // The limit is in milliseconds: the default 120 seconds becomes 120000.
    if (!p.waitForFinished(options.seconds * 1000)) {
        p.kill();
        // The short wait after kill lets the killed process be reaped before the QProcess is
        // destroyed.
        p.waitForFinished(5000);
        ADD_FAILURE() << program.toStdString()
                      << " did not finish: " << args.join(' ').toStdString();
        return run;
    }
    // A crash gives -1, the same code as a run that did not start or finish.
    run.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

ProgramRun runProgram(const QString& program, const std::string& dir, const QStringList& args,
                      const QByteArray& input) {
    RunOptions options;
    options.dir = dir;
    options.input = input;
    return runProgram(program, args, options);
}

std::string describe(const ProgramRun& run) {
    return "exit " + std::to_string(run.code) + "\nstdout: " + run.out.toStdString() +
           "\nstderr: " + run.err.toStdString();
}

}  // namespace testing_support
