#pragma once
// discforge as host of its libraries, once for both: the layout database's HostServices and the
// recording engine's environment (string table, messages, profile reader), over the application
// profile and discforge's string table. Install() makes it the process's host for both; the
// destructor takes it back.
//
// Profile and text members may be called from any thread when the profile store allows it (the
// registry one does). Messages are shown on the UI thread; one sent from another thread is queued
// to the UI thread and shown there, never waited for.
#include <string>

#include "model/database/host_services.h"
#include "model/engine/engine_env.h"

namespace discforge::preferences {
class ProfileStore;
}  // namespace discforge::preferences
namespace discforge::shell {

class ProgramHost : public layoutdb::HostServices,
                    public engine::StringTable,
                    public engine::MessageSink,
                    public engine::ProfileReader {
 public:
  // `profile` must outlive the host.
  explicit ProgramHost(preferences::ProfileStore& profile) : profile_(profile) {}
  ~ProgramHost() override;
  ProgramHost(const ProgramHost&) = delete;
  ProgramHost& operator=(const ProgramHost&) = delete;

  void Install();
  void Uninstall();
  // The engine's temporary files go to `temp` (nullptr: the engine's default folder); it must
  // outlive its installation.
  void SetTempFiles(engine::TempFileService* temp);

  // HostServices.
  int profileInt(const std::string& section, const std::string& entry, int defaultValue) override;
  std::string profileString(const std::string& section, const std::string& entry,
                            const std::string& defaultValue) override;
  bool writeProfileInt(const std::string& section, const std::string& entry, int value) override;
  // The drive's subkey of the current user's product key "Transfer Rate Tests": its DWORD values.
  std::optional<layoutdb::TransferRateKey> transferRates(const std::string& drive) override;
  // The user's temporary folder ($TMPDIR, $TEMP, /tmp), as the temporary-folder check knows it.
  std::string systemTempPath() override;
  std::string text(int id) override;

  // The engine's environment.
  std::string Text(int id) const override;              // discforge's table, else the engine's own texts
  void Show(int id, const std::string& text) override;  // exclamation icon
  // A Yes/No box on the user-interface thread, where the engine asks its questions.
  int Ask(int id, const std::string& text) override;
  int GetInt(std::string_view section, std::string_view name, int def) const override;

 private:
  void applyEnvironment();

  preferences::ProfileStore& profile_;
  engine::TempFileService* temp_ = nullptr;
  bool installed_ = false;
};

}  // namespace discforge::shell
