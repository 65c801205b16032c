/*
 * Rewrites the XHTML chapters of an EPUB so that note bodies become asides marked as footnotes and
 * note references are marked noteref, then writes the changed chapters back into the zip.
 * epub_with_asides_for_notes opens the package and gets the chapter part names from container.xml
 * and the OPF manifest. Each chapter is parsed with pugixml and passed through rewrite_chapter;
 * only the chapters it changed are serialized, and replaced rebuilds the archive in memory with
 * libzip. When any step fails, the input bytes come back as they were.
 */
#include "app/import/epub_notes.h"

#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <list>
#include <sstream>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "app/import/ooxml_package.h"
#include "app/import/zip_package.h"

namespace scrivlane::imports {
namespace {

constexpr std::string_view kKind = "epub";

bool has_token(std::string_view list, std::string_view token) {
  // Tokens are split on single spaces only: a double space yields an empty token, which never
  // matches, and tabs are not treated as separators.
  std::size_t start = 0;
  while (start < list.size()) {
    const std::size_t end = std::min(list.find(' ', start), list.size());
    if (list.substr(start, end - start) == token) return true;
    start = end + 1;
  }
  return false;
}

bool is_note(const pugi::xml_node& node) {
  const std::string_view type = node.attribute("epub:type").value(), role = node.attribute("role").value();
  // A note needs an id, which a "#id" reference points to, plus a note token in its type or a note
  // role.
  return !node.attribute("id").empty() &&
         (has_token(type, "footnote") || has_token(type, "endnote") || has_token(type, "rearnote") ||
          role == "doc-footnote" || role == "doc-endnote");
}
bool is_back_link(const pugi::xml_node& node) {
  return std::string_view(node.name()) == "a" &&
         (std::string_view(node.attribute("role").value()) == "doc-backlink" || has_token(node.attribute("class").value(), "footnote-back") ||
          has_token(node.attribute("epub:type").value(), "backlink"));
}
bool is_reference(const pugi::xml_node& node) {
  // Only "#..." links count, so references into other files are left alone.
  return std::string_view(node.name()) == "a" && std::string_view(node.attribute("href").value()).starts_with('#') &&
         (has_token(node.attribute("epub:type").value(), "noteref") || std::string_view(node.attribute("role").value()) == "doc-noteref");
}

void set_attribute(pugi::xml_node node, const char* name, const char* value) {
  (node.attribute(name) ? node.attribute(name) : node.append_attribute(name)).set_value(value);
}

// Rewrites one chapter; false when it holds no note to rewrite.
bool rewrite_chapter(pugi::xml_document& chapter) {
  std::vector<pugi::xml_node> notes, references, back_links;
  // Iterative walk: a chapter's nesting is the file's to choose.
  std::vector<pugi::xml_node> stack{chapter.document_element()};
  // Children are pushed last to first, so they are popped in document order and the three lists
  // keep that order.
  while (!stack.empty()) {
    const pugi::xml_node node = stack.back();
    stack.pop_back();
    if (is_note(node)) notes.push_back(node);
    if (is_reference(node)) references.push_back(node);
    if (is_back_link(node)) back_links.push_back(node);
    for (pugi::xml_node child = node.last_child(); child; child = child.previous_sibling()) {
      if (child.type() == pugi::node_element) stack.push_back(child);
    }
  }
  if (notes.empty()) return false;
  for (pugi::xml_node link : back_links) link.parent().remove_child(link);
  // The type is overwritten, so a reference marked only by role also gets epub:type "noteref".
  for (pugi::xml_node reference : references) set_attribute(reference, "epub:type", "noteref");
  for (pugi::xml_node note : notes) {
    // The parent is taken before the note is moved, so the list it sat in can be checked
    // afterwards.
    pugi::xml_node list = note.parent();
    note.set_name("aside");
    set_attribute(note, "epub:type", "footnote");
    // A note that was a list item leaves its list: the list would stay behind as an empty one.
    const std::string_view list_name = list.name();
    if ((list_name == "ol" || list_name == "ul") && list.parent()) {
      // Each note goes in just before its list, after any notes moved earlier, so the notes keep
      // their order.
      list.parent().insert_move_before(note, list);
      if (!list.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; })) {
        // Once the list holds no element children, the list is removed, along with every hr child
        // of its parent, not only the first one.
        pugi::xml_node section = list.parent();
        section.remove_child(list);
        // The rule that opened the notes' section goes with them.
        while (pugi::xml_node rule = section.child("hr")) section.remove_child(rule);
      }
    }
  }
  return true;
}

// The chapters a book lists in its package document, as part names.
std::vector<std::string> chapters(ZipPackage& package) {
  std::vector<std::string> out;
  auto container = parse_part(package, "META-INF/container.xml", kKind);
  // A missing or unreadable container gives no chapters, and so the bytes come back unchanged.
  if (!container) return out;
  const std::string opf = descendant_named(**container, "rootfile").attribute("full-path").value();
  auto document = parse_part(package, opf, kKind);
  if (!document) return out;
  // The OPF's folder prefixes each href: "OEBPS/content.opf" gives "OEBPS/", and a path with no
  // "/" gives "" (npos + 1 wraps to 0).
  const std::string folder = opf.substr(0, opf.rfind('/') + 1);
  for (pugi::xml_node item : descendant_named(**document, "manifest").children()) {
    if (std::string_view(item.attribute("media-type").value()) != "application/xhtml+xml") continue;
    const std::string href = item.attribute("href").value();
    // The href is joined as written; empty hrefs and any href containing ".." are left out.
    if (!href.empty() && href.find("..") == std::string::npos) out.push_back(folder + href);
  }
  return out;
}

// The package with some parts replaced, written by libzip into memory.
std::string replaced(std::string_view bytes, const std::list<std::pair<std::string, std::string>>& parts) {
  zip_error_t error;
  zip_error_init(&error);
  // libzip owns the copy it writes over.
  void* copy = std::malloc(bytes.size());
  if (copy == nullptr) return std::string(bytes);
  // The buffer source is created with freep set, so libzip frees this copy together with the
  // source.
  std::memcpy(copy, bytes.data(), bytes.size());
  zip_source_t* source = zip_source_buffer_create(copy, bytes.size(), 1, &error);
  if (source == nullptr) {
    std::free(copy);
    return std::string(bytes);
  }
  // The extra reference keeps the source alive after zip_close or zip_discard, so the new archive
  // can be read back from it.
  zip_source_keep(source);
  zip_t* archive = zip_open_from_source(source, 0, &error);
  zip_error_fini(&error);
  bool written = archive != nullptr;
  for (const auto& [name, data] : parts) {
    if (!written) break;
    const zip_int64_t index = zip_name_locate(archive, name.c_str(), 0);
    // The replacement reads straight from `parts`, whose strings must stay put until zip_close,
    // which is when the data is read.
    zip_source_t* part = zip_source_buffer(archive, data.data(), data.size(), 0);
    // A chapter name missing from the archive makes the whole rewrite fail.
    written = index >= 0 && part != nullptr && zip_file_replace(archive, static_cast<zip_uint64_t>(index), part, 0) == 0;
    if (!written && part != nullptr) zip_source_free(part);
  }
  if (archive != nullptr) {
    // zip_close writes the new archive into the buffer source; on failure the archive is discarded
    // instead.
    if (written) written = zip_close(archive) == 0;
    if (!written) zip_discard(archive);
  }
  std::string out;
  // The rewritten archive is read back into `out` 64 KiB at a time.
  if (written && zip_source_open(source) == 0) {
    char buffer[65536];
    for (zip_int64_t n; (n = zip_source_read(source, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
    zip_source_close(source);
  }
  zip_source_free(source);
  // An empty result means some step failed, and the input is returned instead.
  return out.empty() ? std::string(bytes) : out;
}

}  // namespace

std::string epub_with_asides_for_notes(std::string_view bytes) {
  auto package = ZipPackage::open(bytes, kKind);
  if (!package) return std::string(bytes);
  std::list<std::pair<std::string, std::string>> parts;
  for (const std::string& name : chapters(*package)) {
    auto text = package->read(name);
    if (!text) continue;
    // A chapter that does not parse, or holds no note, is skipped and keeps its original bytes.
    pugi::xml_document chapter;
    // Text of white space alone is kept: it separates words between tags and lines in code.
    if (!chapter.load_buffer(text->data(), text->size(), pugi::parse_full | pugi::parse_ws_pcdata) || !rewrite_chapter(chapter)) continue;
    // parse_full keeps the declaration, doctype, comments and processing instructions, and
    // format_raw saves without indentation, so the chapter changes only where it was rewritten.
    std::ostringstream out;
    chapter.save(out, "", pugi::format_raw);
    parts.emplace_back(name, out.str());
  }
  return parts.empty() ? std::string(bytes) : replaced(bytes, parts);
}

}  // namespace scrivlane::imports
