#include "dbfiles/destfile.h"
#include "events/commands.h"
#include "shell/auditlog.h"

namespace events {

// Apart from the commands, so that the command line, which names its
// destination itself, does not take the destination dialog in with them.
void CopyEvButton_Click(const shell::Context& ctx) {
    // Written when the command ends before its destination is known.
    shell::AuditScope audit(QStringLiteral("copy-events"), {ctx.main.sourceCaption()},
                            AuditedRange(ctx));
    if (CommandRefused(ctx)) {
        return;
    }
    ctx.state.CopyEventsMode = true;
    // Cancel stores no name; a name left from an earlier use is never used.
    if (!dbfiles::ShowDestFile(ctx)) {
        audit.cancelled();
        return;
    }
    CopyEventsToDestination(ctx);
}

}  // namespace events
