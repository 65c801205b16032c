/*
 * Reads XML parts out of a zip package for the Office readers. parse_part loads a part's bytes,
 * parses them with whitespace-only text kept, and walks the result with DepthCheck so that a part
 * nested past kMaxXmlDepth fails before any recursive reader sees it. The name helpers match
 * elements by local name, so producers' prefixes do not matter. part_relationships finds a part's
 * sibling .rels file, parses it through parse_part and resolves each internal target against the
 * part's folder with normalise.
 */
#include "app/import/ooxml_package.h"

#include <vector>

namespace scrivlane::imports {
namespace {

// Keeps the trailing slash so that a relative target can be appended directly: "xl/workbook.xml"
// gives "xl/", and a part at the package root gives "".
std::string folder_of(const std::string& part) {
  const std::size_t slash = part.rfind('/');
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// "xl/worksheets/../media/a.png" -> "xl/media/a.png"; "/ppt/slides/slide1.xml" -> "ppt/slides/slide1.xml".
std::string normalise(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The `<=` takes the last piece after the final slash, or the whole string when there is no
  // slash. When find returns npos, min clamps end to the size, start becomes size + 1 and the loop
  // ends.
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    const std::string piece = path.substr(start, end - start);
    if (piece == "..") {
      // A ".." with nothing left to drop is discarded, so no result climbs above the package root:
      // "../a" gives "a".
      if (!parts.empty()) parts.pop_back();
    } else if (!piece.empty() && piece != ".") {
      // Empty pieces from a leading or doubled slash are skipped, which is how a leading "/"
      // disappears.
      parts.push_back(piece);
    }
    start = end + 1;
  }
  std::string out;
  for (const std::string& piece : parts) out += (out.empty() ? "" : "/") + piece;
  return out;
}

// Stops at the first element deeper than the limit. pugixml walks without recursion, so the check
// itself is safe on any depth.
struct DepthCheck : pugi::xml_tree_walker {
  bool too_deep = false;
  bool for_each(pugi::xml_node& node) override {
    // depth() counts from 0 at the document element.
    too_deep = node.type() == pugi::node_element && static_cast<std::size_t>(depth()) >= kMaxXmlDepth;
    return !too_deep;
  }
};

}  // namespace

Result<std::unique_ptr<pugi::xml_document>, std::string> parse_part(ZipPackage& package, const std::string& part,
                                                                    std::string_view kind) {
  auto bytes = package.read(part);
  if (!bytes) return Err{std::move(bytes).error()};
  auto document = std::make_unique<pugi::xml_document>();
  const pugi::xml_parse_result parsed =
      document->load_buffer(bytes->data(), bytes->size(), pugi::parse_default | pugi::parse_ws_pcdata);
  // kind names the format in the message; part_relationships passes "" because it discards the
  // text.
  if (!parsed) return Err{std::string(kind) + " 文件的 " + part + " 无法解析: " + parsed.description()};
  DepthCheck depth;
  document->traverse(depth);
  if (depth.too_deep) {
    return Err{std::string(kind) + " 文件的 " + part + " 嵌套超过 " + std::to_string(kMaxXmlDepth) + " 层，无法转换"};
  }
  return document;
}

std::string_view local_name(const pugi::xml_node& node) {
  const std::string_view name = node.name();
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

pugi::xml_node child_named(const pugi::xml_node& node, std::string_view local) {
  for (pugi::xml_node child : node.children()) {
    // Returns the first match in document order, or a null node when there is none.
    if (local_name(child) == local) return child;
  }
  return {};
}

pugi::xml_node descendant_named(const pugi::xml_node& node, std::string_view local) {
  return node.find_node([local](const pugi::xml_node& n) { return n.type() == pugi::node_element && local_name(n) == local; });
}

std::string_view relationship_id(const pugi::xml_node& node) {
  for (pugi::xml_attribute attribute : node.attributes()) {
    const std::string_view name = attribute.name();
    const std::size_t colon = name.find(':');
    // A prefixed "id" of any prefix qualifies and a plain "id" is skipped. The first such
    // attribute wins, and an empty view means none.
    if (colon != std::string_view::npos && name.substr(colon + 1) == "id") return attribute.value();
  }
  return {};
}

std::map<std::string, std::string> part_relationships(ZipPackage& package, const std::string& part) {
  std::map<std::string, std::string> out;
  const std::string folder = folder_of(part);
  // "ppt/slides/slide1.xml" gives folder "ppt/slides/" and rels
  // "ppt/slides/_rels/slide1.xml.rels".
  const std::string rels = folder + "_rels/" + part.substr(folder.size()) + ".rels";
  if (!package.has(rels)) return out;
  auto document = parse_part(package, rels, "");
  // A rels part that fails to parse or is too deep gives an empty map, the same as a missing one.
  if (!document) return out;
  for (pugi::xml_node relationship : child_named(**document, "Relationships").children()) {
    if (local_name(relationship) != "Relationship") continue;
    // External targets are addresses outside the package, not parts, so they are left out.
    if (std::string_view(relationship.attribute("TargetMode").value()) == "External") continue;
    const std::string target = relationship.attribute("Target").value();
    // An absolute target resolves from the root, with its slash dropped by normalise. A relative
    // one resolves from the folder: "../media/a.png" from "xl/worksheets/" becomes
    // "xl/media/a.png". A repeated Id keeps the last target.
    out[relationship.attribute("Id").value()] = normalise(target.starts_with('/') ? target : folder + target);
  }
  return out;
}

}  // namespace scrivlane::imports
