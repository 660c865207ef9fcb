// The main window's side of registration: the current name with the computer
// that holds the file, and the two commands that record the path in the
// registry of this or another computer.
#include <QAction>
#include <stdexcept>

#include "app/main_window.h"
#include "app/prompts.h"
#include "app/text_codec.h"
#include "config/file_io.h"
#include "config/text_util.h"
#include "editor/tag_groups.h"
#include "log/private_profile.h"
#include "registration/current_file.h"
#include "registration/win_error.h"

namespace ats::gui {
namespace {

constexpr int kTagRemote = 1;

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
                return ReadPrivateProfileString(osPath(settingsFileName_), section, key);
            });
    }
    return *ownRegistry_;
}

void TfrmATSPellar::SetCurrentFile(const std::string& name) {
    const registration::CurrentFileState before{currentName_, previousName_, fileHost_,
                                                registrationPath_};
    const registration::CurrentFileUpdate update = registration::ComputeCurrentFile(
        before, name, registration::PlatformFacts{PlatformDrives(), PlatformComputer()});
    currentName_ = update.state.CurrentName;
    previousName_ = update.state.PreviousName;
    UpdateCaption();
    fileHost_ = update.state.FileHost;
    registrationPath_ = update.state.RegistrationPath;
    if (update.hostRecomputed) {
        QString caption = QString::fromUtf8("Зарегистрировать удаленно (на %1)")
                              .arg(toQt(update.remoteCaptionArg));
        caption.replace(QLatin1Char('&'), QStringLiteral("&&"));
        miRegisterRemote->setText(caption);
    }
    miRegister->setEnabled(update.registerEnabled);
    miRegisterRemote->setEnabled(update.registerRemoteEnabled);
}

void TfrmATSPellar::miRegisterClick(QAction* sender) {
    int code = 0;
    if (Tag(sender) == kTagRemote) {
        const std::optional<QString> entered =
            prompts_.input({QString::fromUtf8("Регистрация на ") + toQt(fileHost_),
                            QString::fromUtf8("Проверьте правильность пути к файлу настроек"),
                            toQt(registrationPath_)});
        if (!entered) return;
        // Only a path of blanks alone is refused; the path is written as typed.
        const std::string path = toCp(*entered);
        if (trimView(path).empty()) throw std::runtime_error("Пустое имя файла!");
        code = PlatformRegistry().WriteRegistryStringRemote(
            fileHost_, path, registration::kATSSubKey, registration::kATSValueName);
    } else {
        code = PlatformRegistry().WriteRegistryStringLocal(currentName_, registration::kATSSubKey,
                                                           registration::kATSValueName);
    }
    if (code != 0) {
        prompts_.message(
            {QString::fromUtf8("Ошибка при регистрации!"),
             QString::fromUtf8("Код ошибки: %1\r\nОписание: %2")
                 .arg(QString::number(code), toQt(registration::SystemErrorMessage(code))),
             PromptIcon::Error, Ok, Ok});
        return;
    }
    prompts_.message({QString::fromUtf8("Регистрация"),
                      QString::fromUtf8("Регистрация прошла успешно."), PromptIcon::Information, Ok,
                      Ok});
}

}  // namespace ats::gui
