// The import worker's jobs on a real workspace: notes, attachments, images and what each failure
// leaves behind (nothing), and the drop handler's sorting and event order.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <regex>
#include <set>

#include "app/import/drop.h"
#include "app/import/import_files.h"
#include "app/import/import_queue.h"
#include "app/import/outside_file.h"
#include "app/import/tests/import_fixture.h"
#include "app/vault/images.h"
#include "tests/support/hung_fs.h"

namespace scrivlane::imports {
namespace {

using namespace testing;

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + "pixels";
const std::string kJpeg = "\xFF\xD8\xFF\xE0jpeg";

// Waits until `ready` holds, a minute at most.
template <class Ready>
bool eventually(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (!ready()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST_F(ImportTest, ConvertedNotesAreNamedAfterTheirSourcesAndListedInDropOrder) {
  const fs::path docx = made_by_pandoc(sources, "docx", "Report");
  const fs::path html = sources / "Report.HTML";
  write_file(html, "<h1>Title</h1><p>caf\xE9</p><meta charset=latin1>");
  const json::Value first = import_documents({docx, html});
  EXPECT_EQ(strings_of(first["opened"]), (std::vector<std::string>{(root / "Report.md").string(), (root / "Report 2.md").string()}));
  EXPECT_TRUE(strings_of(first["archived"]).empty());
  EXPECT_TRUE(strings_of(first["failed"]).empty());
  EXPECT_NE(read_file(root / "Report.md").find("Quarterly report"), std::string::npos);
  EXPECT_NE(read_file(root / "Report 2.md").find("café"), std::string::npos);
  // Dropping the same file again later gives the next free name.
  EXPECT_EQ(strings_of(import_documents({docx})["opened"]), std::vector<std::string>{(root / "Report 3.md").string()});
}

// The note's name is as long as the file system allows; the atomic writer's temporary name must fit too.
TEST_F(ImportTest, ASourceNamedNearTheLengthLimitIsImported) {
  const std::string stem(246, 'l');
  write_file(sources / (stem + ".csv"), "A,B\n1,2\n");
  const json::Value done = import_documents({sources / (stem + ".csv")});
  EXPECT_EQ(strings_of(done["failed"]), std::vector<std::string>{});
  EXPECT_EQ(strings_of(done["opened"]), std::vector<std::string>{(root / (stem + ".md")).string()});
}

// A compound file whose directory's sector chain leads back to itself.
std::string looping_compound_file() {
  std::string file(3 * 512, '\0');
  const auto put32 = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(v >> (8 * i));
  };
  file.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
  file[0x1E] = 9;
  file[0x20] = 6;
  put32(0x2C, 1);           // one FAT sector
  put32(0x30, 1);           // the directory starts at sector 1
  put32(0x38, 4096);
  put32(0x3C, 0xFFFFFFFE);  // no mini FAT
  put32(0x44, 0xFFFFFFFE);  // no DIFAT sectors
  for (std::size_t i = 0; i < 109; ++i) put32(0x4C + 4 * i, i == 0 ? 0 : 0xFFFFFFFF);
  put32(512, 0xFFFFFFFD);   // sector 0 holds the FAT
  put32(512 + 4, 1);        // sector 1 is followed by sector 1
  return file;
}

TEST_F(ImportTest, FailedConversionsAreListedWithTheirReasonAndLeaveNoNote) {
  const struct {
    std::string file;
    std::string bytes;
    std::string failed;
  } cases[] = {
      {"empty.docx", "", "「empty.docx」：文档转换失败: 文件是空的"},
      {"broken.docx", "PK\x03\x04 not really a zip", "「broken.docx」：文档转换失败: pandoc 转换失败（退出码 "},
      {"text.xlsx", "plain text", "「text.xlsx」：文档转换失败: 不是有效的 Excel 文件（已损坏或不完整）"},
      {"zip.xlsx", std::string("PK\x05\x06", 4) + std::string(18, '\0'), "「zip.xlsx」：文档转换失败: xlsx 文件缺少 xl/workbook.xml"},
      {"nothing.pptx", "PK\x03\x04", "「nothing.pptx」：文档转换失败: 不是有效的 pptx 文件（已损坏、不完整或已加密）"},
      {"bad.ppt", "not a compound file", "「bad.ppt」：文档转换失败: 不是有效的 Office 复合文档（已损坏或不完整）"},
      {"cut.ppt", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(600, '\xFF'), "「cut.ppt」：文档转换失败: 不是有效的 Office 复合文档（已损坏或不完整）"},
      {"loop.ppt", looping_compound_file(), "「loop.ppt」：文档转换失败: 不是有效的 Office 复合文档（已损坏或不完整）"},
      // The converter's own message names the dropped file, not the copy it read in the sandbox.
      {"Old report.doc", "not a Word file", "「Old report.doc」：文档转换失败: antiword 无法读取该文件（退出码 1）: Old report.doc is not a Word Document."},
      {"blank.csv", "\n\n", "「blank.csv」：文档转换失败: 文档中没有可导入的内容"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    write_file(sources / c.file, c.bytes);
    const json::Value done = import_documents({sources / c.file});
    const auto failed = strings_of(done["failed"]);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_TRUE(failed[0].starts_with(c.failed)) << failed[0];
    EXPECT_TRUE(strings_of(done["opened"]).empty());
  }
  EXPECT_TRUE(notes().empty());
}

TEST_F(ImportTest, ANoteWhoseWriteFailsIsNotLeftEmpty) {
  // Read in this process (no converter child), so that only the note's write meets the limit.
  const fs::path sheet = sources / "Budget.ods";
  fs::copy_file(fixture("sample.ods"), sheet);
  // A file size limit makes the write fail after the name was claimed.
  signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  const rlimit small{64, old.rlim_max};
  setrlimit(RLIMIT_FSIZE, &small);
  auto note = import_document_file(sheet);
  setrlimit(RLIMIT_FSIZE, &old);
  ASSERT_FALSE(note.ok());
  EXPECT_TRUE(vault::message(note.error()).starts_with("新建笔记失败: 写入失败: ")) << vault::message(note.error());
  EXPECT_TRUE(notes().empty());
}

TEST_F(ImportTest, APdfThatCannotBeConvertedIsKeptAsAnAttachment) {
  const fs::path scan = sources / "Scan.PDF";
  // A page with a drawing and no text layer.
  write_file(scan, "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                   "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 200 200]/Contents 4 0 R>>endobj\n"
                   "4 0 obj<</Length 21>>stream\n0 0 100 100 re f\nendstream endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n");
  const json::Value first = import_documents({scan, scan});
  EXPECT_EQ(strings_of(first["archived"]), (std::vector<std::string>{"attachments/Scan.PDF", "attachments/Scan 2.pdf"}));
  EXPECT_EQ(read_file(root / "attachments/Scan 2.pdf"), read_file(scan));
  EXPECT_TRUE(strings_of(first["failed"]).empty());
  EXPECT_TRUE(notes().empty());

  // Already in the attachments folder, however the path is written: answered where it is, not copied.
  const fs::path link = dir.path / "link-to-attachments";
  fs::create_directory_symlink(root / "attachments", link);
  for (const fs::path& inside : {root / "attachments" / "Scan.PDF", root / "x" / ".." / "attachments" / "Scan.PDF", link / "Scan.PDF"}) {
    SCOPED_TRACE(inside.string());
    EXPECT_EQ(strings_of(import_documents({inside})["archived"]), std::vector<std::string>{"attachments/Scan.PDF"});
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(root / "attachments"), fs::directory_iterator()), 2);

  // A name with leading dots would be a hidden file the tree never lists: they are dropped.
  fs::copy_file(scan, sources / ". .scan.pdf");
  EXPECT_EQ(strings_of(import_documents({sources / ". .scan.pdf", sources / ". .scan.pdf"})["archived"]),
            (std::vector<std::string>{"attachments/scan.pdf", "attachments/scan 2.pdf"}));
  fs::remove(root / "attachments/scan.pdf");
  fs::remove(root / "attachments/scan 2.pdf");

  // Not a PDF at all: the conversion's reason is listed, nothing is stored.
  write_file(sources / "fake.pdf", "hello");
  const auto failed = strings_of(import_documents({sources / "fake.pdf"})["failed"]);
  ASSERT_EQ(failed.size(), 1u);
  EXPECT_TRUE(failed[0].starts_with("「fake.pdf」：文档转换失败: PDF ")) << failed[0];
}

TEST_F(ImportTest, SizeLimitsComeFromMetadataAndAcceptTheirExactSize) {
  const auto sparse = [&](const std::string& name, std::size_t size, std::string_view head) {
    write_file(sources / name, head);
    fs::resize_file(sources / name, size);
    return sources / name;
  };
  const auto over = strings_of(import_documents({sparse("over.docx", kDocumentCap + 1, "PK")})["failed"]);
  EXPECT_EQ(over, std::vector<std::string>{"「over.docx」：收编文件失败: 超过 64 MB 上限"});
  const auto exact = strings_of(import_documents({sparse("exact.docx", kDocumentCap, "PK")})["failed"]);
  ASSERT_EQ(exact.size(), 1u);
  EXPECT_EQ(exact[0].find("上限"), std::string::npos) << exact[0];

  Events events;
  run_import_job(events.sink(), {ImportJob::Kind::Images,
                                 {sparse("exact.png", vault::kImageCap, kPng), sparse("over.png", vault::kImageCap + 1, kPng)}});
  const auto stored = strings_of(events.payload(kDropImage));
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(fs::file_size(root / stored[0]), vault::kImageCap);
  EXPECT_EQ(strings_of(events.payload(kDropImageFailed)), std::vector<std::string>{"「over.png」：收编文件失败: 图片超过 16 MB 上限"});
}

TEST_F(ImportTest, ImagesAreStoredAndFailuresReachThePage) {
  write_file(sources / "a.png", kPng);
  write_file(sources / "photo.JPEG", kJpeg);
  write_file(sources / "fake.png", kJpeg);
  Events events;
  run_import_job(events.sink(), {ImportJob::Kind::Images, {sources / "a.png", sources / "fake.png", sources / "photo.JPEG"}});
  EXPECT_EQ(events.names(), (std::vector<std::string>{std::string(kDropImage), std::string(kDropImageFailed)}));
  const auto stored = strings_of(events.payload(kDropImage));
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_TRUE(stored[0].starts_with("images/paste-") && stored[0].ends_with(".png")) << stored[0];
  EXPECT_TRUE(stored[1].ends_with(".jpg")) << stored[1];
  EXPECT_EQ(read_file(root / stored[0]), kPng);
  EXPECT_EQ(strings_of(events.payload(kDropImageFailed)),
            std::vector<std::string>{"「fake.png」：收编文件失败: 文件头与扩展名不符: " + (sources / "fake.png").string()});
}

// A real 1x1 PNG (pandoc's writers read its size) and a BMP, which the workspace does not keep.
const std::string kTinyPng(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde\0\0\0\x0cIDATx\x9c"
    "c\xf8\xcf\xc0\0\0\x03\x01\x01\0\xc9\xfe\x92\xef\0\0\0\0IEND\xae\x42`\x82",
    69);
const std::string kBmp = std::string("BM:\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0", 30) + std::string(28, '\0');

TEST_F(ImportTest, PicturesInsideDocumentsAreStoredInTheImagesFolderAndLinked) {
  write_file(sources / "chart.png", kTinyPng);
  write_file(sources / "dot.bmp", kBmp);
  write_file(sources / "pictures.md", "# Pictures\n\n![A chart](chart.png) and ![Bitmap](dot.bmp), then ![Again](chart.png).\n");
  for (const std::string format : {"docx", "odt", "epub"}) {
    const std::string command = "cd '" + sources.string() + "' && /usr/bin/pandoc --metadata title=P pictures.md -o pictures." +
                                format + " 2>/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  // A web page's data images go the same way; one that is not what it declares keeps its description.
  write_file(sources / "pictures.html", "<h1>Pictures</h1><p><img alt='A chart' src='data:image/png;base64," +
                                            vault::encode_base64(kTinyPng) + "'> and <img alt='Fake' src='data:image/png;base64," +
                                            vault::encode_base64("GIF89a") + "'></p>");
  const std::regex link(R"(!\[[^\]]*\]\(([^)]*)\))");
  for (const std::string format : {"docx", "odt", "epub", "html"}) {
    SCOPED_TRACE(format);
    const fs::path source = sources / ("pictures." + format);
    const std::set<fs::path> before = [&] {
      std::set<fs::path> files;
      if (fs::exists(root / "images")) files.insert(fs::directory_iterator(root / "images"), fs::directory_iterator());
      return files;
    }();
    const auto opened = strings_of(import_documents({source})["opened"]);
    ASSERT_EQ(opened.size(), 1u);
    const std::string note = read_file(opened[0]);
    std::set<std::string> targets;
    for (auto it = std::sregex_iterator(note.begin(), note.end(), link); it != std::sregex_iterator(); ++it) targets.insert((*it)[1]);
    // One stored file for the repeated picture, linked where the note can reach it.
    ASSERT_EQ(targets.size(), 1u) << note;
    const std::string target = *targets.begin();
    EXPECT_TRUE(std::regex_match(target, std::regex(R"(images/paste-\d{8}-\d{6}(-\d+)?\.png)"))) << target;
    EXPECT_EQ(read_file(root / target), kTinyPng);
    std::set<fs::path> after(fs::directory_iterator(root / "images"), fs::directory_iterator());
    EXPECT_EQ(after.size(), before.size() + 1);
    // The picture that cannot be kept leaves no link and no data, only its description where it has one.
    EXPECT_EQ(note.find("data:"), std::string::npos) << note;
    EXPECT_EQ(note.find(".bmp"), std::string::npos) << note;
    if (format != "odt") {
      EXPECT_NE(note.find(format == "html" ? " and Fake" : " and Bitmap,"), std::string::npos) << note;
    }
  }
}

// A saved web page: pictures beside it and below it are stored and linked, none outside its folder
// or on the web is read; its notes become footnotes.
TEST_F(ImportTest, AWebPageBringsThePicturesBesideItAndItsNotes) {
  const std::string gif = std::string("GIF89a\x01\0\x01\0\0\0\0;", 13);
  fs::create_directories(sources / "page" / "media");
  write_file(sources / "page" / "pic.png", kTinyPng);
  write_file(sources / "page" / "media" / "a b.gif", gif);
  write_file(sources / "page" / "fake.png", gif);
  write_file(sources / "outside.png", kTinyPng);
  write_file(sources / "page" / "page.html",
             "<h1>Page</h1><p>See <img src=\"pic.png\" alt=\"Pic\"> and <IMG alt=Sub SRC='media/a%20b.gif'> and "
             "<img src=\"../outside.png\" alt=\"Out\"> and <img alt=\"Fake\" src=\"fake.png\"> and "
             "<img alt=\"Web\" src=\"https://example.org/w.png\">.</p>\n"
             "<p>Noted<sup><a href=\"#fn1\" id=\"fnref1\">1</a></sup> twice<a href=\"#fn2\" class=\"footnote-ref\" "
             "role=\"doc-noteref\"><sup>2</sup></a>, <a href=\"#top\">a link</a>.</p>\n"
             "<section class=\"footnotes\"><hr><ol><li id=\"fn1\"><p>First <em>note</em>. <a href=\"#fnref1\">↩</a></p></li>"
             "<li id=\"fn2\"><p>Second note.</p></li></ol></section>\n");
  const auto opened = strings_of(import_documents({sources / "page" / "page.html"})["opened"]);
  ASSERT_EQ(opened.size(), 1u);
  const std::string note = read_file(opened[0]);
  std::smatch pic, sub;
  ASSERT_TRUE(std::regex_search(note, pic, std::regex(R"(!\[Pic\]\((images/paste-[-0-9]+\.png)\))"))) << note;
  ASSERT_TRUE(std::regex_search(note, sub, std::regex(R"(!\[Sub\]\((images/paste-[-0-9]+\.gif)\))"))) << note;
  EXPECT_EQ(read_file(root / pic[1].str()), kTinyPng);
  EXPECT_EQ(read_file(root / sub[1].str()), gif);
  for (const char* kept : {"![Out](../outside.png)", "![Fake](fake.png)", "![Web](https://example.org/w.png)",
                           "Noted[^1] twice[^2], [a link](#top).", "[^1]: First *note*.", "[^2]: Second note."}) {
    EXPECT_NE(note.find(kept), std::string::npos) << kept << " in:\n" << note;
  }
  for (const char* gone : {"↩", "fn1", "fn2", "---"}) EXPECT_EQ(note.find(gone), std::string::npos) << gone << " in:\n" << note;
  std::set<fs::path> stored(fs::directory_iterator(root / "images"), fs::directory_iterator());
  EXPECT_EQ(stored.size(), 2u);
}

TEST_F(ImportTest, DropsAreSortedByMetadataAndAnnouncedInOrder) {
  for (const char* name : {"notes.md", "NOTES.MD", "a.txt", "b.markdown", "pic.PNG", "Budget.XLSX", "page.htm", ".docx", "x.bin"}) {
    write_file(sources / name, "x");
  }
  fs::create_directory(sources / "folder.docx");
  fs::create_symlink(sources / "missing.docx", sources / "broken.docx");
  const std::vector<std::string> dropped = {
      (sources / "notes.md").string(), (sources / "NOTES.MD").string(),    (sources / "a.txt").string(),
      (sources / "b.markdown").string(), (sources / "pic.PNG").string(),   (sources / "Budget.XLSX").string(),
      sources.string() + "//Budget.XLSX", (sources / "page.htm").string(), (sources / ".docx").string(),
      (sources / "x.bin").string(),      (sources / "folder.docx").string(), (sources / "broken.docx").string(),
      (sources / "gone.docx").string()};
  const SortedDrop sorted = sort_drop(dropped);
  EXPECT_EQ(sorted.open, (std::vector<fs::path>{sources / "notes.md", sources / "a.txt", sources / "b.markdown"}));
  EXPECT_EQ(sorted.images, std::vector<fs::path>{sources / "pic.PNG"});
  EXPECT_EQ(sorted.documents, (std::vector<fs::path>{sources / "Budget.XLSX", sources / "page.htm"}));

  // Events before any job can finish: nothing takes jobs from this queue.
  auto queue = std::make_shared<ImportQueue>();
  Events events;
  {
    const ImportSender sender(queue);
    on_drag_drop(events.sink(), sender, dropped);
  }
  EXPECT_EQ(events.names(), (std::vector<std::string>{std::string(kDropOpen), std::string(kImportBegin)}));
  EXPECT_EQ(strings_of(events.payload(kImportBegin)), (std::vector<std::string>{"Budget.XLSX", "page.htm"}));
  const auto images = queue->receive(), documents = queue->receive();
  ASSERT_TRUE(images && documents);
  EXPECT_EQ(images->kind, ImportJob::Kind::Images);
  EXPECT_EQ(documents->paths, sorted.documents);
  EXPECT_FALSE(queue->receive());
}

TEST_F(ImportTest, WithTheWorkerGoneADropFailsAtOnce) {
  write_file(sources / "a.png", kPng);
  write_file(sources / "b.docx", "x");
  auto queue = std::make_shared<ImportQueue>();
  queue->close_receiving();
  Events events;
  on_drag_drop(events.sink(), ImportSender(queue), {(sources / "a.png").string(), (sources / "b.docx").string()});
  EXPECT_EQ(events.names(), (std::vector<std::string>{std::string(kDropImageFailed), std::string(kImportBegin), std::string(kImportDone)}));
  EXPECT_EQ(strings_of(events.payload(kDropImageFailed)), std::vector<std::string>{"「a.png」：导入队列不可用"});
  EXPECT_EQ(strings_of(events.payload(kImportDone)["failed"]), std::vector<std::string>{"「b.docx」：导入队列不可用"});
}

TEST_F(ImportTest, TheWorkerTakesJobsInOrderAndEndsWithItsSender) {
  write_file(sources / "a.csv", "A,B\n1,2\n");
  write_file(sources / "b.csv", "C,D\n3,4\n");
  auto queue = std::make_shared<ImportQueue>();
  Events events;
  std::thread worker = spawn_import_worker(events.sink(), queue);
  {
    const ImportSender sender(queue);
    on_drag_drop(events.sink(), sender, {(sources / "a.csv").string()});
    on_drag_drop(events.sink(), sender, {(sources / "b.csv").string()});
  }
  worker.join();
  EXPECT_EQ(events.names().size(), 4u);
  std::vector<std::string> opened;
  for (const auto& [name, payload] : events.seen) {
    if (name == kImportDone) opened.push_back(strings_of(json::parse(payload).value()["opened"]).at(0));
  }
  EXPECT_EQ(opened, (std::vector<std::string>{(root / "a.md").string(), (root / "b.md").string()}));
  EXPECT_FALSE(queue->send({ImportJob::Kind::Documents, {}}));
}

// A pipe with no writer never answers a read. Dropped files are checked when they are sorted, but
// one can be swapped in before the worker reads it: the job must still end.
TEST_F(ImportTest, APipeInPlaceOfADroppedFileFailsWithoutHoldingTheWorker) {
  const fs::path pipe = sources / "stream.pdf";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  write_file(sources / "after.csv", "A,B\n1,2\n");
  Events events;
  auto job = std::async(std::launch::async, [&] {
    run_import_job(events.sink(), {ImportJob::Kind::Documents, {pipe, sources / "after.csv"}});
  });
  const bool ended = job.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  // Let a reader still waiting go: a writer that comes and goes ends its wait.
  while (job.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
    const int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0) ::close(writer);
  }
  ASSERT_TRUE(ended) << "the job waited on the pipe";
  const json::Value done = events.payload(kImportDone);
  EXPECT_EQ(strings_of(done["failed"]), std::vector<std::string>{"「stream.pdf」：收编文件失败: 读取失败: not a regular file"});
  EXPECT_EQ(strings_of(done["opened"]), std::vector<std::string>{(root / "after.md").string()});
  EXPECT_FALSE(fs::exists(root / "attachments" / "stream.pdf"));
}

// Files on a file system that never answers: the window's drop handler answers at once, the drop's
// other files still open, and the worker gives the file up after the deadline and goes on.
TEST_F(ImportTest, AFileSystemThatNeverAnswersHoldsNeitherTheWindowNorTheWorker) {
  scrivlane::testing::HungFs share(dir.path / "share", {}, scrivlane::testing::HungFs::Mode::HoldAll);
  if (!share.mounted()) GTEST_SKIP() << "no FUSE mount here (needs /dev/fuse and the right to mount)";
  write_file(sources / "notes.md", "# notes");
  write_file(sources / "a.csv", "A,B\n1,2\n");
  write_file(sources / "b.csv", "C,D\n3,4\n");
  auto queue = std::make_shared<ImportQueue>();
  Events events;
  bool answered = false, reported = false;
  std::thread worker = spawn_import_worker(events.sink(), queue);
  {
    auto sender = std::make_shared<const ImportSender>(queue);
    // The worker meets the share first (as when it was dropped while the share still answered).
    queue->send({ImportJob::Kind::Documents, {dir.path / "share" / "Scan.pdf", sources / "a.csv"}});
    auto posted = std::async(std::launch::async, [&] {
      post_drop(events.sink(), sender, {(dir.path / "share" / "Report.docx").string(), (sources / "notes.md").string()});
      post_drop(events.sink(), sender, {(sources / "b.csv").string()});
    });
    answered = posted.wait_for(std::chrono::seconds(1)) == std::future_status::ready;
    reported = answered && eventually([&] { return events.names().size() == 4; });
    share.end_waits();  // so that a failure still ends
  }
  worker.join();
  ASSERT_TRUE(answered) << "the drop handler waited for the file system";
  ASSERT_TRUE(reported) << events.names().size() << " events";

  EXPECT_EQ(strings_of(events.payload(kDropOpen)), std::vector<std::string>{(sources / "notes.md").string()});
  EXPECT_EQ(strings_of(events.payload(kImportBegin)), std::vector<std::string>{"b.csv"});
  std::vector<json::Value> done;
  for (const auto& [name, payload] : events.seen) {
    if (name == kImportDone) done.push_back(json::parse(payload).value());
  }
  ASSERT_EQ(done.size(), 2u);
  EXPECT_EQ(strings_of(done[0]["failed"]), std::vector<std::string>{"「Scan.pdf」：收编文件失败: 读取失败: " +
                                                                      std::to_string(kOutsideDeadlineSeconds) + " 秒内没有应答，已放弃"});
  EXPECT_EQ(strings_of(done[0]["opened"]), std::vector<std::string>{(root / "a.md").string()});
  EXPECT_EQ(strings_of(done[1]["opened"]), std::vector<std::string>{(root / "b.md").string()});
}

}  // namespace
}  // namespace scrivlane::imports
