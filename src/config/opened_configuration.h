#pragma once

#include <cstddef>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/configuration_check.h"
#include "config/ini_document.h"
#include "config/transit_model.h"

namespace ats {

/// What is kept of the check of a configuration's document.
struct DocumentCheck {
    /// Findings kept at most: a file the program did not make may hold them
    /// by the million, and a list that long is read by nobody.
    static constexpr std::size_t kMaxKept = 10000;
    /// The document's findings; none kept when there were more than
    /// kMaxKept: whoever needs them then checks the document again, a finding
    /// at a time.
    std::optional<std::vector<ConfigurationFinding>> findings;
    /// A direction's mask table is shorter than the incoming directions.
    bool shortTable = false;
    /// The names of the directions as the document reads them, slot k at
    /// k - 1: what a finding's slot named when the check ran, however the
    /// tables moved since.
    std::vector<std::string> incomingNames, outgoingNames;

    /// The name of the direction a finding concerns as the document reads
    /// it; null when it concerns none.
    const std::string* nameOf(const ConfigurationFinding& finding) const;
    /// The kept findings, or null when there were too many.
    const std::vector<ConfigurationFinding>* kept() const {
        return findings ? &*findings : nullptr;
    }
    /// Checks the document (CheckConfiguration), keeping at most kMaxKept
    /// findings.
    static DocumentCheck Of(const IniDocument& document);
};

/// What is kept of the configuration's current file (the window's
/// SetCurrentFile). The two names are the system's (UTF-8): a path as it was
/// opened or saved, or an office identifier as the identifier box shows it.
/// FileHost and RegistrationPath belong to the registry and are CP1251. All
/// four are empty for a configuration never named.
struct CurrentFile {
    std::string CurrentName;
    std::string PreviousName;
    /// The computer holding the current file; this computer for a local file.
    std::string FileHost;
    /// The path proposed for remote registration.
    std::string RegistrationPath;
};

/// The configuration open for editing: both direction tables, the INI
/// document they were read from or last written into, what the
/// configuration is called and where it came from, and its marks. The pages,
/// the edit history, the checks, the recovery copy and the saves all work on
/// this one object; whoever shows it (the main window) asks the questions and
/// forwards here.
///
/// Named for what it is rather than for the command that opens a file into
/// it (the window's OpenConfiguration).
class OpenedConfiguration {
public:
    OpenedConfiguration() = default;
    /// Waits for the checks of documents still running beside it.
    ~OpenedConfiguration();
    OpenedConfiguration(const OpenedConfiguration&) = delete;
    OpenedConfiguration& operator=(const OpenedConfiguration&) = delete;

    IncomingTable& incoming() { return incoming_; }
    const IncomingTable& incoming() const { return incoming_; }
    OutgoingTable& outgoing() { return outgoing_; }
    const OutgoingTable& outgoing() const { return outgoing_; }

    /// The document; null when there is none.
    const IniDocument* document() const { return document_.get(); }
    /// The same, for whoever reads it beside the window and must keep it
    /// while it does: a document is never changed once read, only replaced.
    const std::shared_ptr<const IniDocument>& sharedDocument() const { return document_; }
    /// Replaces the document (null: none); the check of the one before is
    /// no longer this document's.
    void SetDocument(std::unique_ptr<const IniDocument> document) {
        documentFindings_ = {};
        document_ = std::move(document);
    }
    /// The check of the document (CheckConfiguration), started beside the
    /// caller, at a lower priority, unless it was started already: a document
    /// is never changed once read, only replaced, so it is checked once. The
    /// check keeps the document it reads. Invalid without a document.
    std::shared_future<DocumentCheck> CheckDocument();
    /// The check of the document, waiting for it if need be, or made here
    /// when no thread could be had for it; no findings without a document.
    const DocumentCheck& DocumentFindings();
    /// Waits for every check of a document started and maybe not yet ended.
    void WaitForDocumentChecks() const;
    /// The document the tables in the window stand for: null once "Создать
    /// новый" emptied the tables (the document of the file opened before is
    /// no longer this configuration), and when there is none.
    const IniDocument* OpenDocument() const {
        return currentFile_.CurrentName.empty() ? nullptr : document_.get();
    }
    /// The same, shared (see sharedDocument).
    std::shared_ptr<const IniDocument> SharedOpenDocument() const {
        return currentFile_.CurrentName.empty() ? nullptr : document_;
    }
    /// The produced text of the document; empty when there is none.
    std::string GetConfigText() const { return document_ ? document_->produce() : std::string(); }

    const CurrentFile& currentFile() const { return currentFile_; }
    /// CurrentName := name (the previous one kept in PreviousName), with the
    /// host and registration path worked out for it.
    void Rename(const std::string& name, std::string fileHost, std::string registrationPath);
    /// CurrentName is an office identifier (loaded from, or stored into, the
    /// database), not a file.
    bool IsIdentifier() const { return isIdentifier_; }
    /// The connect string of the database the configuration was loaded from or
    /// stored into last; empty for a file's or a new one.
    const std::string& Database() const { return database_; }
    /// Where the configuration came from, or was stored into last.
    void SetSource(bool isIdentifier, std::string database) {
        isIdentifier_ = isIdentifier;
        database_ = std::move(database);
    }

    /// The unsaved-changes mark.
    bool Modified() const { return modified_; }
    void SetModified(bool flag) { modified_ = flag; }
    /// A file opened although it did not look like a configuration: the first
    /// save over it asks again. Empty: none.
    const std::string& ForeignFile() const { return foreignFile_; }
    void SetForeignFile(std::string path) { foreignFile_ = std::move(path); }

    /// The configuration as it is now, for whoever reads it beside the window
    /// while the pages go on changing it (a check, the recovery copy): the
    /// tables copied, the document shared, the name, source and marks as
    /// they are.
    std::shared_ptr<const OpenedConfiguration> Snapshot() const;

    /// Longer direction names are not taken: laying out a name of megabytes
    /// in the lists and fields takes minutes and gigabytes. The tool reads
    /// such a file.
    static constexpr std::size_t kMaxShownName = 64 * 1024;

    /// Fills the tables from the document. The configuration is read beside
    /// the tables, which change only once all of it was read and can be
    /// shown: a read error, or a name longer than kMaxShownName, is thrown
    /// (its message in UTF-8) with the tables as they were. Nothing is done
    /// without a document.
    void ReadConfiguration();
    /// The reading part of ReadConfiguration alone: the tables as `document`
    /// holds them, checked as it checks them, for whoever reads beside the
    /// window and hands the result over (TakeTables).
    static std::unique_ptr<TransitConfiguration> ReadTables(const IniDocument& document);
    /// Replaces the tables with those read (ReadTables); `read` holds the
    /// tables before, for the caller to free where it suits.
    void TakeTables(TransitConfiguration& read);
    /// The tables written into a new document tied to `target`, keeping what
    /// else the file holds: a file of the target's name is the starting
    /// point. A new file, or a text for the database (`toDatabase`), starts
    /// from the open document's own text instead (OpenDocument). Errors of
    /// reading the target pass to the caller; nothing here changes.
    std::unique_ptr<IniDocument> WriteConfiguration(const std::string& target,
                                                    bool toDatabase) const;

private:
    IncomingTable incoming_;
    OutgoingTable outgoing_;
    std::shared_ptr<const IniDocument> document_;
    std::shared_future<DocumentCheck> documentFindings_;
    /// The checks started and maybe not yet ended, waited for on destruction.
    std::vector<std::shared_future<DocumentCheck>> documentChecks_;
    CurrentFile currentFile_;
    bool isIdentifier_ = false;
    std::string database_;
    bool modified_ = false;
    std::string foreignFile_;
};

}  // namespace ats
