/*
 * Saves the real standard output as the answer channel, then sends stdout and stderr to /dev/null
 * and drops GLib logs and prints, so only the answer reaches the original stdout.
 */
#include "relay/signin/quiet_process.hpp"

#include <fcntl.h>
#include <glib.h>
#include <unistd.h>

#include "relay/signin/bridge_response.hpp"

namespace relay::signin {
namespace {

GLogWriterOutput dropLogCallback(GLogLevelFlags /*level*/, const GLogField* /*fields*/,
                                 gsize /*count*/, gpointer /*data*/) {
  return G_LOG_WRITER_HANDLED;
}

void dropPrintCallback(const gchar* /*text*/) {}

}  // namespace

void silenceProcessOutput() {
  // The copy takes descriptor 3 or above, never 0 to 2, and is closed on exec.
  const int answer = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  const int devNull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devNull >= 0) {
    ::dup2(devNull, STDERR_FILENO);
    // Without a saved copy stdout stays as it was.
    if (answer >= 0) ::dup2(devNull, STDOUT_FILENO);
    if (devNull > STDERR_FILENO) ::close(devNull);
  }
  if (answer >= 0) setAnswerDescriptor(answer);
  g_log_set_writer_func(dropLogCallback, nullptr, nullptr);
  g_set_print_handler(dropPrintCallback);
  g_set_printerr_handler(dropPrintCallback);
}

}  // namespace relay::signin
