#pragma once
// Start-up, the main window and its guards.

#include <string>
#include <string_view>
#include <vector>

#include "lib/app.h"

namespace vexilor {

int shell_main(int argc, char** argv);
int run_shell(const std::vector<std::string>& args);

std::string setup_main_window(App& app);
bool navigation_guard(std::string_view url);
bool deny_new_window(std::string_view url, std::string_view features);
void focus_main_window(App& app, const std::vector<std::string>& args, const std::string& cwd);
bool handle_window_event(App& app, platform::WindowEvent event);
bool handle_run_event(App& app, const platform::RunEvent& event);

// Reads the configuration and permission set compiled into this executable.
std::shared_ptr<const AppContext> create_app_context();

}  // namespace vexilor
