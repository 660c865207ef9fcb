/*
 * Moves the open configuration between its INI document and its two direction tables, and runs the
 * checks of that document. Reading fills a separate TransitConfiguration and swaps it in only when
 * nothing threw; writing builds a new document and leaves this object alone. Checks run on
 * detached threads that share the document and report through shared futures, so no check thread
 * touches the object itself. SetDocument clears the current future, which lets the next document
 * be checked afresh.
 */
#include "config/opened_configuration.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "config/configuration_io.h"
#include "config/file_io.h"

namespace ats {
namespace {

// Looks at every slot from 1 to kMaxDirections and throws at the first name over the limit,
// counted in bytes: 65536 passes, 65537 does not.
template <class Table>
void refuseUnshownName(const Table& table, const char* kind) {
    for (int k = 1; k <= kMaxDirections; ++k) {
        const std::string& name = table[k].Name;
        if (name.size() <= OpenedConfiguration::kMaxShownName) continue;
        throw std::runtime_error(std::string("Имя ") + kind + " направления №" + std::to_string(k) +
                                 " длиной " + std::to_string(name.size()) +
                                 " байт не может быть показано (не более " +
                                 std::to_string(OpenedConfiguration::kMaxShownName) +
                                 " байт). Проверить файл можно командой ats-config check.");
    }
}

}  // namespace

OpenedConfiguration::~OpenedConfiguration() {
    WaitForDocumentChecks();
}

void OpenedConfiguration::Rename(const std::string& name, std::string fileHost,
                                 std::string registrationPath) {
    currentFile_.PreviousName = currentFile_.CurrentName;
    currentFile_.CurrentName = name;
    currentFile_.FileHost = std::move(fileHost);
    currentFile_.RegistrationPath = std::move(registrationPath);
}

// The futures stay behind: a snapshot has no checks of its own, so destroying one waits for
// nothing.
std::shared_ptr<const OpenedConfiguration> OpenedConfiguration::Snapshot() const {
    auto copy = std::make_shared<OpenedConfiguration>();
    for (int k = 1; k <= kMaxDirections; ++k) {
        copy->incoming_[k] = incoming_[k];
        copy->outgoing_[k] = outgoing_[k];
    }
    copy->document_ = document_;
    copy->currentFile_ = currentFile_;
    copy->isIdentifier_ = isIdentifier_;
    copy->database_ = database_;
    copy->modified_ = modified_;
    copy->foreignFile_ = foreignFile_;
    return copy;
}

void OpenedConfiguration::ReadConfiguration() {
    if (!document_) return;
    // ReadTables throws before TakeTables is entered, which keeps the old tables on failure. After
    // the swap they sit in the temporary and are freed at the end of this statement.
    TakeTables(*ReadTables(*document_));
}

std::unique_ptr<TransitConfiguration> OpenedConfiguration::ReadTables(const IniDocument& document) {
    auto read = std::make_unique<TransitConfiguration>();
    ats::ReadConfiguration(document, read->incoming, read->outgoing);
    refuseUnshownName(read->incoming, "входящего");
    refuseUnshownName(read->outgoing, "исходящего");
    return read;
}

void OpenedConfiguration::TakeTables(TransitConfiguration& read) {
    std::swap(incoming_, read.incoming);
    std::swap(outgoing_, read.outgoing);
}

std::unique_ptr<IniDocument> OpenedConfiguration::WriteConfiguration(const std::string& target,
                                                                     bool toDatabase) const {
    // A copy keeps everything, and no file that happens to bear an office's
    // name finds its way into the database.
    auto document =
        toDatabase ? std::make_unique<IniDocument>() : std::make_unique<IniDocument>(target);
    // An existing target file keeps its own text. A new file or a database text copies the open
    // document, or starts with no copied text when OpenDocument gives null, as it does while
    // CurrentName is empty.
    if ((toDatabase || !FileExists(target)) && OpenDocument())
        document->parseTextOf(*OpenDocument());
    // The comments of the file written over are not written: the document
    // that stands for it from now on holds none.
    document->forgetCommentLines();
    ats::WriteConfiguration(*document, incoming_, outgoing_);
    return document;
}

std::shared_future<DocumentCheck> OpenedConfiguration::CheckDocument() {
    if (!document_ || documentFindings_.valid()) return documentFindings_;
    std::promise<DocumentCheck> promise;
    documentFindings_ = promise.get_future().share();
    // Drops finished checks, polled with a zero wait, so the list does not grow with each document
    // replaced.
    std::erase_if(documentChecks_, [](const auto& check) {
        return check.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    documentChecks_.push_back(documentFindings_);
    // The captured shared pointer keeps the document alive if SetDocument replaces it meanwhile.
    auto check = [document = document_, promise = std::move(promise)]() mutable {
        // Behind the window in the queue for the processor.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
        try {
            promise.set_value(DocumentCheck::Of(*document));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    };
    try {
        std::thread(std::move(check)).detach();
    } catch (const std::system_error&) {
        // The promise went with the thread: DocumentFindings checks instead.
    }
    return documentFindings_;
}

DocumentCheck DocumentCheck::Of(const IniDocument& document) {
    DocumentCheck check;
    // An empty list means nothing was found, while no list means too many, so it must exist before
    // the check starts.
    check.findings.emplace();
    auto read = std::make_unique<TransitConfiguration>();
    const DirectionCounts counts = CheckConfiguration(
        document,
        [&check](ConfigurationFinding&& f) {
            if (f.kind == FindingKind::ShortTable) check.shortTable = true;
            if (!check.findings) return;
            // The list is dropped at finding 10001; exactly 10000 are kept. shortTable is set
            // before this, so it stays right even without the list.
            if (check.findings->size() == kMaxKept) {
                check.findings.reset();
                return;
            }
            check.findings->push_back(std::move(f));
        },
        *read);
    for (int k = 1; k <= counts.incoming; ++k)
        check.incomingNames.push_back(std::move(read->incoming[k].Name));
    for (int k = 1; k <= counts.outgoing; ++k)
        check.outgoingNames.push_back(std::move(read->outgoing[k].Name));
    return check;
}

const std::string* DocumentCheck::nameOf(const ConfigurationFinding& f) const {
    const std::vector<std::string>* names = f.table == FindingTable::Incoming   ? &incomingNames
                                            : f.table == FindingTable::Outgoing ? &outgoingNames
                                                                                : nullptr;
    // Slots count from 1: slot 3 reads index 2, while slot 0 or one past the names gives null.
    if (names == nullptr || f.slot < 1 || static_cast<std::size_t>(f.slot) > names->size())
        return nullptr;
    return &(*names)[static_cast<std::size_t>(f.slot - 1)];
}

const DocumentCheck& OpenedConfiguration::DocumentFindings() {
    static const DocumentCheck none{std::vector<ConfigurationFinding>{}, false, {}, {}};
    if (!document_) return none;
    if (documentFindings_.valid()) {
        try {
            // Rethrows an error the check itself hit; only a future_error falls through to the
            // check below. The reference points into the future's shared state, so it must not be
            // counted on after SetDocument.
            return documentFindings_.get();
        } catch (const std::future_error&) {
            // No thread could be had for the check.
        }
    }
    std::promise<DocumentCheck> checked;
    checked.set_value(DocumentCheck::Of(*document_));
    documentFindings_ = checked.get_future().share();
    return documentFindings_.get();
}

void OpenedConfiguration::WaitForDocumentChecks() const {
    // The threads are detached and cannot be joined, so their futures are waited on instead.
    // wait() does not rethrow a check's error, which the destructor relies on.
    for (const auto& check : documentChecks_) check.wait();
}

}  // namespace ats
