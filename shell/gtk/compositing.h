#pragma once

#include <webkit/webkit.h>

#include <filesystem>

namespace scrivlane::shell::gtk {

// Whether `dri_folder` holds a GPU render node ("renderD…") that opens for drawing.
bool gpu_render_node_usable(const std::filesystem::path& dri_folder);

// Switches the web view's compositing off where every frame would be drawn in software anyway; where
// a GPU is there the web view keeps its default. Decided once per process, at the first view.
void choose_compositing(WebKitWebView* view);

}  // namespace scrivlane::shell::gtk
