// cmltool commands of the Internet command library: listing its index,
// importing one of its remotes into a library, and submitting remotes.
//
// Each command first fetches the library's configuration from the
// configuration URL (--config-url, else the setting "Internet"/"Config URL"
// of the library editor's tree, else the public address). An incomplete
// configuration, or a server that no longer serves this version, fails the
// command; a server that announces a newer version gets one line on
// standard error and the command goes on. --verbose prints each connection
// phase on standard error.
//
// An import downloads the library file to a temporary file and checks every
// remote against the target before it writes any, so a failed download or
// a refusal leaves the library as it was. A submission builds its own
// temporary library of the named remotes; the library given is only read.
#include <QCoreApplication>

#include <iostream>
#include <optional>

#include "LibraryAccess.h"
#include "base/Cp1252.h"
#include "codewell/Messages.h"
#include "codewell/internet/InternetExchange.h"
#include "codewell/internet/InternetMessages.h"
#include "codewell/internet/TempFile.h"
#include "desktop/SettingsStore.h"
#include "tools/Args.h"
#include "tools/Command.h"
#include "tools/Json.h"

namespace {

using namespace kv::tools;
using namespace kv::tools::cml;
using namespace kv::codewell::internet;
using kv::codewell::codewellError;
using kv::codewell::codewellText;
using kv::ircode::Library;
using kv::ircode::RemoteKey;
using kv::ircode::RemoteRecord;

// The library editor's program tree, where its configuration URL is kept.
constexpr std::string_view kLibraryEditorProgramKey = "Codewell";

// QtNetwork wants an application object on the thread that uses sockets.
void ensureApplication() {
    // Returns at once when an application object already exists. Otherwise it builds one: argc and
    // argv are static because the application object keeps referring to them for as long as it
    // lives.
    if (QCoreApplication::instance()) return;
    static int argc = 1;
    static char name[] = "cmltool";
    static char* argv[] = {name, nullptr};
    // A function-local static, so it is built on the first call only and lives until the program
    // exits.
    static QCoreApplication app(argc, argv);
}

// Shared by every command here: connect fills configUrl and session, readConfiguration fills
// config, and readIndex and the commands read config afterwards. Using config before
// readConfiguration gives whatever a default InternetConfig holds.
struct Connection {
    std::string configUrl;
    std::unique_ptr<InternetSession> session;
    InternetConfig config;
};

// Takes --config-url and --verbose; connects and reads the configuration.
Connection connect(Args& a) {
    // Each command calls this before a.finish, so --verbose and --config-url are consumed here and
    // not reported as unknown options.
    Connection c;
    const bool verbose = a.flag("--verbose");
    if (auto url = a.option("--config-url")) {
        c.configUrl = *url;
    } else {
        // The settings store is consulted only when --config-url is absent.
        kv::desktop::SettingsStore store;
        c.configUrl = configUrlSetting(store, kLibraryEditorProgramKey);
    }
    // The phase callback captures verbose by value and prints only when it is set.
    c.session = std::make_unique<InternetSession>(
        [verbose](Phase p) {
            if (verbose) std::cerr << "cmltool: " << codewellText(statusMessage(p)) << "\n";
        },
        nullptr);
    return c;
}

// Every command calls this after its own argument checks, so a usage error never touches the
// network.
void readConfiguration(Connection& c) {
    ensureApplication();
    {
        // The block limits the temporary file to the download and parse, ending its scope before
        // the checks below.
        TempFile file("IRC");
        c.session->downloadToFile(c.configUrl, file.path());
        const kv::Bytes text = readFileBytes(file.path());
        c.config = InternetConfig::parse(std::string(text.begin(), text.end()));
    }
    // An incomplete configuration fails before the protocol is looked at.
    if (!c.config.complete()) throw codewellError(kMsgInternetUnavailable);
    // Only MustUpdate stops the command; NewerAvailable prints one line and goes on, as Current
    // does.
    switch (c.config.protocolCheck()) {
    case ProtocolCheck::MustUpdate:
        throw codewellError(kMsgInternetMustUpdate);
    case ProtocolCheck::NewerAvailable:
        std::cerr << "cmltool: NewerAvailable: the server's newest protocol is " << c.config.curProtoVer
                  << ", this client speaks " << kClientProtocolVersion << "\n";
        break;
    case ProtocolCheck::Current:
        break;
    }
}

InternetIndex readIndex(Connection& c) {
    // Unlike the configuration, the index is downloaded into memory from the URL the configuration
    // names.
    const kv::Bytes text = c.session->download(c.config.libIndex);
    return InternetIndex::parse(std::string(text.begin(), text.end()));
}

const char* reasonName(SkipReason r) {
    switch (r) {
    case SkipReason::EmptyField: return "empty field";
    case SkipReason::FieldTooLong: return "field too long";
    case SkipReason::TooFewFields: return "too few fields";
    case SkipReason::Duplicate: return "duplicate";
    }
    // Reached only for a value outside the four named reasons.
    return "?";
}

// Text output is one tab-separated line per remote, walking manufacturers, then types, then
// remotes. Skipped index lines go to standard error and never change the exit status.
int runIndex(Args& a) {
    Connection c = connect(a);
    const bool json = a.flag("--json");
    a.finish(0, 0);
    readConfiguration(c);
    const InternetIndex index = readIndex(c);
    if (!json) {
        for (const auto& m : index.manufacturers())
            for (const auto& t : m.types)
                for (const auto& e : t.remotes)
                    std::cout << out(e.manufacturer) << "\t" << out(e.type) << "\t" << out(e.model) << "\t"
                              << out(e.fileName) << "\t" << out(e.sizeKb) << " KB\t" << out(e.dateUploaded) << "\n";
        // The field number is printed only when it is nonzero.
        for (const auto& s : index.skipped())
            std::cerr << "cmltool: index line " << s.line << " skipped: " << reasonName(s.reason)
                      << (s.field ? " (field " + std::to_string(s.field) + ")" : std::string()) << "\n";
        return 0;
    }
    // Stored names are converted by out before being quoted as JSON.
    auto field = [](const char* name, const std::string& stored) {
        return std::string("\"") + name + "\": " + jsonString(out(stored));
    };
    std::cout << "{\"remotes\": [";
    bool first = true;
    for (const auto& m : index.manufacturers())
        for (const auto& t : m.types)
            for (const auto& e : t.remotes) {
                // The first remote is preceded by a newline and each later one by a comma and
                // newline. With two remotes the output reads "[\n  {…},\n  {…}\n]".
                std::cout << (first ? "\n" : ",\n") << "  {" << field("manufacturer", e.manufacturer) << ", "
                          << field("type", e.type) << ", " << field("model", e.model) << ", "
                          << field("file", e.fileName) << ", " << field("url", combineUrl(c.config.libFilePrefix, e.fileName))
                          << ", " << field("sizeKb", e.sizeKb) << ", " << field("date", e.dateUploaded) << ", "
                          << field("equipmentModel", e.equipmentModel) << ", " << field("remoteModel", e.remoteModel)
                          << ", " << field("uploader", e.uploader) << ", " << field("comments", e.comments) << "}";
                first = false;
            }
    // If no remote was printed, first is still true and the array closes as "[]".
    std::cout << (first ? "" : "\n") << "], \"skipped\": [";
    first = true;
    for (const auto& s : index.skipped()) {
        // Unlike the text output, each skipped entry always carries its field, even when it is 0.
        std::cout << (first ? "" : ", ") << "{\"line\": " << s.line << ", \"reason\": " << jsonString(reasonName(s.reason))
                  << ", \"field\": " << s.field << "}";
        first = false;
    }
    std::cout << "]}\n";
    return 0;
}

int runImport(Args& a) {
    // The three positional arguments are the manufacturer, type and model sought; the target
    // library comes only from --into.
    Connection c = connect(a);
    const auto into = a.option("--into");
    const bool replace = a.flag("--replace");
    auto o = writeOptions(a);
    a.finish(3, 3);
    if (!into) throw UsageError("--into LIB is needed");
    const RemoteKey key = keyArgs(a, 0);
    readConfiguration(c);
    const InternetIndex index = readIndex(c);
    const IndexEntry* entry = nullptr;
    // A linear, case-insensitive Windows-1252 comparison with no break, so when several entries
    // match, the last one wins.
    for (const auto& m : index.manufacturers())
        for (const auto& t : m.types)
            for (const auto& e : t.remotes)
                if (kv::cp1252::equalNoCase(e.manufacturer, key.manufacturer) &&
                    kv::cp1252::equalNoCase(e.type, key.type) && kv::cp1252::equalNoCase(e.model, key.model))
                    entry = &e;
    // A missing entry fails before the library file is downloaded.
    if (!entry) fail(kMsgInternetNoRemote, {keyText(key)});

    // Everything is read before the library is opened for writing.
    const std::string url = combineUrl(c.config.libFilePrefix, entry->fileName);
    TempFile file("IRL");
    c.session->downloadToFile(url, file.path());
    std::vector<RemoteRecord> remotes;
    {
        // The inner block closes the downloaded library before the target is opened.
        auto source = openForReading(file.path());
        for (const RemoteKey& k : source->remotes()) remotes.push_back(fetchExisting(*source, k));
    }
    // The target is opened for writing only after the download and every read have succeeded.
    auto lib = openForWriting(*into, o);
    // Every remote is checked before any is written, so without --replace a single clash leaves
    // the target unchanged.
    if (!replace)
        for (const auto& r : remotes)
            if (lib->exists({r.manufacturer, r.type, r.model}))
                fail(kMsgImportRemoteExists, {keyText({r.manufacturer, r.type, r.model})});
    for (const auto& r : remotes) {
        writeRemote(*lib, r);
        std::cout << keyText({r.manufacturer, r.type, r.model}) << "\t" << r.functions.size() << " functions\n";
    }
    // Counts remotes; unlike the file import, it does not total their functions.
    std::cout << "imported " << remotes.size() << " remotes from " << url << "\n";
    return 0;
}

// "EQUIPMENT|REMOTE|COMMENTS": the first two '|' separate the fields, so the
// comments may hold more.
RemoteDescription describe(const RemoteKey& k, const std::string& text) {
    // Worked through: "TV|RC-5|old" gives "TV", "RC-5" and "old". "A|B|c|d" keeps "c|d" as
    // comments. "A|B" gives remote model "B", because with second at npos the substr length runs
    // past the end and is clipped. "TV" alone sets only the equipment model.
    RemoteDescription d = RemoteDescription::of(k.manufacturer, k.type, k.model);
    const auto first = text.find('|');
    d.equipmentModel = kv::cp1252::nameFromUtf8(text.substr(0, first), "equipment model");
    if (first == std::string::npos) return d;
    const auto second = text.find('|', first + 1);
    d.remoteModel = kv::cp1252::nameFromUtf8(text.substr(first + 1, second - (first + 1)), "remote model");
    if (second != std::string::npos) d.comments = kv::cp1252::nameFromUtf8(text.substr(second + 1), "comments");
    return d;
}

// Descriptions pair with remotes by position. Fewer descriptions than remotes is allowed: the rest
// are described from empty text.
int runSubmit(Args& a) {
    Connection c = connect(a);
    const auto groups = a.optionGroups("--remote", 3);
    const auto texts = a.options("--description");
    const bool fromSettings = a.flag("--user-info-from-settings");
    a.finish(1, 1);
    if (groups.empty()) throw UsageError("at least one --remote MFR TYPE MODEL is needed");
    if (texts.size() > groups.size()) throw UsageError("more --description than --remote");

    std::vector<RemoteKey> keys;
    std::vector<RemoteDescription> descriptions;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        keys.push_back(keyArgs(groups[i][0], groups[i][1], groups[i][2]));
        descriptions.push_back(describe(keys.back(), i < texts.size() ? texts[i] : std::string()));
    }
    // Contact details stay default-constructed unless --user-info-from-settings is given.
    UserInfo user;
    if (fromSettings) {
        kv::desktop::SettingsStore store;
        user = loadUserInfo(store);
    }

    // The remotes go into a library of their own, as the library editor sends them.
    TempFile library("IRX");
    {
        // The remotes are fetched, and the source is closed, before the temporary library is
        // created.
        std::vector<RemoteRecord> remotes;
        {
            auto source = openForReading(a.pos(0));
            for (const RemoteKey& k : keys) remotes.push_back(fetchExisting(*source, k));
        }
        // Creation, each write, the close and an open failure are all reported as one message.
        if (!Library::create(library.path(), 0)) throw codewellError(kv::codewell::kMsgTempLibraryFailed);
        try {
            Library target(library.path(), kv::ircode::kOpenReadWrite, false);
            for (const RemoteRecord& r : remotes)
                if (!target.write(r)) throw codewellError(kv::codewell::kMsgTempLibraryFailed);
            if (!target.close()) throw codewellError(kv::codewell::kMsgTempLibraryFailed);
        } catch (const kv::ircode::LibraryOpenError&) {
            throw codewellError(kv::codewell::kMsgTempLibraryFailed);
        }
    }
    // The bytes are read after target has closed, so they are the finished file. Its size is
    // passed to the user block as 32 bits.
    const kv::Bytes data = readFileBytes(library.path());
    const kv::Bytes block = buildUserBlock(descriptions, user, std::uint32_t(data.size()));

    // The configuration is fetched only after the local library is built, so local failures cost
    // no connection.
    readConfiguration(c);
    c.session->post(c.config.submitHost, c.config.submitScript, buildSubmissionBody(data, block));
    std::cout << "submitted " << keys.size() << " remotes (" << data.size() << " bytes of library) to "
              << c.config.submitHost << "\n";
    return 0;
}

// These command names contain a space; the usage strings repeat the options that connect reads.
CommandRegistration regIndex{{"internet index", "[--json] [--config-url URL] [--verbose]",
                              "lists the remotes of the Internet command library", runIndex}};
CommandRegistration regImport{
    {"internet import", "MFR TYPE MODEL --into LIB [--replace] [--extra-space N] [--admin] [--config-url URL] [--verbose]",
     "adds the remotes of an Internet library entry to LIB (nothing is written when any download or check fails)",
     runImport}};
CommandRegistration regSubmit{
    {"internet submit",
     "LIB --remote MFR TYPE MODEL [--remote ...] [--description EQUIPMENT|REMOTE|COMMENTS]... "
     "[--user-info-from-settings] [--config-url URL] [--verbose]",
     "submits remotes of LIB to the Internet command library; the n-th --description describes the n-th remote "
     "(equipment model, remote model and comments, separated by '|'); the contact details are sent only with "
     "--user-info-from-settings",
     runSubmit}};

}  // namespace
