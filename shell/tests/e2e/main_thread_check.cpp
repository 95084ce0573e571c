// Loaded into the shell with LD_PRELOAD by the end-to-end tests: says on standard error whenever the shell lets
// go of a web engine reply or a JavaScript engine object on a thread other than the window's. The window's
// thread is the process's first one; the engine's own helper processes inherit the library and are left alone.

#include <dlfcn.h>
#include <errno.h>
#include <glib-object.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

bool off_the_window_thread() {
  static const bool in_shell = std::strncmp(program_invocation_short_name, "vexilor", 7) == 0;
  return in_shell && syscall(SYS_gettid) != getpid();
}

template <typename Function>
Function next(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" void webkit_script_message_reply_unref(void* reply) {
  static const auto real = next<void (*)(void*)>("webkit_script_message_reply_unref");
  if (off_the_window_thread()) std::fprintf(stderr, "let go off the window thread: WebKitScriptMessageReply\n");
  real(reply);
}

extern "C" void g_object_unref(gpointer object) {
  static const auto real = next<void (*)(gpointer)>("g_object_unref");
  if (object != nullptr && off_the_window_thread()) {
    const char* type = g_type_name(G_TYPE_FROM_INSTANCE(object));
    if (std::strncmp(type, "JSC", 3) == 0 || std::strncmp(type, "WebKit", 6) == 0) {
      std::fprintf(stderr, "let go off the window thread: %s\n", type);
    }
  }
  real(object);
}
