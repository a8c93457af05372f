#include "src/platform/last_failure.h"

namespace gatepass::platform {

namespace {

struct LastFailure {
  int16_t error = 0;
  std::string what;
};

LastFailure& Record() {
  static LastFailure record;
  return record;
}

}  // namespace

void NoteFailure(int16_t error, std::string_view what) {
  Record().error = error;
  Record().what = what;
}

void NoteSuccess() {
  Record().error = 0;
  Record().what.clear();
}

std::string FailedOn(int16_t error) {
  if (error == 0 || Record().error != error) return {};
  return Record().what;
}

}  // namespace gatepass::platform
