#include "app/sourcerule.h"

#include "events/rangefilter.h"
#include "operators/frmpassw.h"
#include "platform/db/recordset.h"
#include "shell/auditlog.h"
#include "shell/report.h"
#include "shell/sourcedbs.h"

namespace app {

namespace {

void sourceSelected(const shell::Context& ctx) {
    shell::MainView& main = ctx.main;
    main.setEnabled(shell::Command::Copy, true);
    main.setEnabled(shell::Command::Compact, true);
    main.setEnabled(shell::Command::Search, true);
    main.setEnabled(shell::Command::Delete, events::RangeValid(ctx));
    // A second, fresh check: an invalid range beeps once for each command.
    const bool valid = events::RangeValid(ctx);
    main.setEnabled(shell::Command::CopyEv, !main.sourceCaption().isEmpty() && valid);

    bool hasOperators = false;
    const bool read = shell::runReported(ctx.ui, [&] {
        const db::Recordset& operators = ctx.state.OperatoriDbs.recordset();
        hasOperators = !(operators.BOF() && operators.EOF_());
    });
    if (!read) {
        // Without the operators table nobody can be asked for a login, so
        // the source must not stay selected: release it and clear the
        // caption, which runs this rule again for no source.
        shell::runReported(ctx.ui, [&] { shell::CloseSourceDbs(ctx.state, main); });
        main.setSourceCaption(QString());
        return;
    }
    if (hasOperators) {
        operators::ShowLogin(ctx);
    }
}

void noSource(const shell::Context& ctx) {
    shell::MainView& main = ctx.main;
    main.setEnabled(shell::Command::Search, false);
    main.setEnabled(shell::Command::Copy, false);
    main.setEnabled(shell::Command::Compact, false);
    main.setEnabled(shell::Command::Delete, false);
    // RangeValid runs even though the caption decides: it beeps for an
    // invalid range like every other application of the rule.
    const bool valid = events::RangeValid(ctx);
    main.setEnabled(shell::Command::CopyEv, !main.sourceCaption().isEmpty() && valid);
}

}  // namespace

void LblSource_Change(const shell::Context& ctx) {
    // Another source (or none): nobody is logged in for it until the login
    // asked for below, if any, succeeds.
    shell::setAuditOperator(QString());
    if (ctx.main.sourceCaption().isEmpty()) {
        noSource(ctx);
    } else {
        sourceSelected(ctx);
    }
}

}  // namespace app
