/*
 * Turns file error codes from reading or saving into SessionError values, and a SessionError into
 * the text shown to the user. read_error and save_error each test a few known codes in turn and
 * otherwise keep the system's own description. message picks its text by kind and fills in the
 * stored detail or the limits from the header.
 */
#include "app/session/session_error.h"

#include "base/file.h"

namespace scrivlane::session {

// A code matching none of these tests becomes Kind::Io with the system's message. file_too_large
// is compared as a std::errc condition, not as a FileError.
SessionError read_error(std::error_code error) {
  if (error == FileError::Gone) return {SessionError::Kind::Gone, {}, {}};
  if (error == FileError::NotRegular) return {SessionError::Kind::NotRegular, {}, {}};
  if (error == std::errc::file_too_large) return {SessionError::Kind::TooLarge, {}, {}};
  return SessionError::io(error.message());
}

// Unlike reads, a code matching none of these becomes Kind::Write, with the system's message kept
// in detail.
SessionError save_error(std::error_code error) {
  if (error == FileError::NotRegular) return {SessionError::Kind::NotRegular, {}, {}};
  if (error == FileError::ReadOnly) return {SessionError::Kind::ReadOnly, {}, {}};
  if (error == FileError::ChangedOnDisk) return {SessionError::Kind::ChangedOnDisk, {}, {}};
  if (error == FileError::Gone) return {SessionError::Kind::Gone, {}, {}};
  return {SessionError::Kind::Write, {}, error.message()};
}

std::string message(const SessionError& error) {
  switch (error.kind) {
    case SessionError::Kind::Edit: return edit_error_message(error.edit);
    case SessionError::Kind::Io: return "文件读取失败: " + error.detail;
    case SessionError::Kind::NotUtf8: return "文件不是合法 UTF-8 文本";
    case SessionError::Kind::NotOpen: return "文档不在打开列表中";
    case SessionError::Kind::Write: return "文件写入失败: " + error.detail + "；编辑器中的内容仍保留";
    case SessionError::Kind::NotRegular: return "不是普通文件（设备、管道或套接字），无法打开或保存";
    case SessionError::Kind::TooLarge:
      // kDocumentLimit is 64u << 20, so shifting it right by 20 gives the 64 shown as the MB
      // figure.
      return "文件超过 " + std::to_string(kDocumentLimit >> 20) + " MB 上限";
    case SessionError::Kind::TimedOut:
      return "文件读取超过 " + std::to_string(kReadDeadlineSeconds) + " 秒仍未完成，已放弃";
    case SessionError::Kind::ReadOnly: return "文件是只读的，未保存";
    case SessionError::Kind::ChangedOnDisk:
      return "文件已被其他程序修改，为免覆盖未保存；编辑器中的内容仍保留";
    case SessionError::Kind::Gone:
      return "文件已不在原处（被移走、删除或换成了指向别处的链接），未保存；编辑器中的内容仍保留";
    case SessionError::Kind::Busy:
      return "上一次保存这个文件仍未完成（磁盘或共享无响应），未保存；编辑器中的内容仍保留";
    case SessionError::Kind::WriteTimedOut:
      return "文件写入超过 " + std::to_string(kWriteDeadlineSeconds) + " 秒仍未完成，已放弃等待；编辑器中的内容仍保留";
  }
  // Reached only when kind holds a value outside the listed enumerators, since every listed kind
  // returns inside the switch.
  return {};
}

}  // namespace scrivlane::session
