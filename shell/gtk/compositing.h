#pragma once

#include <webkit/webkit.h>

#include <filesystem>

namespace scrivlane::shell::gtk {

// Whether `dri_folder` holds a GPU render node ("renderD…") that opens for drawing.
bool gpu_render_node_usable(const std::filesystem::path& dri_folder);

// Where no GPU draws, the windows are drawn with cairo instead of GTK's GL renderer, which would compile
// its shaders in software on the main thread before the first frame and then draw every frame on the CPU
// anyway. A renderer the user chose (GSK_RENDERER) stays. Called before GTK starts.
void choose_window_renderer();

// Whether choose_window_renderer set GSK_RENDERER: the programs the application opens must not inherit it.
bool window_renderer_chosen();

// Switches the web view's compositing off where every frame would be drawn in software anyway; where
// a GPU is there the web view keeps its default. Decided once per process, at the first view.
void choose_compositing(WebKitWebView* view);

}  // namespace scrivlane::shell::gtk
