/*
 * Turns a refused edit batch into its user-facing message: OutOfRange reports the range and UTF-16
 * length; Unordered falls through to the fixed message.
 */
#include "core/edit.h"

namespace scrivlane {

std::string edit_error_message(const EditError& error) {
  switch (error.kind) {
    case EditError::Kind::OutOfRange:
      return "编辑位置越界: " + std::to_string(error.start) + ".." + std::to_string(error.end) + "，文档 UTF-16 长度 " +
             std::to_string(error.len);
    case EditError::Kind::Unordered:
      break;
  }
  return "编辑批次必须按 start 降序且互不重叠";
}

}  // namespace scrivlane
