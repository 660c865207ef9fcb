#pragma once

#include <string>
#include <utility>
#include <vector>

#include "registration/ats_common.h"
#include "registration/registry_works.h"

// Stand-ins for the platform facts and the registry, for tests of the host
// logic here and of the window's registration commands: made-up drives and
// computer names, and a registry that records what it was asked to write.
namespace ats::registration::testing {

/// Answers with the drives it was given.
class FakeNetworkDrives final : public NetworkDrives {
public:
    FakeNetworkDrives() = default;
    explicit FakeNetworkDrives(std::vector<ConnectedDrive> drives) : drives_(std::move(drives)) {}
    std::vector<ConnectedDrive> ConnectedDrives() const override { return drives_; }
    std::vector<ConnectedDrive>& drives() { return drives_; }

private:
    std::vector<ConnectedDrive> drives_;
};

/// Answers with the name it was given (empty: the lookup failing).
class FakeComputerName final : public ComputerName {
public:
    explicit FakeComputerName(std::string name = {}) : name_(std::move(name)) {}
    std::string GetLocalComputerName() const override { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

private:
    std::string name_;
};

/// Records every write and answers with a preset code.
class RecordingRegistry final : public RegistryWriter {
public:
    struct Write {
        bool remote = false;
        std::string host;
        std::string data;
        std::string subKey;
        std::string valueName;
    };

    explicit RecordingRegistry(int result = 0) : result_(result) {}

    int WriteRegistryStringLocal(const std::string& data, const std::string& subKey,
                                 const std::string& valueName) override {
        writes_.push_back({false, {}, data, subKey, valueName});
        return result_;
    }
    int WriteRegistryStringRemote(const std::string& host, const std::string& data,
                                  const std::string& subKey,
                                  const std::string& valueName) override {
        writes_.push_back({true, host, data, subKey, valueName});
        return result_;
    }

    const std::vector<Write>& writes() const { return writes_; }
    void setResult(int result) { result_ = result; }

private:
    int result_;
    std::vector<Write> writes_;
};

}  // namespace ats::registration::testing
