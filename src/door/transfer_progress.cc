#include "src/door/transfer_progress.h"

#include <algorithm>

#include "src/console/node_activity.h"
#include "src/display/status_line.h"
#include "src/platform/clock.h"
#include "src/platform/files.h"
#include "src/services/services.h"

namespace gatepass::door {

namespace {

constexpr int kFirstRow = 24;

// The name the caller's receiver saves the file under: the last component
// of the configured path, which may be a DOS one.
std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of("/\\:");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

TransferProgress::TransferProgress(const std::string& file, const platform::FileIdentity& identity,
                                   int64_t size, platform::OpenFileOffsets& offsets)
    : identity_(identity), offsets_(offsets) {
  figures_.name = BaseName(file);
  figures_.total = size;
}

TransferProgress::~TransferProgress() { PutRowsBack(); }

void TransferProgress::CommandStarted(pid_t child) {
  child_ = child;
  next_ms_ = platform::MonotonicMs();
}

void TransferProgress::Service(int64_t now_ms) {
  if (next_ms_ < 0 || now_ms < next_ms_) return;
  next_ms_ = now_ms + kTickMs;
  const int64_t reached = offsets_.OffsetIn(child_, identity_);
  if (reached >= 0 || opened_ms_ >= 0) {
    // The sender's read-ahead runs past what went out: never past the end,
    // and never back (a page the kernel took back is not a byte unsent).
    figures_.sent =
        std::max(figures_.sent, std::min(std::max<int64_t>(reached, 0), figures_.total));
    if (opened_ms_ < 0) {
      opened_ms_ = now_ms;
      figures_.sent_at_start = figures_.sent;
    }
    figures_.elapsed_ms = now_ms - opened_ms_;
  }
  if (!saved_rows_) {
    saved_rows_.emplace();
    const console::CellScreen& screen = console::Screen();
    for (int i = 0; i < 2 * console::CellScreen::kColumns; ++i) {
      (*saved_rows_)[i] = screen.At(kFirstRow + i / console::CellScreen::kColumns,
                                    1 + i % console::CellScreen::kColumns);
    }
  }
  display::DrawTransferProgress(figures_);
  console::SetNodeDetail(display::TransferProgressText(figures_));
  services::PresentScreen();
}

void TransferProgress::CommandEnded() {
  next_ms_ = -1;
  PutRowsBack();
}

void TransferProgress::PutRowsBack() {
  if (!saved_rows_) return;
  console::CellScreen& screen = console::Screen();
  for (int i = 0; i < 2 * console::CellScreen::kColumns; ++i) {
    const console::Cell& cell = (*saved_rows_)[i];
    screen.Put(kFirstRow + i / console::CellScreen::kColumns, 1 + i % console::CellScreen::kColumns,
               cell.ch, cell.attr);
  }
  saved_rows_.reset();
  console::SetNodeDetail("");
}

ShowTransferProgress::ShowTransferProgress(const std::string& file) {
  const platform::Result<platform::FileIdentity> identity = platform::IdentifyFile(file);
  const platform::Result<int64_t> size = platform::FileLength(file);
  if (!identity.ok() || !size.ok()) return;
  progress_.emplace(file, identity.value, size.value, offsets_);
  installed_.emplace(*progress_);
}

}  // namespace gatepass::door
