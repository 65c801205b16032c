#include "shell/gtk/gtk_clipboard.h"

#include <gtk/gtk.h>

namespace scrivlane::shell::gtk {
namespace {

struct ClipboardRead {
  std::function<void(std::optional<std::string>)> done;
  GOutputStream* sink = nullptr;
};

void finish(ClipboardRead* read, std::optional<std::string> html) {
  read->done(std::move(html));
  if (read->sink) g_object_unref(read->sink);
  delete read;
}

void on_spliced(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<ClipboardRead*>(data);
  GError* error = nullptr;
  if (g_output_stream_splice_finish(G_OUTPUT_STREAM(source), result, &error) < 0) {
    g_clear_error(&error);
    return finish(read, std::nullopt);
  }
  GMemoryOutputStream* memory = G_MEMORY_OUTPUT_STREAM(read->sink);
  const auto* bytes = static_cast<const char*>(g_memory_output_stream_get_data(memory));
  finish(read, clipboard_html_text({bytes ? bytes : "", g_memory_output_stream_get_data_size(memory)}));
}

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  auto* read = static_cast<ClipboardRead*>(data);
  GError* error = nullptr;
  GInputStream* stream = gdk_clipboard_read_finish(GDK_CLIPBOARD(source), result, nullptr, &error);
  if (!stream) {
    g_clear_error(&error);
    return finish(read, std::nullopt);
  }
  read->sink = g_memory_output_stream_new_resizable();
  g_output_stream_splice_async(
      read->sink, stream,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr, on_spliced, read);
  g_object_unref(stream);
}

}  // namespace

std::string clipboard_html_text(std::string_view bytes) {
  const bool utf16 = bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                     static_cast<unsigned char>(bytes[1]) == 0xFE;
  if (utf16) {
    bytes.remove_prefix(2);
    gchar* text = g_utf16_to_utf8(reinterpret_cast<const gunichar2*>(bytes.data()),
                                  static_cast<glong>(bytes.size() / 2), nullptr, nullptr, nullptr);
    std::string out = text ? text : "";
    g_free(text);
    return out;
  }
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

void read_clipboard_html(std::function<void(std::optional<std::string>)> done) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return done(std::nullopt);
  static const char* kHtml[] = {"text/html", nullptr};
  gdk_clipboard_read_async(gdk_display_get_clipboard(display), kHtml, G_PRIORITY_DEFAULT, nullptr, on_read,
                           new ClipboardRead{std::move(done)});
}

}  // namespace scrivlane::shell::gtk
