#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <pugixml.hpp>

#include "app/import/zip_package.h"
#include "base/result.h"

namespace scrivlane::imports {

// Elements may nest this deep and no deeper (libxml2's default). The readers walk parts
// recursively; a part nested deeper, which no office suite writes, fails instead of exhausting the stack.
inline constexpr std::size_t kMaxXmlDepth = 256;

// A part parsed as XML. pugixml expands no entities a document defines, so an entity bomb is only
// text. A part nested deeper than kMaxXmlDepth fails.
Result<std::unique_ptr<pugi::xml_document>, std::string> parse_part(ZipPackage& package, const std::string& part,
                                                                    std::string_view kind);

// Element names without their namespace prefix ("x:row" is "row"): producers differ in prefixes.
std::string_view local_name(const pugi::xml_node& node);
pugi::xml_node child_named(const pugi::xml_node& node, std::string_view local);
// The first descendant (depth first) with that local name.
pugi::xml_node descendant_named(const pugi::xml_node& node, std::string_view local);
// The relationship id an element refers to: its namespaced "id" attribute ("r:id"), not a plain "id".
std::string_view relationship_id(const pugi::xml_node& node);

// The internal relationships of a part ("xl/workbook.xml" reads "xl/_rels/workbook.xml.rels"):
// id -> the target's part name, resolved against the part's folder. Missing rels give none.
std::map<std::string, std::string> part_relationships(ZipPackage& package, const std::string& part);

}  // namespace scrivlane::imports
