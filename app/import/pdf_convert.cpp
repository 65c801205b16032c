#include "app/import/pdf_convert.h"

#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>

#include "app/import/child_process.h"

namespace scrivlane::imports {
namespace fs = std::filesystem;

namespace {

// The helper of a sanitized build is sanitized too, and AddressSanitizer's shadow memory needs terabytes
// of address space: it runs without that cap, under the other limits.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SCRIVLANE_ADDRESS_SANITIZER
#endif
#endif
#if defined(SCRIVLANE_ADDRESS_SANITIZER) || defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Beside the running executable (an installed application), else where the build put it.
std::string pdf_helper_path() {
  std::error_code error;
  const fs::path beside = fs::read_symlink("/proc/self/exe", error).parent_path() / "scrivlane-pdf-text";
  if (!error && access(beside.c_str(), X_OK) == 0) return beside.string();
  return SCRIVLANE_PDF_HELPER;
}

}  // namespace

Result<std::string, std::string> convert_pdf(std::string_view bytes) {
  const std::string helper = pdf_helper_path();
  ChildRun run;
  run.argv = {helper};
  run.stdin_bytes = std::string(bytes);
  // The helper and the libraries outside /usr it may link (a build tree) must be visible in the sandbox.
  if (!helper.starts_with("/usr/")) run.read_only.push_back(fs::path(helper).parent_path());
  if (kAddressSanitizer) run.limits.address_space = RLIM_INFINITY;
  auto ran = run_child(run);
  if (!ran) return Err{std::move(ran).error()};
  if (ran->exit_code != 0) {
    std::string reason = ran->err;
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    return Err{reason.empty() || ran->exit_code != 1 ? "PDF 解析程序异常退出（退出码 " + std::to_string(ran->exit_code) + "）" : reason};
  }
  return std::move(ran->out);
}

}  // namespace scrivlane::imports
