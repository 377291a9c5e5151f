#pragma once

#include <QString>

#include "platform/db/datasource.h"
#include "platform/text/dates.h"

namespace shell {

// The program's shared state: the values the windows share and the data
// sources they work on. One object, made at start-up and handed to every
// window.
struct AppState {
    // Set by the selection dialog when a source was selected.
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

    // The language database. Nothing reads it; the start-up window still
    // opens it so that a language.mdb that cannot be opened is noted at
    // each start, and compaction and repair let go of it first.
    db::DataSource LingueDb{"Lingue", "lingue", false, true};

    // How dates are read and shown: the operator's locale.
    text::DateLocale Locale = text::DateLocale::fromEnvironment();

    AppState() { LingueDb.setDatabaseName("language.mdb"); }
};

}  // namespace shell
