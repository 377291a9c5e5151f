#pragma once

#include <QString>

#include "platform/db/datasource.h"
#include "platform/text/dates.h"

namespace shell {

// The program's shared state: the module-level values the windows share and
// the data environment (the data sources of the main window and of the base
// window). One object, made at start-up and handed to every window.
struct AppState {
    // Mode of the selection dialog: 1 select source, 3 repair, 4 compact.
    short OpenMode = 0;
    // Set by the selection dialog in mode 1 when the selection succeeded.
    bool SourceSelected = false;
    // Which command the destination dialog serves: true Copy Events.
    bool CopyEventsMode = false;
    // Destination of Copy Events, stored by the destination dialog.
    QString DestFileName;
    // Outer size of the base window in twips: the reference area of dialogs.
    float BaseWidth = 0;
    float BaseHeight = 0;

    // Data sources of the main window.
    db::DataSource OperatoriDbs{"Operatori Source", "Operatori", true, false};
    db::DataSource EventiDbs{"Eventi Source", "Eventi", true, false};
    db::DataSource EventiDb{"Eventi Target", "eventi", true, false};

    // Data sources of the base window; only LingueDb names a database.
    db::DataSource OperatoriDb{"Operatori", "Operatori", false, false};
    db::DataSource Eventi42Db{"4+2", "Ev42", false, false};
    db::DataSource EventiBaseDb{"Eventi", "eventi", true, false};
    db::DataSource SensoriDb{"Sensori", "sensori", false, false};
    db::DataSource PerifericheDb{"Periferiche", "Periferiche", false, false};
    db::DataSource LingueDb{"Lingue", "lingue", false, true};
    db::DataSource ConfigDb{"Config", "config", false, false};

    // How dates are read and shown: the operator's locale.
    text::DateLocale Locale = text::DateLocale::fromEnvironment();

    AppState() { LingueDb.setDatabaseName("language.mdb"); }
};

}  // namespace shell
