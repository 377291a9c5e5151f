#include "platform/access/reader.h"

#include <fcntl.h>
#include <iconv.h>
#include <mdbtools.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/access/error.h"
#include "platform/access/jetdate.h"

namespace accessdb {

namespace {

constexpr long long kProgressEvery = 512;

std::string quoted(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + '"';
}

struct MdbClose {
    void operator()(MdbHandle* m) const { mdb_close(m); }
};
struct TableFree {
    void operator()(MdbTableDef* t) const { mdb_free_tabledef(t); }
};
struct SqliteClose {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Stmt = std::unique_ptr<sqlite3_stmt, StmtFinalize>;

// One line per message on the pipe to the parent; tabs and line ends inside
// a text become spaces so that the lines stay lines.
class Reporter {
public:
    explicit Reporter(int fd) : m_fd(fd) {}
    void send(std::string line) {
        for (char& c : line) {
            if (c == '\n' || c == '\r')
                c = ' ';
        }
        line += '\n';
        const char* p = line.data();
        size_t left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(m_fd, p, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                _exit(3);  // the parent is gone
            p += n;
            left -= static_cast<size_t>(n);
        }
    }

private:
    int m_fd;
};

struct Where {
    std::string table;
    long long row = 0;  // 1-based, 0 before the first row
    std::string text() const {
        if (table.empty())
            return "";
        return row > 0 ? " (table '" + table + "', row " + std::to_string(row) + ")"
                       : " (table '" + table + "')";
    }
};

// Jet 3 keeps texts as single bytes of the file's code page (Windows-1252
// when the header names none). Every byte maps to one character, and a byte
// the code page leaves undefined keeps its own number, as Windows and the
// program's own Windows-1252 converter do: scrambled passwords may use any
// byte and must come back byte for byte, where the library would put '?'.
class CodePage {
public:
    // False for a code page of two-byte characters, which the library reads.
    // Throws for one the system cannot convert.
    bool load(int number, const std::string& source) {
        if (number == 932 || number == 936 || number == 949 || number == 950 || number == 1361) {
            return false;
        }
        const std::string name = "CP" + std::to_string(number);
        const iconv_t cd = iconv_open("UTF-8", name.c_str());
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            throw ImportError(err::NotAccess, "'" + source + "' is written in code page " +
                                                  std::to_string(number) +
                                                  ", which this system cannot convert.");
        }
        for (unsigned b = 0; b < 256; ++b) {
            char in = static_cast<char>(b);
            char out[16];
            char* inPtr = &in;
            size_t inLeft = 1;
            char* outPtr = out;
            size_t outLeft = sizeof out;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
            // Flush: some code pages hold a letter back for a following accent.
            const size_t flushed = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
            if (rc == static_cast<size_t>(-1) || flushed == static_cast<size_t>(-1) ||
                outPtr == out) {
                m_utf8[b] = latin1(b);
            } else {
                m_utf8[b].assign(out, outPtr);
            }
        }
        iconv_close(cd);
        return true;
    }
    void append(std::string& out, const unsigned char* p, size_t n) const {
        for (size_t i = 0; i < n; ++i)
            out += m_utf8[p[i]];
    }

private:
    static std::string latin1(unsigned b) {
        if (b < 0x80)
            return std::string(1, static_cast<char>(b));
        return {static_cast<char>(0xC0 | (b >> 6)), static_cast<char>(0x80 | (b & 0x3F))};
    }
    std::array<std::string, 256> m_utf8;
};

const char* sqlType(int type) {
    switch (type) {
        case MDB_BOOL:
        case MDB_BYTE:
        case MDB_INT:
        case MDB_LONGINT:
            return "INTEGER";
        case MDB_FLOAT:
        case MDB_DOUBLE:
            return "REAL";
        case MDB_BINARY:
        case MDB_OLE:
            return "BLOB";
        // Currency and decimals as exact decimal text: a binary float would
        // change cents, and TEXT affinity keeps SQLite from turning them into one.
        default:
            return "TEXT";
    }
}

bool isSystemName(const char* name) {
    return strncasecmp(name, "MSys", 4) == 0;
}

long long littleEndian(const unsigned char* p, int n) {
    unsigned long long v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return static_cast<long long>(v);
}

class Writer {
public:
    Writer(const std::string& path) : m_path(path) {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        m_db.reset(raw);
        if (rc != SQLITE_OK)
            fail("cannot open");
        // A work file nobody else sees: no journal, no syncs while it fills.
        // The parent syncs it when complete; the rollback journal is what it
        // is opened with afterwards (only WAL would be kept in the file).
        exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; BEGIN");
    }
    void exec(const std::string& sql) {
        if (sqlite3_exec(m_db.get(), sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            fail(sql.substr(0, 200));
        }
    }
    Stmt prepare(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(m_db.get(), sql.c_str(), -1, &s, nullptr) != SQLITE_OK)
            fail(sql);
        return Stmt(s);
    }
    [[noreturn]] void fail(const std::string& what) {
        const int code = m_db ? sqlite3_errcode(m_db.get()) : SQLITE_CANTOPEN;
        const std::string msg = m_db ? sqlite3_errmsg(m_db.get()) : "out of memory";
        int number = err::IoError;
        if (code == SQLITE_FULL)
            number = err::DiskFull;
        if (code == SQLITE_CONSTRAINT)
            number = err::Corrupt;  // duplicate key in the file
        throw ImportError(number, "Writing '" + m_path + "' failed (" + msg + ") at " + what);
    }
    sqlite3* db() { return m_db.get(); }

private:
    std::string m_path;
    std::unique_ptr<sqlite3, SqliteClose> m_db;
};

void copyTable(MdbHandle* m, MdbCatalogEntry* entry, const CodePage* codePage, Writer& out,
               Reporter& report, Where& where) {
    const std::unique_ptr<MdbTableDef, TableFree> table(mdb_read_table(entry));
    if (!table || !mdb_read_columns(table.get())) {
        throw ImportError(err::Corrupt, "Cannot read the table definition" + where.text());
    }
    MdbTableDef* t = table.get();
    report.send("N\t" + std::to_string(t->num_rows));
    const unsigned ncols = t->num_cols;
    if (ncols == 0 || ncols > MDB_MAX_COLS || !t->columns || t->columns->len != ncols) {
        throw ImportError(err::Corrupt, "Damaged table definition" + where.text());
    }
    std::vector<MdbColumn*> cols(ncols);
    std::string create = "CREATE TABLE " + quoted(t->name) + " (";
    for (unsigned i = 0; i < ncols; ++i) {
        cols[i] = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
        create += (i ? ", " : "") + quoted(cols[i]->name) + " " + sqlType(cols[i]->col_type);
    }

    // Keys and indexes as declared; relationship entries (type 2) are not
    // indexes of this table's own.
    std::vector<std::string> indexSql;
    std::set<std::string> seen;
    mdb_read_indices(t);
    if (t->indices) {
        for (unsigned i = 0; i < t->indices->len; ++i) {
            const auto* idx = static_cast<MdbIndex*>(g_ptr_array_index(t->indices, i));
            if (idx->index_type == 2 || idx->num_keys == 0 || idx->num_keys > MDB_MAX_IDX_COLS) {
                continue;
            }
            std::string keys;
            bool valid = true;
            for (unsigned k = 0; k < idx->num_keys; ++k) {
                const int c = idx->key_col_num[k] - 1;
                if (c < 0 || c >= static_cast<int>(ncols))
                    valid = false;
                if (!valid)
                    break;
                keys += (k ? ", " : "") + quoted(cols[c]->name);
                if (idx->index_type != 1 && idx->key_col_order[k] == MDB_DESC)
                    keys += " DESC";
            }
            if (!valid)
                continue;
            if (idx->index_type == 1) {
                create += ", PRIMARY KEY (" + keys + ")";
                continue;
            }
            // Index names are the table's own in Access but the database's in
            // SQLite, so they carry the table's name.
            std::string name = std::string(t->name) + "_" + idx->name;
            while (!seen.insert(name).second)
                name += "_";
            indexSql.push_back(std::string("CREATE ") +
                               ((idx->flags & MDB_IDX_UNIQUE) ? "UNIQUE " : "") + "INDEX " +
                               quoted(name) + " ON " + quoted(t->name) + " (" + keys + ")");
        }
    }
    out.exec(create + ")");

    // Only what the library must turn into text is bound: binding makes it
    // format every value of the column (dates through the C library's time
    // functions), while numbers, dates, currency and single-byte texts are
    // read from their stored bytes here. Yes/no lives in the row's null mask
    // and objects need their stored header, so those are bound too. A memo
    // longer than a buffer would be cut, so that is an error, never a silent
    // loss; the size keeps the buffers of a wide table within a few MiB.
    auto boundAsText = [&](const MdbColumn* c) {
        switch (c->col_type) {
            case MDB_BYTE:
            case MDB_INT:
            case MDB_LONGINT:
            case MDB_FLOAT:
            case MDB_DOUBLE:
            case MDB_DATETIME:
            case MDB_MONEY:
            case MDB_BINARY:
            case MDB_BOOL:
                return false;
            case MDB_TEXT:
                return codePage == nullptr;
            default:
                return true;  // memo, objects, GUIDs, decimals, Jet 4 text
        }
    };
    unsigned wide = 0;
    for (const MdbColumn* c : cols)
        wide += boundAsText(c) ? 1 : 0;
    const size_t bindSize =
        std::clamp<size_t>((16u << 20) / std::max(wide, 1u), 64u << 10, 1u << 20);
    mdb_set_bind_size(m, bindSize);
    std::vector<std::unique_ptr<char[]>> buffers(ncols);
    std::vector<int> lengths(ncols, 0);
    bool hasObjects = false;
    for (unsigned i = 0; i < ncols; ++i) {
        hasObjects = hasObjects || cols[i]->col_type == MDB_OLE;
        if (cols[i]->col_type == MDB_BOOL) {
            buffers[i] = std::make_unique<char[]>(8);  // "0" or "1"
        } else if (boundAsText(cols[i])) {
            buffers[i] = std::make_unique_for_overwrite<char[]>(bindSize + 1);
        } else {
            continue;
        }
        mdb_bind_column(t, static_cast<int>(i + 1), buffers[i].get(), &lengths[i]);
    }

    std::string insert = "INSERT INTO " + quoted(t->name) + " VALUES (";
    for (unsigned i = 0; i < ncols; ++i)
        insert += i ? ",?" : "?";
    const Stmt stmt = out.prepare(insert + ")");

    const size_t pageSize = static_cast<size_t>(m->fmt->pg_size);
    std::vector<unsigned char> page(pageSize);
    long long written = 0;
    std::string textValue;
    mdb_rewind_table(t);
    while (mdb_fetch_row(t)) {
        ++where.row;
        // Following an object's chain reads other pages into the handle: the
        // stored bytes of such a row are read from a copy of its page.
        const unsigned char* rowPage = m->pg_buf;
        if (hasObjects) {
            std::memcpy(page.data(), m->pg_buf, pageSize);
            rowPage = page.data();
        }
        sqlite3_stmt* s = stmt.get();
        sqlite3_reset(s);
        sqlite3_clear_bindings(s);
        for (unsigned i = 0; i < ncols; ++i) {
            MdbColumn* c = cols[i];
            const int param = static_cast<int>(i + 1);
            const int start = c->cur_value_start;
            const int len = c->cur_value_len;
            if (c->col_type == MDB_BOOL) {
                // Yes/no lives in the row's null mask and is never empty.
                sqlite3_bind_int(s, param, buffers[i][0] == '1' ? 1 : 0);
                continue;
            }
            if (len <= 0)
                continue;  // an empty value stays NULL
            if (start < 0 || static_cast<size_t>(start) + static_cast<size_t>(len) > pageSize) {
                throw ImportError(err::Corrupt, "Damaged row" + where.text());
            }
            const unsigned char* raw = rowPage + start;
            auto needs = [&](int size) {
                if (len != size) {
                    throw ImportError(err::Corrupt, std::string("Damaged value of field '") +
                                                        c->name + "'" + where.text());
                }
            };
            switch (c->col_type) {
                case MDB_BYTE:
                    needs(1);
                    sqlite3_bind_int(s, param, raw[0]);
                    break;
                case MDB_INT:
                    needs(2);
                    sqlite3_bind_int(s, param, static_cast<int16_t>(littleEndian(raw, 2)));
                    break;
                case MDB_LONGINT:
                    needs(4);
                    sqlite3_bind_int(s, param, static_cast<int32_t>(littleEndian(raw, 4)));
                    break;
                case MDB_FLOAT: {
                    needs(4);
                    const auto bits = static_cast<uint32_t>(littleEndian(raw, 4));
                    float f;
                    std::memcpy(&f, &bits, 4);
                    sqlite3_bind_double(s, param, f);
                    break;
                }
                case MDB_DOUBLE:
                case MDB_DATETIME: {
                    needs(8);
                    const auto bits = static_cast<uint64_t>(littleEndian(raw, 8));
                    double d;
                    std::memcpy(&d, &bits, 8);
                    if (c->col_type == MDB_DOUBLE) {
                        sqlite3_bind_double(s, param, d);
                        break;
                    }
                    const std::optional<std::string> date = jetDateText(d);
                    if (!date) {
                        throw ImportError(err::Corrupt,
                                          std::string("Date out of range in field '") + c->name +
                                              "'" + where.text());
                    }
                    sqlite3_bind_text(s, param, date->c_str(), 19, SQLITE_TRANSIENT);
                    break;
                }
                case MDB_MONEY: {
                    needs(8);
                    const std::string money = currencyText(littleEndian(raw, 8));
                    sqlite3_bind_text(s, param, money.c_str(), static_cast<int>(money.size()),
                                      SQLITE_TRANSIENT);
                    break;
                }
                case MDB_BINARY:
                    sqlite3_bind_blob(s, param, raw, len, SQLITE_TRANSIENT);
                    break;
                case MDB_OLE: {
                    size_t size = 0;
                    void* blob = mdb_ole_read_full(m, c, &size);
                    if (!blob && size > 0) {
                        throw ImportError(err::Corrupt, std::string("Cannot read the object in '") +
                                                            c->name + "'" + where.text());
                    }
                    if (blob) {
                        sqlite3_bind_blob64(s, param, blob, size, SQLITE_TRANSIENT);
                        g_free(blob);
                    }
                    break;
                }
                case MDB_TEXT:
                    if (codePage) {
                        textValue.clear();
                        codePage->append(textValue, raw, static_cast<size_t>(len));
                        sqlite3_bind_text(s, param, textValue.data(),
                                          static_cast<int>(textValue.size()), SQLITE_TRANSIENT);
                        break;
                    }
                    [[fallthrough]];
                default: {
                    // Memo, Jet 4 text (Unicode, possibly compressed), GUIDs and
                    // decimals: the library's text, which is exact for these.
                    const int n = lengths[i];
                    if (n <= 0)
                        break;
                    if (static_cast<size_t>(n) >= bindSize) {
                        throw ImportError(err::Corrupt, std::string("Text of field '") + c->name +
                                                            "' longer than " +
                                                            std::to_string(bindSize) + " bytes" +
                                                            where.text());
                    }
                    sqlite3_bind_text(s, param, buffers[i].get(), n, SQLITE_TRANSIENT);
                }
            }
        }
        if (sqlite3_step(s) != SQLITE_DONE)
            out.fail("row " + std::to_string(where.row));
        ++written;
        if (where.row % kProgressEvery == 0)
            report.send("P\t" + std::to_string(where.row));
    }
    for (const std::string& sql : indexSql)
        out.exec(sql);
    report.send("C\t" + std::to_string(where.row) + "\t" + std::to_string(written));
}

// The whole reading. Throws ImportError.
void readInto(const std::string& source, const std::string& work, Reporter& report) {
    const std::unique_ptr<MdbHandle, MdbClose> mdb(mdb_open(source.c_str(), MDB_NOFLAGS));
    if (!mdb) {
        throw ImportError(err::Corrupt, "'" + source + "' cannot be read as an Access database.");
    }
    MdbHandle* m = mdb.get();
    CodePage table;
    const CodePage* codePage = nullptr;
    if (IS_JET3(m)) {
        const int number = m->f->code_page == 0 ? 1252 : m->f->code_page;
        if (table.load(number, source))
            codePage = &table;
        // Names, memos and two-byte texts are the library's to convert: from
        // the code page this variable names (its own default is 1252).
        mdb_iconv_close(m);
        setenv("MDB_JET3_CHARSET", ("CP" + std::to_string(number)).c_str(), 1);
        mdb_iconv_init(m);
    }
    mdb_set_boolean_fmt_numbers(m);
    GPtrArray* catalog = mdb_read_catalog(m, MDB_TABLE);
    if (!catalog) {
        throw ImportError(err::Corrupt, "'" + source + "' has a damaged table catalogue.");
    }
    Writer out(work);
    bool eventi = false;
    for (unsigned i = 0; i < catalog->len; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(catalog, i));
        if (entry->object_type != MDB_TABLE || !mdb_is_user_table(entry) ||
            isSystemName(entry->object_name)) {
            continue;
        }
        Where where{entry->object_name, 0};
        report.send(std::string("T\t") + entry->object_name);
        try {
            copyTable(m, entry, codePage, out, report, where);
        } catch (const ImportError& e) {
            throw ImportError(
                e.number(),
                "Import of '" + source + "' stopped: " + e.text() +
                    (e.text().find("(table '") == std::string::npos ? where.text() : ""));
        }
        if (strcasecmp(entry->object_name, "eventi") == 0)
            eventi = true;
    }
    if (eventi) {
        // The events table is searched by date everywhere in the program.
        sqlite3_stmt* probe = nullptr;
        sqlite3_prepare_v2(out.db(),
                           "SELECT 1 FROM pragma_table_info('eventi') WHERE name = "
                           "'dataevento' COLLATE NOCASE",
                           -1, &probe, nullptr);
        const Stmt hold(probe);
        if (probe && sqlite3_step(probe) == SQLITE_ROW) {
            out.exec("CREATE INDEX IF NOT EXISTS idx_eventi_dataevento ON eventi (dataevento)");
        }
    }
    out.exec("COMMIT");
}

}  // namespace

int readAccess(const std::string& source, const std::string& work, int fd) {
    // libmdb talks on stdout and stderr about what it cannot read; the
    // importing side says it, and its own output (the command line's) stays
    // its own.
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        ::close(null);
    }
    Reporter report(fd);
    try {
        readInto(source, work, report);
        struct rusage usage {};
        getrusage(RUSAGE_SELF, &usage);
        report.send("K\t" + std::to_string(usage.ru_maxrss));
        return 0;
    } catch (const ImportError& e) {
        report.send("E\t" + std::to_string(e.number()) + "\t" + e.text());
    } catch (const std::exception& e) {
        report.send("E\t" + std::to_string(err::Internal) + "\t" + e.what());
    }
    return 1;
}

}  // namespace accessdb
