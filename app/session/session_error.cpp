#include "app/session/session_error.h"

namespace scrivlane::session {

std::string message(const SessionError& error) {
  switch (error.kind) {
    case SessionError::Kind::Edit: return edit_error_message(error.edit);
    case SessionError::Kind::Io: return "文件读取失败: " + error.detail;
    case SessionError::Kind::NotUtf8: return "文件不是合法 UTF-8 文本";
    case SessionError::Kind::NotOpen: return "文档不在打开列表中";
  }
  return {};
}

}  // namespace scrivlane::session
