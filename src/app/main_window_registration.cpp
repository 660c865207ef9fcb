// The main window's side of registration: the current name with the computer
// that holds the file, and the two commands that record the path in the
// registry of this or another computer.
#include <QAction>
#include <stdexcept>

#include "app/main_window.h"
#include "config/cp1251.h"
#include "config/file_io.h"
#include "config/text_util.h"
#include "gui/prompts.h"
#include "gui/tag_groups.h"
#include "gui/text_codec.h"
#include "registration/current_file.h"
#include "registration/win_error.h"
#include "settings/app_settings.h"

namespace ats::gui {
namespace {

constexpr int kTagRemote = 1;

// The registry holds CP1251 text: a path it cannot hold is refused before
// anything is written.
std::string registryData(const QString& path) {
    const qsizetype bad = FirstUnrepresentable(path);
    if (bad < 0) return ToCp(path);
    const qsizetype length = bad + 1 < path.size() && path.at(bad).isHighSurrogate() ? 2 : 1;
    throw std::runtime_error(
        QString::fromUtf8("Путь \"%1\" нельзя записать в реестр: символ «%2» не "
                          "представим в кодировке Windows-1251.")
            .arg(path, path.mid(bad, length))
            .toStdString());
}

}  // namespace

const registration::NetworkDrives& TfrmATSPellar::PlatformDrives() {
    if (options_.networkDrives != nullptr) return *options_.networkDrives;
    if (!ownDrives_) ownDrives_ = std::make_unique<registration::MountTableDrives>();
    return *ownDrives_;
}

const registration::ComputerName& TfrmATSPellar::PlatformComputer() {
    if (options_.computerName != nullptr) return *options_.computerName;
    if (!ownComputer_) ownComputer_ = std::make_unique<registration::HostComputerName>();
    return *ownComputer_;
}

registration::RegistryWriter& TfrmATSPellar::PlatformRegistry() {
    if (options_.registry != nullptr) return *options_.registry;
    if (!ownRegistry_) {
        // The stores' roots are read from the settings file at every write,
        // so an edited file takes effect without a restart.
        ownRegistry_ = std::make_unique<registration::FileRegistry>(
            [this](const std::string& section, const std::string& key) {
                return settings::ReadRegistrySetting(settingsFileName_, section, key);
            });
    }
    return *ownRegistry_;
}

void TfrmATSPellar::SetCurrentFile(const std::string& name) {
    // The name is the system's; the registration world (hosts, registry data)
    // is CP1251. A name CP1251 cannot hold is worked out on a stand-in that
    // marks the characters, and the commands refuse to write it.
    const CurrentFile& current = config_.currentFile();
    const registration::CurrentFileState before{cp1251::FromUtf8ForLog(current.CurrentName),
                                                cp1251::FromUtf8ForLog(current.PreviousName),
                                                current.FileHost, current.RegistrationPath};
    const registration::CurrentFileUpdate update = registration::ComputeCurrentFile(
        before, cp1251::FromUtf8ForLog(name),
        registration::PlatformFacts{PlatformDrives(), PlatformComputer()});
    config_.Rename(name, update.state.FileHost, update.state.RegistrationPath);
    UpdateCaption();
    // The status bar names where Save goes, which is this name.
    UpdateSaveTarget();
    if (update.hostRecomputed) {
        QString caption = QString::fromUtf8("Зарегистрировать удаленно (на %1)")
                              .arg(ToQt(update.remoteCaptionArg));
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        miRegisterRemote->setText(caption);
    }
    miRegister->setEnabled(update.registerEnabled);
    miRegisterRemote->setEnabled(update.registerRemoteEnabled);
}

void TfrmATSPellar::miRegisterClick(QAction* sender) {
    int code = 0;
    if (Tag(sender) == kTagRemote) {
        const std::optional<QString> entered = prompts_.input(
            {QString::fromUtf8("Регистрация на ") + ToQt(config_.currentFile().FileHost),
             QString::fromUtf8("Проверьте правильность пути к файлу настроек"),
             ToQt(config_.currentFile().RegistrationPath)});
        if (!entered) return;
        // Only a path of blanks alone is refused; the path is written as typed.
        if (entered->trimmed().isEmpty()) throw std::runtime_error("Пустое имя файла!");
        const std::string path = registryData(*entered);
        code = PlatformRegistry().WriteRegistryStringRemote(config_.currentFile().FileHost, path,
                                                            registration::kATSSubKey,
                                                            registration::kATSValueName);
    } else {
        code = PlatformRegistry().WriteRegistryStringLocal(
            registryData(FromSystem(config_.currentFile().CurrentName)), registration::kATSSubKey,
            registration::kATSValueName);
    }
    if (code != 0) {
        prompts_.message(
            {QString::fromUtf8("Ошибка при регистрации!"),
             QString::fromUtf8("Код ошибки: %1\r\nОписание: %2")
                 .arg(QString::number(code), ToQt(registration::SystemErrorMessage(code))),
             PromptIcon::Error, Ok, Ok});
        return;
    }
    prompts_.message({QString::fromUtf8("Регистрация"),
                      QString::fromUtf8("Регистрация прошла успешно."), PromptIcon::Information, Ok,
                      Ok});
}

}  // namespace ats::gui
