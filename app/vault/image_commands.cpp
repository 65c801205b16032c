#include <chrono>

#include "app/vault/command_support.h"
#include "app/vault/handles.h"
#include "app/vault/images.h"
#include "app/vault/vault_commands.h"
#include "app/vault/workspace_root.h"
#include "base/beneath.h"
#include "base/file.h"
#include "base/log.h"

namespace scrivlane {

namespace vault {
struct ImageSaveArgs {
  std::string data;
  std::string mime;
};
struct ImageReadArgs {
  std::string rel;
};
}  // namespace vault

template <>
struct json::Record<vault::ImageSaveArgs> {
  static constexpr std::string_view name = "struct ImageSaveArgs";
  static constexpr auto fields =
      std::tuple{json::field("data", &vault::ImageSaveArgs::data), json::field("mime", &vault::ImageSaveArgs::mime)};
};
template <>
struct json::Record<vault::ImageReadArgs> {
  static constexpr std::string_view name = "struct ImageReadArgs";
  static constexpr auto fields = std::tuple{json::field("rel", &vault::ImageReadArgs::rel)};
};

namespace vault {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kTooLarge = "图片超过 16 MB 上限";
constexpr std::string_view kEmpty = "图片数据为空";
// 3 * the payload's length may not exceed this: the longest payload, 22,369,617 bytes, decodes to
// at most 16,777,212 bytes, within kImageCap.
constexpr std::size_t kPayloadLimit = 67'108'851;

CommandReply adopt_error(std::string detail) {
  return error_reply({VaultError::Kind::Adopt, std::move(detail)});
}

// Stores an image pasted into the editor: base64 text, optionally a whole data URL.
CommandReply image_save(const CommandContext&, ImageSaveArgs args) {
  const std::string_view kind = image_kind_of_type(args.mime);
  if (kind.empty()) return adopt_error("不支持的图片类型: " + args.mime);
  std::string_view payload = args.data;
  if (const std::size_t comma = payload.find(','); comma != std::string_view::npos) payload.remove_prefix(comma + 1);
  // Checked on the text's length, before anything is decoded or allocated.
  if (3 * payload.size() > kPayloadLimit) return adopt_error(std::string(kTooLarge));
  std::string cleaned;
  cleaned.reserve(payload.size());
  for (const char c : payload) {
    if (c != '\n' && c != '\r' && c != ' ') cleaned.push_back(c);
  }
  if (cleaned.empty()) return adopt_error(std::string(kEmpty));
  auto bytes = decode_base64(cleaned);
  if (!bytes) return adopt_error("base64 解码失败: " + bytes.error());
  if (bytes->empty()) return adopt_error(std::string(kEmpty));
  if (!image_matches_kind(*bytes, kind)) return adopt_error("文件头与声明格式 " + std::string(kind) + " 不符");
  const auto root = workspace_root();
  if (!root) return error_reply(root.error());
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
  auto stored = store_image(*root, *bytes, kind, now.count());
  if (!stored) return error_reply(stored.error());
  return json_reply(json::Value(*stored));
}

// The image at `rel` below the root, read beneath the root's handle, no bigger than kImageCap.
Result<std::string, std::error_code> read_image(const Root& root, const fs::path& rel) {
  auto fd = open_beneath(root.folder.fd.get(), rel, kReadFlags, 0, root.real);
  if (!fd) return Err{fd.error()};
  return read_regular_file(fd->get(), kImageCap);
}

// Hands an image of the workspace to the preview as a data URL.
CommandReply image_read(const CommandContext&, ImageReadArgs args) {
  const auto root = open_root(false);
  if (!root) return error_reply(root.error());
  const fs::path path = root->folder.path / args.rel;
  const std::string_view kind = image_kind(path);
  const auto rel = below_root(path, *root);
  const std::string refused = "非法图片路径: " + path_text(args.rel);
  if (!rel || kind.empty()) return adopt_error(refused);
  // No bigger than what image_save stores, so a huge file never becomes a huge reply.
  auto bytes = read_image(*root, *rel);
  if (!bytes && leads_outside(bytes.error())) return adopt_error(refused);
  if (!bytes && bytes.error() == std::errc::file_too_large) return adopt_error(std::string(kTooLarge));
  if (!bytes) {
    log::warn(log::kVault, "图片读取失败: " + path_text(path) + " — " + bytes.error().message());
    return adopt_error("图片读取失败: " + bytes.error().message());
  }
  return json_reply(json::Value("data:" + std::string(image_type(kind)) + ";base64," + encode_base64(*bytes)));
}

}  // namespace

void register_image_commands(CommandTable& table) {
  table.add<ImageSaveArgs>("image_save", RunOn::Inline, image_save);
  table.add<ImageReadArgs>("image_read", RunOn::Inline, image_read);
}

}  // namespace vault
}  // namespace scrivlane
