#include "app/session/document_commands.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/command/runtime.h"
#include "app/session/doc_json.h"
#include "app/session/file_calls.h"

namespace scrivlane {
namespace session {
namespace {

// "first": how many of the page's blocks come with the text; doc_blocks brings the rest.
struct OpenArgs {
  std::string path;
  std::optional<std::uint64_t> first;
};

struct EditArgs {
  std::string path;
  std::vector<Edit> edits;
};

// "overwrite": true replaces a file that another program changed since it was read.
struct SaveArgs {
  std::string path;
  std::optional<bool> overwrite;
};

}  // namespace
}  // namespace session

template <>
struct json::Record<Edit> {
  static constexpr std::string_view name = "struct Edit";
  static constexpr auto fields =
      std::tuple{json::field("start", &Edit::start), json::field("end", &Edit::end), json::field("insert", &Edit::insert)};
};
template <>
struct json::Record<session::OpenArgs> {
  static constexpr std::string_view name = "struct OpenArgs";
  static constexpr auto fields =
      std::tuple{json::field("path", &session::OpenArgs::path), json::field("first", &session::OpenArgs::first)};
};
template <>
struct json::Record<session::EditArgs> {
  static constexpr std::string_view name = "struct EditArgs";
  static constexpr auto fields =
      std::tuple{json::field("path", &session::EditArgs::path), json::field("edits", &session::EditArgs::edits)};
};
template <>
struct json::Record<session::SaveArgs> {
  static constexpr std::string_view name = "struct SaveArgs";
  static constexpr auto fields =
      std::tuple{json::field("path", &session::SaveArgs::path), json::field("overwrite", &session::SaveArgs::overwrite)};
};

namespace session {
namespace {

// A body that ended without a result: "文件读取失败: 文档后台任务失败: {}".
std::string background_failure(std::string_view description) {
  return message(SessionError::io("文档后台任务失败: " + std::string(description)));
}

template <class T>
CommandReply error_reply(const Result<T, SessionError>& result) {
  return Err{message(result.error())};
}

// The file is read without the sessions lock: a slow or hung file holds up no other caller of it.
CommandReply doc_open(Shared<Sessions>& shared, const CommandContext&, OpenArgs args) {
  const std::size_t first = args.first.value_or(SIZE_MAX);
  {
    auto sessions = shared.lock();
    if (Session* open = sessions->find(args.path)) return snapshot_json(*open, first);
  }
  auto file = read_to_open(args.path);
  if (!file) return error_reply(file);
  auto sessions = shared.lock();
  Session& session = sessions->open_read(args.path, std::move(*file), first);
  std::string reply = snapshot_json(session, first);
  if (session.rest) session.rest->start();
  return reply;
}

// doc_blocks of a large document whose rest is parsed meanwhile. The reply is written on a thread of the
// blocking pool, without the sessions lock, as the parse makes the blocks. Then it is finished on the
// document strand: should an edit have taken the blocks over first, the reply follows the document a
// batch of blocks at a time, each batch a step of its own, so that the document commands queued
// meanwhile come between two; it lists every block as it is after the edits. It is answered under the
// lock, so that no later edit's event comes before it.
struct BlocksReply {
  SharedSessions shared;
  std::shared_ptr<BlocksStream> stream;
  std::shared_ptr<RestParse> rest;
  std::size_t front = 0;
  std::size_t room = 0;
  std::string path;
  ReplyFn reply;
  // A parse that failed, or found no more than the front matter, has nothing to write while it runs:
  // the session takes the text (parsing it again if it failed) and its blocks go out as an open's.
  bool streamed = true;
};

// Runs a step; a step that fails answers with the failure and lets the session go on without the reply.
void blocks_step(const std::shared_ptr<BlocksReply>& job, const std::function<void()>& step) {
  try {
    step();
    return;
  } catch (const std::exception& e) {
    job->reply(Err{background_failure(e.what())});
  } catch (...) {
    job->reply(Err{background_failure("unknown error")});
  }
  job->stream->end_writing();
  auto sessions = job->shared->lock();
  if (Session* session = sessions->find_streaming(job->stream.get())) session->blocks_stream.reset();
}

void finish_blocks(const std::shared_ptr<BlocksReply>& job) {
  auto sessions = job->shared->lock();
  Session* session = sessions->find_streaming(job->stream.get());
  if (session == nullptr) return job->reply(Err{message(SessionError{SessionError::Kind::NotOpen, {}, {}})});
  if (!job->streamed) {
    session->blocks_stream.reset();
    session->finish_rest();
    return job->reply(page_blocks_json(job->path, *session));
  }
  if (job->stream->stopped() && hold_more_blocks(*job->stream, *session)) {
    asio::post(runtime().documents, [job] { blocks_step(job, [&] { finish_blocks(job); }); });
    return;
  }
  // The parse's last steps (letting its tree go, the rope) and the blocks noted as sent come after the
  // reply, still under the lock.
  job->reply(streamed_blocks_json(job->path, *job->stream, *session));
  streamed_blocks_sent(*session);
}

void write_blocks(const std::shared_ptr<BlocksReply>& job) {
  job->streamed = job->rest->wait_total() > job->front;
  if (job->streamed) write_parsed_blocks(*job->stream, job->path, *job->rest, job->front, job->room);
  else job->stream->end_writing();
  job->rest.reset();
  asio::post(runtime().documents, [job] { blocks_step(job, [&] { finish_blocks(job); }); });
}

// Every block of the page, as a blocks-updated payload with the whole list. A large document's blocks
// are written as its parse makes them, off the document strand (BlocksReply).
void doc_blocks(const SharedSessions& shared, const CommandContext&, PathArgs args, ReplyFn reply) {
  auto sessions = shared->lock();
  Session* session = sessions->find_opening(args.path);
  if (session == nullptr) return reply(Err{message(SessionError{SessionError::Kind::NotOpen, {}, {}})});
  if (!session->rest || session->blocks_stream) {
    session->finish_rest();
    return reply(page_blocks_json(args.path, *session));
  }
  auto job = std::make_shared<BlocksReply>();
  *job = BlocksReply{shared, std::make_shared<BlocksStream>(), session->rest, session->front_matter_blocks(),
                     streamed_reply_room(*session, args.path), std::move(args.path), std::move(reply)};
  session->blocks_stream = job->stream;
  asio::post(runtime().blocking, [job] { blocks_step(job, [&] { write_blocks(job); }); });
}

CommandReply doc_edit(Shared<Sessions>& shared, const CommandContext& context, EditArgs args) {
  auto sessions = shared.lock();
  auto outcome = sessions->edit(args.path, std::move(args.edits));
  if (!outcome) return error_reply(outcome);
  // Still under the lock, so no other document command comes between an edit and its event.
  // A failure to emit does not change the reply.
  if (context.emit) {
    try {
      context.emit(kBlocksUpdated, blocks_updated_json(args.path, outcome->full, outcome->blocks, outcome->splice));
    } catch (...) {
    }
  }
  return edit_result_json(outcome->full, outcome->blocks);
}

CommandReply doc_save(const SharedSessions& sessions, const CommandContext&, SaveArgs args) {
  auto saved = save_open_document(sessions, args.path, args.overwrite.value_or(false));
  if (!saved) return error_reply(saved);
  return null_reply();
}

// What another program did to the file since it was read or saved: false, true (other bytes), or
// "gone" (moved, removed, or its name now a link that leads elsewhere).
CommandReply doc_check(const SharedSessions& sessions, const CommandContext&, PathArgs args) {
  auto change = check_open_document(sessions, args.path);
  if (!change) return error_reply(change);
  switch (*change) {
    case DiskChange::None: return std::string("false");
    case DiskChange::Changed: return std::string("true");
    case DiskChange::Gone: return std::string("\"gone\"");
  }
  return std::string("false");
}

CommandReply doc_close(Shared<Sessions>& shared, const CommandContext&, PathArgs args) {
  auto sessions = shared.lock();
  sessions->close(args.path);
  return null_reply();
}

}  // namespace

void register_document_commands(CommandTable& table, SharedSessions sessions) {
  table.add<OpenArgs>("doc_open", RunOn::Documents, with_state(sessions, doc_open), background_failure);
  table.add<PathArgs>("doc_blocks", RunOn::Documents,
                      [sessions](const CommandContext& context, PathArgs args, ReplyFn reply) {
                        doc_blocks(sessions, context, std::move(args), std::move(reply));
                      },
                      background_failure);
  table.add<EditArgs>("doc_edit", RunOn::Documents, with_state(sessions, doc_edit), background_failure);
  // These two hand the sessions to calls that may outlive them.
  table.add<SaveArgs>("doc_save", RunOn::Documents,
                      [sessions](const CommandContext& context, SaveArgs args) { return doc_save(sessions, context, std::move(args)); },
                      background_failure);
  table.add<PathArgs>("doc_check", RunOn::Documents,
                      [sessions](const CommandContext& context, PathArgs args) { return doc_check(sessions, context, std::move(args)); },
                      background_failure);
  table.add<PathArgs>("doc_close", RunOn::Documents, with_state(sessions, doc_close), background_failure);
}

}  // namespace session
}  // namespace scrivlane
