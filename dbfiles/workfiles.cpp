#include "dbfiles/workfiles.h"
#include "shell/paths.h"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>

namespace dbfiles {

namespace {

// One line of the lock file: a work name and either the identity of the file
// we made under it, or (pending) the moment just before we create one.
struct Record {
    std::string name;
    bool pending = false;
    files::FileId id;
    long long since = 0;
};

// The hold of this process. The folder is the current directory, which this
// program never changes, so one hold serves every command.
struct Hold {
    std::unique_ptr<files::LockFile> lock;
    int depth = 0;
    std::vector<Record> records;
    std::vector<std::vector<std::string>> keeps;  // one list per nested hold
};

Hold& hold() {
    static Hold h;
    return h;
}

long long now() {
    struct timespec ts {};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

// Ends the records in the lock file; see files::LockFile::write.
const char* const kEndMark = "end";

// A partial file beside a destination is recorded under "part:" and its
// path in hexadecimal, so that any byte of the path survives the line format.
const char* const kPartialTag = "part:";

std::string partialToken(const std::string& path) {
    static const char digits[] = "0123456789abcdef";
    std::string token = kPartialTag;
    for (const unsigned char c : path) {
        token += digits[c >> 4];
        token += digits[c & 15];
    }
    return token;
}

// The path a "part:" record stands for, when it is one and the path has the
// form of a partial file (".NAME.part-XXXXXX"): nothing else is ever deleted
// on the strength of such a record.
std::optional<std::string> partialOf(const Record& r) {
    const std::string& token = r.name;
    const size_t tag = std::strlen(kPartialTag);
    if (token.compare(0, tag, kPartialTag) != 0 || (token.size() - tag) % 2 != 0) {
        return std::nullopt;
    }
    std::string path;
    for (size_t i = tag; i < token.size(); i += 2) {
        const auto nibble = [](char c) -> int {
            if (c >= '0' && c <= '9') {
                return c - '0';
            }
            return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        const int hi = nibble(token[i]);
        const int lo = nibble(token[i + 1]);
        if (hi < 0 || lo < 0) {
            return std::nullopt;
        }
        path += static_cast<char>(hi * 16 + lo);
    }
    const std::string base = files::baseName(path);
    const size_t mark = base.rfind(".part-");
    if (path.find('\0') != std::string::npos || base.size() < 8 || base[0] != '.' ||
        mark == std::string::npos || mark == 0 || base.size() != mark + 12) {
        return std::nullopt;
    }
    for (size_t i = mark + 6; i < base.size(); ++i) {
        if (!std::isalnum(static_cast<unsigned char>(base[i]))) {
            return std::nullopt;
        }
    }
    return path;
}

// The file a record is about: the work name, or the partial file's path.
std::string fileOf(const Record& r) {
    return partialOf(r).value_or(r.name);
}

std::vector<Record> parse(const std::string& text) {
    std::vector<Record> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line == kEndMark) {
            break;  // what follows is the tail of an older, longer text
        }
        std::istringstream words(line);
        Record r;
        std::string kind;
        if (!(words >> r.name >> kind)) {
            continue;
        }
        if (kind == "pending") {
            r.pending = true;
            if (!(words >> r.since)) {
                continue;
            }
        } else {
            std::istringstream dev(kind);
            if (!(dev >> r.id.dev) || !(words >> r.id.ino)) {
                continue;
            }
        }
        // Only the fixed names and the intents to write a partial file
        // beside a destination are ever recorded; anything else in the file
        // is not ours to act on.
        if (r.name == kCompacted || r.name == kKeptOld || r.name == kTempEvents ||
            (r.pending && partialOf(r))) {
            out.push_back(r);
        }
    }
    return out;
}

void save() {
    std::ostringstream out;
    for (const Record& r : hold().records) {
        out << r.name << ' ';
        if (r.pending) {
            out << "pending " << r.since << '\n';
        } else {
            out << r.id.dev << ' ' << r.id.ino << '\n';
        }
    }
    out << kEndMark << '\n';
    hold().lock->write(out.str());
}

// Whether the file under `name` is one we made: its identity is recorded for
// that name, or it was born after we recorded the intent to create it under
// that name (a run killed while the engine wrote it had no chance to record
// more). On a file system that keeps no creation time, the intent alone must
// do: nobody else could use the name while the lock was held.
bool provedOurs(const std::string& name, const std::vector<Record>& records) {
    const auto fi = files::info(name);
    if (!fi) {
        return false;
    }
    for (const Record& r : records) {
        if (r.name != name) {
            continue;  // an identity proves a file only under the name it was recorded for
        }
        if (!r.pending && r.id == fi->id) {
            return true;
        }
        if (r.pending && (!fi->born || *fi->born >= r.since)) {
            return true;
        }
    }
    return false;
}

// Deleting `name` would lose a file the program holds or writes: the name is
// that file's own entry, or the file's only name.
bool isKept(const std::string& name) {
    const auto fi = files::info(name);
    for (const auto& keep : hold().keeps) {
        for (const std::string& k : keep) {
            if (files::sameEntry(name, k)) {
                return true;
            }
            if (fi && files::sameFile(name, k) && fi->links <= 1) {
                return true;
            }
        }
    }
    return false;
}

void forget(const std::string& name) {
    auto& rs = hold().records;
    rs.erase(std::remove_if(rs.begin(), rs.end(), [&](const Record& r) { return r.name == name; }),
             rs.end());
}

QString busyMessage() {
    return QStringLiteral("Another copy of the program is working in ") + WorkFiles::folder() +
           QStringLiteral(". Try again when it has finished.");
}

QString notOursMessage(const char* name) {
    return QString::fromUtf8(name) + QStringLiteral(" in ") + WorkFiles::folder() +
           QStringLiteral(
               " was not made by this program, so it is left as it is. Move or rename "
               "it, then try again.");
}

// A copy killed half way leaves the file layer's hidden partial file beside
// its target (".NAME.part-XXXXXX"): ours when it was born after we recorded
// the intent to create NAME.
void clearPartialCopies(const std::vector<Record>& earlier) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(".", ec)) {
        const std::string file = entry.path().filename().string();
        for (const Record& r : earlier) {
            const std::string prefix = "." + r.name + ".part-";
            if (!r.pending || file.size() != prefix.size() + 6 || file.rfind(prefix, 0) != 0) {
                continue;
            }
            const auto fi = files::info(file);
            if (fi && fi->born && *fi->born >= r.since && !isKept(file)) {
                try {
                    files::deleteFile(file);
                } catch (const files::FsError&) {
                    // Hidden and harmless; the next run tries again.
                }
            }
            break;
        }
    }
}

// A partial file a run killed while it wrote beside a destination left:
// ours when born after the intent to create it was recorded (its name is
// random and was created exclusively, so without a creation time the
// intent alone proves it).
void clearPartialsBesideDestinations(const std::vector<Record>& earlier) {
    for (const Record& r : earlier) {
        const auto path = partialOf(r);
        if (!path) {
            continue;
        }
        const auto fi = files::info(*path);
        if (fi && (!fi->born || *fi->born >= r.since) && !isKept(*path)) {
            try {
                files::deleteFile(*path);
            } catch (const files::FsError&) {
                continue;  // the record stays: the next run tries again
            }
        }
        forget(r.name);
    }
}

// Clears what interrupted runs of this program left, as the lock file proves.
void clearProvenLeftovers() {
    const std::vector<Record> earlier = hold().records;
    clearPartialCopies(earlier);
    clearPartialsBesideDestinations(earlier);
    for (const char* name : {kCompacted, kKeptOld, kTempEvents}) {
        if (files::exists(name) && provedOurs(name, earlier) && !isKept(name)) {
            try {
                files::deleteFile(name);
            } catch (const files::FsError&) {
                continue;  // still ours: keep the record and try next time
            }
        }
        // Whatever is still there is not ours (or is a kept file): never
        // act on it later on the strength of an old record.
        if (!files::exists(name) || !provedOurs(name, earlier) || isKept(name)) {
            forget(name);
        }
    }
    save();
}

}  // namespace

QString WorkFiles::folder() {
    try {
        return shell::fromNative(files::currentDir());
    } catch (const files::FsError&) {
        return QStringLiteral(".");
    }
}

WorkFiles::WorkFiles(std::vector<std::string> keep) {
    Hold& h = hold();
    if (h.depth > 0) {
        ++h.depth;
        h.keeps.push_back(std::move(keep));
        return;
    }
    h.lock = files::LockFile::tryLock(kWorkLock);
    if (!h.lock) {
        throw WorkRefused(busyMessage());
    }
    h.depth = 1;
    h.keeps = {std::move(keep)};
    h.records = parse(h.lock->read());
    try {
        clearProvenLeftovers();
    } catch (...) {
        h.lock.reset();
        h.depth = 0;
        h.keeps.clear();
        throw;
    }
}

WorkFiles::~WorkFiles() {
    Hold& h = hold();
    h.keeps.pop_back();
    if (--h.depth > 0) {
        return;
    }
    // A record of a file that is gone proves nothing any more.
    auto& rs = h.records;
    rs.erase(std::remove_if(rs.begin(), rs.end(),
                            [](const Record& r) { return !files::exists(fileOf(r)); }),
             rs.end());
    try {
        // With nothing left to prove, the lock file goes too; a record left
        // behind lets the next run clear the rest.
        if (h.records.empty()) {
            h.lock->remove();
        } else {
            save();
        }
    } catch (const files::FsError&) {
        // The lock is dropped anyway; a stale record only proves more.
    }
    h.lock.reset();
    h.records.clear();
}

void WorkFiles::claim(const char* name) {
    if (files::exists(name)) {
        if (!ours(name) || isKept(name)) {
            throw WorkRefused(notOursMessage(name));
        }
        remove(name);
    }
    forget(name);
    // The name is free now, so whatever is born under it from here on is
    // ours. File systems stamp creation with a coarse clock that may lag
    // this one by a tick: the intent is dated a little early.
    hold().records.push_back({name, true, {}, now() - 2});
    save();
}

void WorkFiles::claimPartial(const std::string& path) {
    const std::string token = partialToken(std::filesystem::absolute(path).string());
    forget(token);
    // Dated a little early, as in claim().
    hold().records.push_back({token, true, {}, now() - 2});
    save();
}

void WorkFiles::forgetPartial(const std::string& path) noexcept {
    try {
        forget(partialToken(std::filesystem::absolute(path).string()));
        save();
    } catch (...) {
        // A stale record proves only a file that is gone.
    }
}

void WorkFiles::record(const char* name, const files::FileId& id) {
    forget(name);
    hold().records.push_back({name, false, id, 0});
    save();
}

void WorkFiles::expect(const char* name, const files::FileId& id) {
    hold().records.push_back({name, false, id, 0});
    save();
}

void WorkFiles::settle(const char* name) {
    const auto fi = files::info(name);
    forget(name);
    if (fi) {
        hold().records.push_back({name, false, fi->id, 0});
    }
    save();
}

bool WorkFiles::ours(const char* name) const {
    return provedOurs(name, hold().records);
}

void WorkFiles::remove(const char* name) {
    if (files::exists(name)) {
        if (!ours(name) || isKept(name)) {
            throw WorkRefused(notOursMessage(name));
        }
        files::deleteFile(name);
        files::syncParentDir(name);
    }
    forget(name);
    save();
}

void WorkFiles::drop(const char* name) noexcept {
    try {
        remove(name);
    } catch (...) {
        // Left for the next run, which proves it ours or leaves it alone.
    }
}

}  // namespace dbfiles
