/*
 * Writes the maintenance log. Each field is escaped, a tab-separated line is built with a
 * timestamp that carries its UTC offset, and the line is appended in one write() to the log in the
 * current directory. The operator code, the on/off flag and the innermost open AuditScope live in
 * function-local statics. Scopes form a stack through m_outer: the constructor pushes and the
 * destructor pops. auditOk, auditError and auditCancelled pass their result to the innermost scope
 * and do nothing when no scope is open.
 */
#include "shell/auditlog.h"
#include "shell/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <cerrno>
#include <cstring>

namespace shell {

namespace {

QString& currentOperator() {
    static QString code;
    return code;
}

bool& enabledFlag() {
    static bool enabled = false;
    return enabled;
}

// Commands run one at a time on the window's thread (or the command line's
// only one), so one pointer is the whole stack of open scopes.
AuditScope*& innermostScope() {
    static AuditScope* scope = nullptr;
    return scope;
}

}  // namespace

QString escapeAuditField(const QString& field) {
    // An empty field is written as "-", so no field is blank and splitting on tabs still gives
    // seven fields.
    if (field.isEmpty()) {
        return QStringLiteral("-");
    }
    QString out;
    out.reserve(field.size());
    for (const QChar c : field) {
        switch (c.unicode()) {
            case '\\':
                out += QLatin1String("\\\\");
                break;
            case '\t':
                out += QLatin1String("\\t");
                break;
            case '\n':
                out += QLatin1String("\\n");
                break;
            case '\r':
                out += QLatin1String("\\r");
                break;
            case '|':
                out += QLatin1String("\\|");
                break;
            default:
                if (c.unicode() < 0x20 || c.unicode() == 0x7f) {
                    // Other control characters become two zero-padded hex digits, for example 0x07
                    // becomes "\x07" and 0x7f becomes "\x7f".
                    out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
                } else {
                    out += c;
                }
        }
    }
    return out;
}

QString auditLine(const AuditRecord& record, const QDateTime& when, const QString& operatorCode) {
    QStringList files;
    for (const QString& f : record.files) {
        files << escapeAuditField(f);
    }
    // The offset is written out so lines from before and after a change of
    // daylight saving time still sort and compare.
    const QDateTime local = when.toOffsetFromUtc(when.offsetFromUtc());
    QString time = local.toString(Qt::ISODate);
    // With a zero offset the ISO text ends in "Z", which is rewritten to "+00:00" so every time
    // field has the same shape.
    if (time.endsWith(QLatin1Char('Z'))) {
        time.chop(1);
        time += QLatin1String("+00:00");
    }
    const QStringList fields = {
        time,
        escapeAuditField(operatorCode),
        escapeAuditField(record.command),
        files.isEmpty() ? QStringLiteral("-") : files.join(QLatin1Char('|')),
        escapeAuditField(record.range),
        escapeAuditField(record.counts),
        escapeAuditField(record.result)};
    return fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
}

bool appendAuditLine(const std::string& folder, const std::string& line, std::string* why) {
    const std::string path = folder + "/" + AuditLogName;
    // The log file is created with mode 0644 when it does not exist, and O_CLOEXEC keeps the
    // descriptor out of child processes.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (why) {
            *why = path + ": " + std::strerror(errno);
        }
        return false;
    }
    // One call, never a loop over the rest: with O_APPEND a second write could
    // land after another program's line and split this one in two.
    ssize_t written;
    do {
        written = ::write(fd, line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    // errno is saved before close(), which could overwrite it.
    const int writeErrno = errno;
    ::close(fd);
    // A write of 0 up to size-1 bytes counts as a failure and is reported as "short write".
    if (written != static_cast<ssize_t>(line.size())) {
        if (why) {
            *why = path + ": " +
                   (written < 0 ? std::strerror(writeErrno) : std::string("short write"));
        }
        return false;
    }
    return true;
}

void setAuditOperator(const QString& code) {
    currentOperator() = code;
}

QString auditOperator() {
    return currentOperator();
}

void setAuditLogEnabled(bool enabled) {
    enabledFlag() = enabled;
}

bool auditLogEnabled() {
    return enabledFlag();
}

void audit(const AuditRecord& record) {
    if (!auditLogEnabled()) {
        return;
    }
    const QString line = auditLine(record, QDateTime::currentDateTime(), auditOperator());
    std::string why;
    // The folder is the current directory, converted to a native path.
    if (!appendAuditLine(toNative(QDir::currentPath()), line.toStdString(), &why)) {
        qWarning("maintenance log not written: %s", why.c_str());
    }
}

QString auditRange(bool all, const std::optional<QDate>& from, const std::optional<QDate>& to) {
    if (all) {
        return QStringLiteral("all");
    }
    const auto iso = [](const std::optional<QDate>& d) {
        return d ? d->toString(Qt::ISODate) : QStringLiteral("?");
    };
    return iso(from) + QStringLiteral("..") + iso(to);
}

AuditScope::AuditScope(const QString& command, const QStringList& files, const QString& range)
    : m_record{command, files, range, QStringLiteral("-"), QStringLiteral("failed")},
      m_outer(innermostScope()) {
    innermostScope() = this;
}

AuditScope::~AuditScope() {
    // The scope pops itself first, so that any scope opened later links to the outer one. Marking
    // the outer scope as written suppresses its line. For example, Compact opens scope A and
    // Select opens scope B; B writes and flags A, then A writes nothing.
    innermostScope() = m_outer;
    if (!m_written) {
        audit(m_record);
    }
    if (m_outer) {
        m_outer->m_written = true;
    }
}

AuditScope* AuditScope::current() {
    return innermostScope();
}

void auditOk(const QString& counts) {
    if (AuditScope* scope = AuditScope::current()) {
        scope->ok(counts);
    }
}

void auditError(int number) {
    if (AuditScope* scope = AuditScope::current()) {
        scope->error(number);
    }
}

void auditCancelled() {
    if (AuditScope* scope = AuditScope::current()) {
        scope->cancelled();
    }
}

void AuditScope::ok(const QString& counts) {
    // Empty counts keep whatever setCounts() stored.
    if (!counts.isEmpty()) {
        m_record.counts = counts;
    }
    m_record.result = QStringLiteral("ok");
}

}  // namespace shell
