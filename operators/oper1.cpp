#include "operators/oper1.h"

#include <optional>
#include <string>

#include "operators/cripta/cripta.h"
#include "platform/db/recordset.h"
#include "shell/auditlog.h"
#include "shell/paths.h"

namespace operators {

namespace {

// The look-up criterion for one code. The code goes inside a quoted literal
// with every quote doubled, so a code such as O'Br is looked up as the text
// it is and can never end the literal early.
std::string codeCriterion(const QString& code) {
    QString literal = code;
    literal.replace(QLatin1Char('\''), QStringLiteral("''"));
    return "CodOperatore='" + literal.toStdString() + "'";
}

// Seeks the operator; true when the record set now stands on it.
bool seekOperator(shell::AppState& state, const QString& code) {
    db::Recordset& operators = state.OperatoriDbs.recordset();
    operators.FindFirst(codeCriterion(code));
    return !operators.NoMatch();
}

std::optional<QString> textField(const db::Recordset& record, const std::string& name) {
    std::optional<std::string> value = record.field(name);
    if (!value) {
        return std::nullopt;
    }
    return QString::fromStdString(*value);
}

}  // namespace

void SetSourceDb(shell::AppState& state, const QString& sourcePath) {
    state.OperatoriDbs.setDatabaseName("operator.mdb");
    state.EventiDbs.setDatabaseName(shell::toNative(sourcePath));
}

bool OperatorExists(shell::AppState& state, const QString& code) {
    return seekOperator(state, code);
}

bool CheckPassword(const shell::Context& ctx, const QString& code, const QString& password) {
    if (!seekOperator(ctx.state, code)) {
        return false;
    }
    const db::Recordset& record = ctx.state.OperatoriDbs.recordset();

    // A password or rights field without a value cannot grant a login.
    std::optional<QString> stored = textField(record, "Password");
    if (!stored) {
        return false;
    }
    QString decoded;
    Scramble(*stored, decoded);
    if (password.compare(decoded, Qt::CaseInsensitive) != 0) {
        return false;
    }

    const std::optional<QString> rights = textField(record, "Accessi");
    if (!rights) {
        return false;
    }
    // The fifth right is deleting events.
    const QString deleteRight = rights->mid(4, 1);
    ctx.main.setDeleteVisible(deleteRight.compare(QLatin1String("1"), Qt::CaseInsensitive) == 0);
    return true;
}

bool ValidateLogin(const shell::Context& ctx, const QString& code, const QString& password) {
    if (password.isEmpty() || code.isEmpty()) {
        return false;
    }
    if (code.size() != OperatorCodeLength) {
        return false;
    }
    if (!OperatorExists(ctx.state, code)) {
        return false;
    }
    if (!CheckPassword(ctx, code, password)) {
        return false;
    }
    // Whoever logged in answers for the commands that follow.
    shell::setAuditOperator(code);
    return true;
}

}  // namespace operators
