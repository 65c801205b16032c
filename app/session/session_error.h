#pragma once

#include <string>
#include <system_error>

#include "core/edit.h"

namespace scrivlane::session {

// Why a session operation failed; its message is the command's error text.
struct SessionError {
  enum class Kind {
    Edit, Io, NotUtf8, NotOpen, Write, NotRegular, TooLarge, TimedOut, ReadOnly, ChangedOnDisk, Gone, Busy, WriteTimedOut
  };
  Kind kind = Kind::Io;
  EditError edit;      // Kind::Edit: the refused batch
  std::string detail;  // Kind::Io, Kind::Write: the system's description of the failure

  static SessionError io(std::string detail) { return {Kind::Io, {}, std::move(detail)}; }
};

// The largest document opened: 64 MiB. Reading stops there, so a huge file never fills the memory.
inline constexpr std::size_t kDocumentLimit = 64u << 20;
// How long a document command waits for a file to be read, or written, before it gives up: 10 seconds.
inline constexpr int kReadDeadlineSeconds = 10;
inline constexpr int kWriteDeadlineSeconds = 10;

// The failure to read a document, by the error read_document returned.
SessionError read_error(std::error_code error);
// The failure to save one, by the error save_document returned.
SessionError save_error(std::error_code error);

// "文件读取失败: {}", "文件写入失败: {}", "文件不是合法 UTF-8 文本", "文档不在打开列表中",
// the batch's own text, or the text of a file that cannot be read or saved as it is.
std::string message(const SessionError& error);

}  // namespace scrivlane::session
