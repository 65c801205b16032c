/*
 * Reads the clipboard asynchronously as HTML text or as an image and hands the result to a
 * callback, reporting nullopt where a read fails. HTML goes from gdk_clipboard_read_async to
 * on_read, is spliced into a resizable memory stream and ends in on_spliced; one heap
 * ClipboardRead carries the callback and the sink through both steps, and finish calls back and
 * frees it. An image comes from a file list where the clipboard offers one, else from a texture
 * re-encoded as PNG; its callback lives in a heap ImageDone that the completion handler takes over
 * and frees.
 */
#include "shell/gtk/gtk_clipboard.h"

#include <gtk/gtk.h>

#include <cstdint>
#include <memory>

#include "app/vault/images.h"

namespace scrivlane::shell::gtk {
namespace {

struct ClipboardRead {
  std::function<void(std::optional<std::string>)> done;
  GOutputStream* sink = nullptr;
};

// The one exit of an HTML read: the callback runs first, then the sink (null when the read failed
// before a splice began) and the ClipboardRead are released.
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
  // Both streams are closed by the splice, but the memory stream's buffer stays readable; an empty
  // result may give null data, read as empty text.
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
  // A resizable memory stream grows to whatever length the clipboard sends.
  read->sink = g_memory_output_stream_new_resizable();
  g_output_stream_splice_async(
      read->sink, stream,
      static_cast<GOutputStreamSpliceFlags>(G_OUTPUT_STREAM_SPLICE_CLOSE_SOURCE | G_OUTPUT_STREAM_SPLICE_CLOSE_TARGET),
      G_PRIORITY_DEFAULT, nullptr, on_spliced, read);
  g_object_unref(stream);
}

using ImageDone = std::function<void(std::optional<ClipboardImage>)>;

// The first local file of the list whose content type is an image, read whole; one larger than the
// workspace keeps is never read.
std::optional<ClipboardImage> image_file(const GSList* files) {
  for (const GSList* item = files; item != nullptr; item = item->next) {
    GFile* file = G_FILE(item->data);
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                        G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    if (info == nullptr) continue;
    const auto size = static_cast<std::uint64_t>(g_file_info_get_size(info));
    // The size is checked before the type: a file over vault::kImageCap gets no MIME type, so the
    // "image/" test below skips it unread.
    gchar* mime = size <= vault::kImageCap ? g_content_type_get_mime_type(g_file_info_get_content_type(info)) : nullptr;
    g_object_unref(info);
    const std::string type = mime != nullptr ? mime : "";
    g_free(mime);
    if (!type.starts_with("image/")) continue;
    char* contents = nullptr;
    gsize length = 0;
    // A file that fails to load is skipped and the next one in the list is tried.
    if (!g_file_load_contents(file, nullptr, &contents, &length, nullptr, nullptr)) continue;
    ClipboardImage image{std::string(contents, length), type};
    g_free(contents);
    return image;
  }
  return std::nullopt;
}

void on_texture(GObject* source, GAsyncResult* result, gpointer data) {
  // Owning the callback here frees it after it runs, on the failure path too.
  std::unique_ptr<ImageDone> done(static_cast<ImageDone*>(data));
  GdkTexture* texture = gdk_clipboard_read_texture_finish(GDK_CLIPBOARD(source), result, nullptr);
  if (texture == nullptr) return (*done)(std::nullopt);
  // Whatever format the texture came in, it leaves as PNG bytes, so the type is always
  // "image/png".
  GBytes* png = gdk_texture_save_to_png_bytes(texture);
  g_object_unref(texture);
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(png, &size));
  ClipboardImage image{std::string(bytes != nullptr ? bytes : "", size), "image/png"};
  g_bytes_unref(png);
  (*done)(std::move(image));
}

void on_files(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ImageDone> done(static_cast<ImageDone*>(data));
  const GValue* value = gdk_clipboard_read_value_finish(GDK_CLIPBOARD(source), result, nullptr);
  // A failed read gives a null list, which image_file turns into nullopt.
  const auto* files = value != nullptr ? static_cast<const GSList*>(g_value_get_boxed(value)) : nullptr;
  (*done)(image_file(files));
}

}  // namespace

std::string clipboard_html_text(std::string_view bytes) {
  // A leading FF FE marks little-endian UTF-16 text: those two bytes are dropped and the rest
  // converted to UTF-8, with an odd trailing byte cut off by the halving; a failed conversion
  // yields an empty string.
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
  // Anything else is taken as UTF-8, with invalid sequences replaced so the result is always valid
  // UTF-8.
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

void read_clipboard_html(std::function<void(std::optional<std::string>)> done) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return done(std::nullopt);
  // The MIME list must be NULL-terminated and outlive the asynchronous read, hence a static array.
  static const char* kHtml[] = {"text/html", nullptr};
  gdk_clipboard_read_async(gdk_display_get_clipboard(display), kHtml, G_PRIORITY_DEFAULT, nullptr, on_read,
                           new ClipboardRead{std::move(done)});
}

void read_clipboard_image(std::function<void(std::optional<ClipboardImage>)> done) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return done(std::nullopt);
  GdkClipboard* clipboard = gdk_display_get_clipboard(display);
  GdkContentFormats* formats = gdk_clipboard_get_formats(clipboard);
  auto* held = new ImageDone(std::move(done));
  // The file list is checked first, so a copied image file arrives with its own bytes and type
  // instead of a re-encoded texture.
  if (gdk_content_formats_contain_gtype(formats, GDK_TYPE_FILE_LIST)) {
    gdk_clipboard_read_value_async(clipboard, GDK_TYPE_FILE_LIST, G_PRIORITY_DEFAULT, nullptr, on_files, held);
  } else if (gdk_content_formats_contain_gtype(formats, GDK_TYPE_TEXTURE)) {
    gdk_clipboard_read_texture_async(clipboard, nullptr, on_texture, held);
  } else {
    // Neither format is on offer: the callback runs at once with nullopt and its holder is freed
    // here.
    std::unique_ptr<ImageDone> none(held);
    (*none)(std::nullopt);
  }
}

}  // namespace scrivlane::shell::gtk
