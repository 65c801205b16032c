#pragma once

#include <string>

#include "core/edit.h"

namespace scrivlane::session {

// Why a session operation failed; its message is the command's error text.
struct SessionError {
  enum class Kind { Edit, Io, NotUtf8, NotOpen };
  Kind kind = Kind::Io;
  EditError edit;      // Kind::Edit: the refused batch
  std::string detail;  // Kind::Io: the system's description of the failure

  static SessionError io(std::string detail) { return {Kind::Io, {}, std::move(detail)}; }
};

// "文件读取失败: {}", "文件不是合法 UTF-8 文本", "文档不在打开列表中", or the batch's own text.
std::string message(const SessionError& error);

}  // namespace scrivlane::session
