#include "src/platform/locale_charset.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

namespace gatepass::platform {

bool LocaleIsUtf8() {
  std::setlocale(LC_ALL, "");
  return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

}  // namespace gatepass::platform
