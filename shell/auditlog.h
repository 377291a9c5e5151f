#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace shell {

// The maintenance log: one line per command in "maintenance.log" beside
// operator.mdb, so whoever looks after the databases can see what was done
// to them, when, by whom and with what result. Lines are appended, never
// rewritten; each goes to the file in one write() on a descriptor opened
// with O_APPEND, so concurrent programs never interleave inside a line and
// a crash never leaves half of one.
//
// A line holds seven fields separated by one tab:
//   time      local time, ISO 8601 with its UTC offset (2001-03-31T08:00:00+02:00)
//   operator  the code of the operator logged in, "-" when nobody is
//   command   select, compact, repair, copy-database, copy-events,
//             delete-events, import (of an Access file); check on the
//             command line
//   files     the files the command worked on, separated by "|" (source first)
//   range     "2001-03-01..2001-03-31", "all", or "-" for a file command
//   counts    what was counted ("copied=1523", "deleted=812"), or "-"
//   result    "ok"; "error=N" with the error number; "failed" when the
//             command reported a failure without a number (or refused to
//             start, as on a name that is no database's); "cancelled" when
//             the operator gave it up at a dialog or a question
// Inside a field a backslash, tab, line feed, carriage return and "|" are
// written \\, \t, \n, \r and \|, any other control character as \xNN, so
// a line is always one line and its fields can be split back.
constexpr char AuditLogName[] = "maintenance.log";

struct AuditRecord {
    QString command;
    QStringList files;
    QString range = QStringLiteral("-");
    QString counts = QStringLiteral("-");
    QString result = QStringLiteral("ok");

    static QString error(int number) { return QStringLiteral("error=%1").arg(number); }
};

// One field as it is written (see above).
QString escapeAuditField(const QString& field);
// The whole line, ending in a line feed.
QString auditLine(const AuditRecord& record, const QDateTime& when, const QString& operatorCode);

// Appends `line` to the log in `folder` with one write(); false (and the
// reason in `why`) when it could not be written whole.
bool appendAuditLine(const std::string& folder, const std::string& line,
                     std::string* why = nullptr);

// The operator of the lines that follow: set at a successful login, "-"
// (empty) when the source is given up.
void setAuditOperator(const QString& code);
QString auditOperator();

// The log is the program's: main() turns it on. The routines the commands
// are made of stay silent when used on their own (by tests of one flow,
// say), so they leave no file behind in folders they were not meant to.
void setAuditLogEnabled(bool enabled);
bool auditLogEnabled();

// When the log is on: writes `record` now, by the current operator, to the log in the folder of
// operator.mdb (the current directory: the program works there). A log that
// cannot be written never stops a command: it is said on standard error.
void audit(const AuditRecord& record);

// The range field of the event commands: ISO dates, or "all".
QString auditRange(bool all, const std::optional<QDate>& from, const std::optional<QDate>& to);

// One command's line, written when the scope ends: whatever way the command
// ends (a return on a refusal, an exception), exactly one line is written.
// Unless ok(), error() or cancelled() said otherwise, the result is "failed"
// (the failure was reported to the operator where it happened).
//
// A scope opened while another is open is a part of the same command: the
// window's Compact opens one, and the selection dialog's Select inside it
// opens one for the file chosen. The innermost scope that ends writes the
// line; a scope any scope inside it wrote for writes none. So a command given
// up before it reached its file still leaves its line (the outer one's), and
// a command that did reach it leaves one line with the file in it.
class AuditScope {
public:
    AuditScope(const QString& command, const QStringList& files,
               const QString& range = QStringLiteral("-"));
    ~AuditScope();
    AuditScope(const AuditScope&) = delete;
    AuditScope& operator=(const AuditScope&) = delete;

    // The innermost scope open now, null between commands.
    static AuditScope* current();

    void setCounts(const QString& counts) { m_record.counts = counts; }
    // Done; `counts`, when given, replaces what setCounts() said.
    void ok(const QString& counts = QString());
    void error(int number) { m_record.result = AuditRecord::error(number); }
    void cancelled() { m_record.result = QStringLiteral("cancelled"); }
    // The command ended the way it was reported, without a number.
    void failed() { m_record.result = QStringLiteral("failed"); }

private:
    AuditRecord m_record;
    AuditScope* m_outer;
    bool m_written = false;  // a scope inside this one wrote the line
};

// For the routines a command is made of, which report their own outcome:
// they say it to the innermost scope open, when there is one.
void auditOk(const QString& counts = QString());
void auditError(int number);
// The operator stopped the command (Cancel, or No to a question).
void auditCancelled();

}  // namespace shell
