#include "shell/gtk/compositing.h"

#include <cstdlib>
#include <system_error>

#include "base/file.h"

namespace scrivlane::shell::gtk {

bool gpu_render_node_usable(const std::filesystem::path& dri_folder) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(dri_folder, error)) {
    if (entry.path().filename().string().starts_with("renderD") && open_file(entry.path(), O_RDWR)) return true;
  }
  return false;
}

namespace {

bool gpu_present() {
  static const bool gpu = gpu_render_node_usable("/dev/dri");
  return gpu;
}

bool renderer_chosen = false;

}  // namespace

void choose_window_renderer() {
  if (gpu_present() || std::getenv("GSK_RENDERER") != nullptr) return;
  renderer_chosen = ::setenv("GSK_RENDERER", "cairo", 0) == 0;
}

bool window_renderer_chosen() { return renderer_chosen; }

void choose_compositing(WebKitWebView* view) {
  // Composited in software, each frame is painted into tiles and then composited again by the CPU, in
  // threads and GL contexts of its own: more memory, more work per caret blink, a slower frame for a
  // long preview, and nothing gained without a GPU.
  if (gpu_present()) return;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace scrivlane::shell::gtk
