// libFuzzer target for every drop-file reader. The first byte chooses the kind,
// the rest is the file (for the PCBoard kinds, the binary records followed by
// the USERS file). Each input is read in a scratch directory on a manual clock;
// an ending of the program (a reported failure) is an ordinary outcome.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "src/dropfile/door_state.h"
#include "src/dropfile/read_drop_file.h"
#include "src/platform/clock.h"
#include "src/platform/process.h"
#include "src/services/services.h"

namespace {

using gatepass::dropfile::State;
namespace fs = std::filesystem;

gatepass::platform::ManualClock* g_clock = nullptr;

void WriteFile(const std::string& name, std::string_view data) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
}

void Setup() {
  fs::path dir =
      fs::temp_directory_path() / ("gatepass-fuzz-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  fs::current_path(dir);
  g_clock = new gatepass::platform::ManualClock();
  gatepass::services::InstallServices(gatepass::services::Services{g_clock});
  gatepass::platform::SetEndHook([](int code) { throw gatepass::platform::ProgramEnded{code}; });
}

std::string PcboardDat() {
  std::string dat;
  for (int n = 1; n <= 28; ++n) dat += "line\r\n";
  return dat + "USERS\r\nCALLER\r\n";
}

std::string_view Part(std::string_view data, size_t offset, size_t count) {
  if (offset >= data.size()) return {};
  return data.substr(offset, count);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  static bool ready = (Setup(), true);
  (void)ready;
  if (size == 0) return 0;
  const std::string_view data(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  for (const auto& entry : fs::directory_iterator(fs::current_path())) fs::remove_all(entry);
  g_clock->Set(gatepass::platform::DateTime{1993, 12, 21, 12, 0, 0, 0});
  State() = gatepass::dropfile::DoorState{};

  static const char* const kNames[] = {"PCBOARD.SYS", "USERS.SYS",    "DOOR.SYS",    "CALLINFO.BBS",
                                       "CHAIN.TXT",   "DORINFO1.DEF", "SFDOORS.DAT", "USERINFO.DAT",
                                       "GTUSER.BBS",  "TRIBBS.SYS",   "DOOR32.SYS"};
  constexpr size_t kKinds = sizeof kNames / sizeof kNames[0];
  const std::string name = kNames[bytes[0] % kKinds];
  switch (bytes[0] % kKinds) {
    case 0:  // PCBOARD.SYS, then the USERS file
      WriteFile("PCBOARD.SYS", Part(data, 0, 128));
      WriteFile("PCBOARD.DAT", PcboardDat());
      WriteFile("USERS", Part(data, 128, std::string_view::npos));
      break;
    case 1:  // PCBOARD.SYS, USERS.SYS, then the USERS file
      WriteFile("PCBOARD.SYS", Part(data, 0, 128));
      WriteFile("USERS.SYS", Part(data, 128, 258));
      WriteFile("PCBOARD.DAT", PcboardDat());
      WriteFile("USERS", Part(data, 386, std::string_view::npos));
      break;
    case 7:  // DOOR.SYS and USERINFO.DAT share the input half and half
      WriteFile("DOOR.SYS", Part(data, 0, data.size() / 2));
      WriteFile("USERINFO.DAT", Part(data, data.size() / 2, std::string_view::npos));
      break;
    default:
      WriteFile(name, data);
  }
  State().DropFilePath = name;
  int config_lines = 0;
  try {
    gatepass::dropfile::ReadDropFile([&config_lines] {
      ++config_lines;
      return config_lines == 1 ? gatepass::platform::Result<std::string>::Ok("2")
                               : gatepass::platform::Result<std::string>::Ok("3");
    });
  } catch (const gatepass::platform::ProgramEnded&) {
  }
  return 0;
}
