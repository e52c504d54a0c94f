/*
 * Holds the one log as a function-local static, built on first call.
 */
#include "model/recording/program_log.h"

namespace recording {

CProgramDiscCreationLog& GetDiscCreationLog() {
  static CProgramDiscCreationLog log;
  return log;
}

}  // namespace recording
