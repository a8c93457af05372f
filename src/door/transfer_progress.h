// The transfer's progress for the sysop while the driver sends: once a second
// the sysop's status rows and the node's detail line (gatepass --list) show
// the file, how much of it has gone, the rate and the time left. The figures
// come from outside the sender (how far it has read the file), so the
// transfer runs exactly as without them, and nothing of them reaches the
// caller. When the driver ends, the status rows are put back as they were.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "src/console/cell_screen.h"
#include "src/display/transfer_figures.h"
#include "src/platform/open_file_offset.h"
#include "src/platform/wait_companion.h"

namespace gatepass::door {

class TransferProgress : public platform::WaitCompanion {
 public:
  // `file` is the path as configured; `offsets` tells how far the sender has
  // read the file `identity` names, which is `size` bytes long.
  TransferProgress(const std::string& file, const platform::FileIdentity& identity, int64_t size,
                   platform::OpenFileOffsets& offsets);
  ~TransferProgress() override;
  TransferProgress(const TransferProgress&) = delete;
  TransferProgress& operator=(const TransferProgress&) = delete;

  void CommandStarted(pid_t child) override;
  int64_t NextServiceMs() const override { return next_ms_; }
  void Service(int64_t now_ms) override;
  void CommandEnded() override;

  const display::TransferFigures& figures() const { return figures_; }

 private:
  void PutRowsBack();

  static constexpr int kTickMs = 1000;
  platform::FileIdentity identity_;
  platform::OpenFileOffsets& offsets_;
  display::TransferFigures figures_;
  pid_t child_ = 0;
  int64_t next_ms_ = -1;
  int64_t opened_ms_ = -1;  // when the sender was first seen with the file
  // Rows 24 and 25 as they were before the first progress was drawn.
  std::optional<std::array<console::Cell, 2 * console::CellScreen::kColumns>> saved_rows_;
};

// The progress of `file` for as long as this lives, around the driver's run;
// nothing when the file cannot be found.
class ShowTransferProgress {
 public:
  explicit ShowTransferProgress(const std::string& file);

 private:
  platform::ProcOpenFileOffsets offsets_;
  std::optional<TransferProgress> progress_;
  std::optional<platform::ScopedWaitCompanion> installed_;
};

}  // namespace gatepass::door
